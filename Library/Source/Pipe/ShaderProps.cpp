/*
 * Stores small typed values under short names, singly in ShaderProp and as a table of eight in
 * ShaderProps. Every value lives in the same 32-bit word; the type field says how it was written,
 * but the readers do not check it. Setting by name goes through EntryFor, which finds or reserves
 * an entry, and then through the setters by index. mCount marks how many entries the readers may
 * see, and only EntryFor raises it.
 */
#include "ShaderProps.h"

#include <cstring>

void ShaderProp::SetName(const char* name) {
    // Clearing all 16 bytes first removes the tail of a longer old name and keeps the last byte
    // zero, so a 20-character name is stored as its first 15. The argument must not point into
    // this entry's own name, which is already wiped when the copy starts.
    std::memset(mName, 0, sizeof mName);
    if (name) std::strncpy(mName, name, kNameSize - 1);
}

ShaderProp& ShaderProp::SetIntValue(int32_t value) {
    mType = SHADERPROP_INT;
    std::memcpy(&mValue, &value, sizeof mValue);
    return *this;
}

ShaderProp& ShaderProp::SetFloatValue(float value) {
    mType = SHADERPROP_FLOAT;
    // Copies the bits without converting: 1.0f is stored as 0x3F800000, which GetIntValue would
    // read as 1065353216.
    std::memcpy(&mValue, &value, sizeof mValue);
    return *this;
}

void ShaderProp::SetColorValue(const uint8_t* color) {
    mType = SHADERPROP_COLOR;
    // Reads exactly four bytes, in the order given; color must not be null.
    std::memcpy(&mValue, color, sizeof mValue);
}

ShaderProp& ShaderProp::SetInt(const char* name, int32_t value) {
    SetName(name);
    return SetIntValue(value);
}

ShaderProp& ShaderProp::SetFloat(const char* name, float value) {
    SetName(name);
    return SetFloatValue(value);
}

ShaderProp& ShaderProp::SetColor(const char* name, const uint8_t* color) {
    SetName(name);
    SetColorValue(color);
    return *this;
}

ShaderProp& ShaderProp::SetType(uint32_t type) {
    // Changes the type alone, so the stored bits are reinterpreted, not converted.
    mType = type;
    return *this;
}

ShaderProp& ShaderProp::SetValue(uint32_t raw) {
    mValue = raw;
    return *this;
}

uint32_t ShaderProp::GetType(uint32_t* out) const {
    if (out) *out = mType;
    return mType;
}

int32_t ShaderProp::GetIntValue(int32_t* out) const {
    int32_t value;
    std::memcpy(&value, &mValue, sizeof value);
    if (out) *out = value;
    return value;
}

float ShaderProp::GetFloatValue(float* out) const {
    float value;
    std::memcpy(&value, &mValue, sizeof value);
    if (out) *out = value;
    return value;
}

const uint8_t* ShaderProp::GetColorValue(uint8_t* out) const {
    // The returned pointer leads into this entry: it shows later writes and is valid only as long
    // as the entry exists.
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&mValue);
    if (out) std::memcpy(out, bytes, sizeof mValue);
    return bytes;
}

void ShaderProps::SetEntryName(int32_t i, const char* name) {
    // The setters by index accept 0 to 7 whatever the count is. An entry written at or above
    // mCount stays hidden from the GetEntry readers.
    if (ValidIndex(i) && name) mEntries[i].SetName(name);
}

void ShaderProps::SetEntryInt(int32_t i, int32_t value) {
    if (ValidIndex(i)) mEntries[i].SetIntValue(value);
}

void ShaderProps::SetEntryFloat(int32_t i, float value) {
    if (ValidIndex(i)) mEntries[i].SetFloatValue(value);
}

// The count is left alone here as in the integer and float setters: lowering
// it to i (the older rule) would hide the colour just written and drop every
// entry after it.
void ShaderProps::SetEntryColor(int32_t i, const uint8_t* color) {
    if (ValidIndex(i) && color) mEntries[i].SetColorValue(color);
}

void ShaderProps::GetEntryName(int32_t i, char* out) const {
    // Copies all 16 bytes, so out must have room for kNameSize. For an entry not in use out is
    // left untouched, as in the value readers below.
    if (InUse(i) && out) std::memcpy(out, mEntries[i].GetName(), ShaderProp::kNameSize);
}

uint32_t ShaderProps::GetEntryType(int32_t i) const {
    return InUse(i) ? mEntries[i].GetType() : SHADERPROP_UNSET;
}

void ShaderProps::GetEntryInt(int32_t i, int32_t* out) const {
    if (InUse(i) && out) mEntries[i].GetIntValue(out);
}

void ShaderProps::GetEntryFloat(int32_t i, float* out) const {
    if (InUse(i) && out) mEntries[i].GetFloatValue(out);
}

void ShaderProps::GetEntryColor(int32_t i, uint8_t* out) const {
    if (InUse(i) && out) mEntries[i].GetColorValue(out);
}

int32_t ShaderProps::EntryFor(const char* name) {
    // Names are compared as they are stored, so that a name longer than an
    // entry holds finds its own entry again instead of filling the table.
    ShaderProp wanted;
    // Two names that agree in their first 15 characters therefore share one entry.
    wanted.SetName(name);
    for (int32_t i = 0; i < mCount; ++i) {
        char entryName[ShaderProp::kNameSize];
        GetEntryName(i, entryName);
        if (std::strcmp(entryName, wanted.GetName()) == 0) return i;
    }
    // Checked after the search, so a full table still updates the names it holds.
    if (mCount >= kMaxEntries) return -1;
    // Returns the old count as the new index: with three entries it gives 3 and leaves mCount at
    // 4. The entry has no name of its own until SetByName writes it.
    return mCount++;
}

// The entry for name (found or added) written by set; nothing when the
// table is full.
template <class Set>
static void SetByName(ShaderProps* table, int32_t i, const char* name, Set set) {
    // EntryFor's -1 for a full table ends here, and the value is dropped without notice.
    if (i < 0) return;
    table->SetEntryName(i, name);
    set(i);
}

void ShaderProps::SetInt(const char* name, int32_t value) {
    if (name) SetByName(this, EntryFor(name), name, [&](int32_t i) { SetEntryInt(i, value); });
}

void ShaderProps::SetFloat(const char* name, float value) {
    if (name) SetByName(this, EntryFor(name), name, [&](int32_t i) { SetEntryFloat(i, value); });
}

void ShaderProps::SetColor(const char* name, const uint8_t* color) {
    if (name) SetByName(this, EntryFor(name), name, [&](int32_t i) { SetEntryColor(i, color); });
}
