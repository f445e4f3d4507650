// Small named, typed values carried by shader objects and material levels,
// and the fixed table of eight of them that the shader-side classes derive
// from. A ShaderProp is also the on-disk record inside a material level.
#pragma once

#include <cstdint>

#include "EngineObject.h"
#include "FlagWord.h"

enum ShaderPropType : uint32_t {
    SHADERPROP_UNSET = 0,
    SHADERPROP_INT = 1,
    SHADERPROP_FLOAT = 2,
    SHADERPROP_COLOR = 3,
    SHADERPROP_RAW = 4,
};

class ShaderProp {
public:
    static constexpr int kNameSize = 16;

    ShaderProp() = default;

    // Copies at most 15 characters.
    void SetName(const char* name);
    const char* GetName() const { return mName; }

    ShaderProp& SetIntValue(int32_t value);
    ShaderProp& SetFloatValue(float value);
    void SetColorValue(const uint8_t* color);
    ShaderProp& SetInt(const char* name, int32_t value);
    ShaderProp& SetFloat(const char* name, float value);
    ShaderProp& SetColor(const char* name, const uint8_t* color);
    // Store their argument unchanged.
    ShaderProp& SetType(uint32_t type);
    ShaderProp& SetValue(uint32_t raw);

    // Each copies its field into out when out is given and returns it.
    uint32_t GetType(uint32_t* out = nullptr) const;
    int32_t GetIntValue(int32_t* out = nullptr) const;
    float GetFloatValue(float* out = nullptr) const;
    uint32_t GetValue() const { return mValue; }
    // Copies the four colour bytes when out is given; returns the value's bytes.
    const uint8_t* GetColorValue(uint8_t* out = nullptr) const;

private:
    char mName[kNameSize] = {};
    uint32_t mType = SHADERPROP_UNSET;
    uint32_t mValue = 0;  // integer, float bits or four colour bytes, by type
};

class ShaderProps : public EngineObject, public FlagWord {
public:
    static constexpr int32_t kMaxEntries = 8;

    ShaderProps() = default;
    ~ShaderProps() = default;

    int32_t GetCount() const { return mCount; }

    // Index operations ignore an index outside 0..7.
    void SetEntryName(int32_t i, const char* name);
    void SetEntryInt(int32_t i, int32_t value);
    void SetEntryFloat(int32_t i, float value);
    // Writes entry i as a colour and counts it in the table like the other
    // setters of a whole entry do.
    void SetEntryColor(int32_t i, const uint8_t* color);
    // The readers answer only for entries in use (i below the count).
    void GetEntryName(int32_t i, char* out) const;
    uint32_t GetEntryType(int32_t i) const;
    void GetEntryInt(int32_t i, int32_t* out) const;
    void GetEntryFloat(int32_t i, float* out) const;
    void GetEntryColor(int32_t i, uint8_t* out) const;

    // Add or replace by exact name; a full table takes no new name.
    void SetInt(const char* name, int32_t value);
    void SetFloat(const char* name, float value);
    void SetColor(const char* name, const uint8_t* color);

    const ShaderProp& Entry(int32_t i) const { return mEntries[i]; }

private:
    static bool ValidIndex(int32_t i) { return i >= 0 && i < kMaxEntries; }
    bool InUse(int32_t i) const { return ValidIndex(i) && i < mCount; }
    // The entry holding name, or the next free one (counted in); -1 when the
    // table is full.
    int32_t EntryFor(const char* name);

    int32_t mCount = 0;
    ShaderProp mEntries[kMaxEntries];
};
