/*
 * Checks a named, typed shader value and the table that holds up to eight of them. The first tests
 * use ShaderProp alone, whose type follows the setter used. The others use ShaderProps, where
 * setting by name replaces the entry of that name or appends one, and reading by index answers
 * only below the count.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "ShaderProps.h"

TEST(ShaderProp, NewEntryIsUnsetAndZero) {
    ShaderProp p;
    EXPECT_EQ(p.GetType(), SHADERPROP_UNSET);
    EXPECT_EQ(p.GetIntValue(), 0);
    EXPECT_STREQ(p.GetName(), "");
}

TEST(ShaderProp, TypedSettersAndOutPointers) {
    ShaderProp p;
    p.SetFloat("SPECULAR", 2.5f);
    float f = 0;
    EXPECT_EQ(p.GetFloatValue(&f), 2.5f);
    EXPECT_EQ(f, 2.5f);
    EXPECT_EQ(p.GetType(), SHADERPROP_FLOAT);

    const uint8_t colour[4] = {1, 2, 3, 4};
    p.SetColor("TINT", colour);
    uint8_t out[4] = {};
    p.GetColorValue(out);
    EXPECT_EQ(0, std::memcmp(out, colour, 4));
    EXPECT_EQ(p.GetType(), SHADERPROP_COLOR);

    // SetType returns the entry, so the calls chain; SetValue then stores the bits and leaves the
    // type as it was.
    p.SetType(SHADERPROP_RAW).SetValue(0xDEADBEEF);
    EXPECT_EQ(p.GetValue(), 0xDEADBEEFu);
    EXPECT_EQ(p.GetType(), SHADERPROP_RAW);
}

TEST(ShaderProp, NameIsCutAtFifteenCharacters) {
    ShaderProp p;
    p.SetName("ABCDEFGHIJKLMNOPQRSTUVWXYZ");
    EXPECT_STREQ(p.GetName(), "ABCDEFGHIJKLMNO");
}

TEST(ShaderProps, SetIntAddsReplacesAndStopsWhenFull) {
    ShaderProps t;
    t.SetInt("A", 1);
    EXPECT_EQ(t.GetCount(), 1);
    EXPECT_EQ(t.GetEntryType(0), SHADERPROP_INT);

    t.SetInt("A", 7);
    EXPECT_EQ(t.GetCount(), 1);
    int32_t v = 0;
    t.GetEntryInt(0, &v);
    EXPECT_EQ(v, 7);

    // With "A" already there, seven more names fill the table: 1 + 7 = 8. "NINTH" is then dropped
    // without an error and without overwriting an entry.
    const char* names[] = {"B", "C", "D", "E", "F", "G", "H"};
    for (const char* n : names) t.SetFloat(n, 1.0f);
    EXPECT_EQ(t.GetCount(), 8);
    t.SetInt("NINTH", 9);
    EXPECT_EQ(t.GetCount(), 8);
    for (int i = 0; i < 8; ++i) {
        // Room for the fifteen characters a name keeps and its terminator.
        char name[16];
        t.GetEntryName(i, name);
        EXPECT_STRNE(name, "NINTH");
    }
}

TEST(ShaderProps, ReadersAnswerOnlyForEntriesInUse) {
    ShaderProps t;
    t.SetEntryInt(3, 5);  // beyond the count: stored but not visible
    EXPECT_EQ(t.GetCount(), 0);
    EXPECT_EQ(t.GetEntryType(3), SHADERPROP_UNSET);
    t.SetInt("X", 1);
    EXPECT_EQ(t.GetEntryType(1), SHADERPROP_UNSET);  // i equal to the count
    EXPECT_EQ(t.GetEntryType(-1), SHADERPROP_UNSET);
    EXPECT_EQ(t.GetEntryType(8), SHADERPROP_UNSET);
    // An index not in use leaves the out value alone, so a caller must give it a start value.
    int32_t untouched = 42;
    t.GetEntryInt(1, &untouched);
    EXPECT_EQ(untouched, 42);
    t.SetEntryInt(8, 1);  // outside the table: ignored
    t.SetEntryInt(-1, 1);
}

TEST(ShaderProps, ColourEntriesStayVisible) {
    ShaderProps t;
    t.SetInt("A", 1);
    t.SetInt("B", 2);
    t.SetInt("C", 3);
    const uint8_t red[4] = {255, 0, 0, 255};
    t.SetColor("D", red);
    EXPECT_EQ(t.GetCount(), 4);
    EXPECT_EQ(t.GetEntryType(3), SHADERPROP_COLOR);

    const uint8_t blue[4] = {0, 0, 255, 255};
    t.SetColor("B", blue);  // replacing entry 1 keeps entries 2 and 3
    EXPECT_EQ(t.GetCount(), 4);
    uint8_t out[4] = {};
    t.GetEntryColor(1, out);
    EXPECT_EQ(0, std::memcmp(out, blue, 4));
    EXPECT_EQ(t.GetEntryType(2), SHADERPROP_INT);
}

TEST(ShaderProps, LongNameFindsItsOwnEntry) {
    ShaderProps t;
    t.SetInt("AVERYLONGPROPERTYNAME", 1);
    // The stored name is cut to "AVERYLONGPROPER". The lookup has to allow for the cut, or this
    // second call would find no match and add a duplicate.
    t.SetInt("AVERYLONGPROPERTYNAME", 2);
    EXPECT_EQ(t.GetCount(), 1);
    int32_t v = 0;
    t.GetEntryInt(0, &v);
    EXPECT_EQ(v, 2);
}
