/*
 * Checks how KeywordFile turns text into normalised keyword lines and how values are then looked
 * up in them. The usual path is that a Reader hands a string to its KeywordFile, ReadLine brings
 * one line into mLine, and the Read and Find calls search that line, as often as wanted, until the
 * next ReadLine replaces it. Some tests fill mLine themselves and call NormaliseLine or a look-up
 * directly. The malformed cases also check ErrorReporter, whose last error is kept outside the
 * reader, so it is cleared before the reads it has to judge.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <clocale>
#include <cstring>
#include <string>

#include "ErrorReporter.h"
#include "KeywordFile.h"

namespace {

// A reader over a text kept alive by the fixture.
struct Reader {
    // kf.mData points into this string. A copied Reader would have its kf pointing at the
    // original's characters, and because a short string may keep them inside the object, a move is
    // no way to hand a Reader on either.
    std::string text;
    KeywordFile kf;
    explicit Reader(std::string t) : text(std::move(t)) {
        // Taken from the member, not from t, which has been moved from and is gone after the
        // constructor.
        kf.mData = text.data();
        // The size leaves out the terminator but counts embedded NULs, so the end of the text is
        // known by length alone.
        kf.mSize = static_cast<int32_t>(text.size());
    }
};

struct NormalCase {
    const char* raw;
    int32_t status;
    const char* line;
};

// The rows pin these rules. Letters become upper case, except those straight after an equals sign
// up to the next blank or comma: x=abc def gives X=abc DEF, while the blank in "Key = (a" already
// ends the exception. Blanks collapse to one and vanish after a comma, but stay before one; tabs
// are not collapsed. A line ending in a closing brace keeps its case. Two slashes start a comment
// even inside quotes, and one carriage return before the line feed is dropped.
const NormalCase kNormalCases[] = {
    {"  Key = (a, b ,c) // note\n", KEYLINE_DATA, "KEY = (A,B ,C)"},
    {"Name=\"Hello World\"  x=abc def\r\n", KEYLINE_DATA, "NAME=\"Hello World\" X=abc DEF"},
    {"SHADERNAME=(Stone,  grass)\n", KEYLINE_DATA, "SHADERNAME=(Stone,GRASS)"},
    {"  foo }\n", KEYLINE_BLOCKEND, "foo }"},
    {"}\n", KEYLINE_BLOCKEND, "}"},
    {"data line ends }\n", KEYLINE_BLOCKEND, "data line ends }"},
    {"{\n", KEYLINE_DATA, "{"},
    {"\t \t\n", KEYLINE_EMPTY, ""},
    {"\n", KEYLINE_EMPTY, ""},
    {"// only a comment\n", KEYLINE_EMPTY, ""},
    {"   //DescFile=Demo\n", KEYLINE_EMPTY, ""},
    {"tab\tstays  \t\n", KEYLINE_DATA, "TAB\tSTAYS \t"},
    {"Path=\"C://dir\"\n", KEYLINE_DATA, "PATH=\"C:"},
    {"a=\"unterminated quote x=1\n", KEYLINE_DATA, "A=\"unterminated quote x=1"},
    {"plain words here\n", KEYLINE_DATA, "PLAIN WORDS HERE"},
    {"k=v\r\r\n", KEYLINE_DATA, "K=v\r"},
    // A quoted value keeps its blanks as written; outside it they collapse.
    {"Dir=\"My  Scenes,  old\"  next=\"a , b\"\n", KEYLINE_DATA, "DIR=\"My  Scenes,  old\" NEXT=\"a , b\""},
    {"a=\"open  to the end\n", KEYLINE_DATA, "A=\"open  to the end"},
    {"say \"not  a value\"\n", KEYLINE_DATA, "SAY \"NOT A VALUE\""},
};

TEST(KeywordFile, NormalisesLines) {
    for (const NormalCase& c : kNormalCases) {
        Reader r(c.raw);
        EXPECT_EQ(r.kf.ReadLine(), c.status) << c.raw;
        // The status is both returned and kept in mStatus, and the two have to agree.
        EXPECT_EQ(r.kf.mStatus, c.status) << c.raw;
        EXPECT_STREQ(r.kf.mLine, c.line) << c.raw;
    }
}

// A last line without a line feed is not delivered: the third line of text gives KEYLINE_END, and
// so does each call after it. An empty line is a status of its own, so a caller's loop must go on
// past KEYLINE_EMPTY and stop only at KEYLINE_END.
TEST(KeywordFile, ReadsLineByLineUntilTheEnd) {
    Reader r("A=(1)\n\nB=(2)\nlast line without feed");
    EXPECT_EQ(r.kf.ReadLine(), KEYLINE_DATA);
    EXPECT_TRUE(r.kf.LineIs("a=(1)"));
    EXPECT_EQ(r.kf.ReadLine(), KEYLINE_EMPTY);
    EXPECT_EQ(r.kf.ReadLine(), KEYLINE_DATA);
    EXPECT_TRUE(r.kf.LineIs("B=(2)"));
    EXPECT_EQ(r.kf.ReadLine(), KEYLINE_END);
    EXPECT_EQ(r.kf.ReadLine(), KEYLINE_END);
}

TEST(KeywordFile, NoDataIsTheEnd) {
    KeywordFile kf;
    EXPECT_EQ(kf.ReadLine(), KEYLINE_END);
    EXPECT_EQ(kf.mLine[0], 0);
    EXPECT_EQ(kf.mToken, nullptr);
}

// A key is everything before the equals sign, and normalising keeps one blank there, so the name
// to ask for is "KEY " with its blank. The token likewise begins with the blank after the sign.
TEST(KeywordFile, BlankBeforeEqualsDefeatsFindKey) {
    Reader r("  Key = (a, b) // note\n");
    r.kf.ReadLine();
    EXPECT_FALSE(r.kf.FindKey("KEY"));
    EXPECT_TRUE(r.kf.FindKey("KEY "));
    EXPECT_STREQ(r.kf.mToken, " (A,B)");
}

// FindKey cuts only at equals signs, so the value of Mesh runs on into the name of the next entry.
// FindKeyInPairs separates the entries and therefore finds Flag. Both ignore the case of the key,
// and the first look-up leaves the line intact for the second.
TEST(KeywordFile, FindKeyTakesTheRestUpToTheNextEquals) {
    Reader r("Mesh=(a b) Flag=1\n");
    r.kf.ReadLine();
    ASSERT_TRUE(r.kf.FindKey("mesh"));
    EXPECT_STREQ(r.kf.mToken, "(a B) FLAG");
    ASSERT_TRUE(r.kf.FindKeyInPairs("flag"));
    EXPECT_STREQ(r.kf.mToken, "1");
    // A piece of a value is not taken for a key.
    EXPECT_FALSE(r.kf.FindKeyInPairs("B)"));
}

// A null output uses up no value: c is the second output given, so it gets the second number. The
// result is one for the key plus one for each output given, here 1 + 2 = 3.
TEST(KeywordFile, ReadFloatsWithTwoOfFourOutputs) {
    Reader r("Pos=(1.5,-2.25)\n");
    r.kf.ReadLine();
    float a = 9, c = 9;
    EXPECT_EQ(r.kf.ReadFloats("POS", &a, nullptr, &c, nullptr), 3);
    EXPECT_FLOAT_EQ(a, 1.5f);
    EXPECT_FLOAT_EQ(c, -2.25f);
}

TEST(KeywordFile, ReadIntsFillsGivenOutputsInOrderAndZeroesMissingOnes) {
    Reader r("SIZE=(1,2,3)\n");
    r.kf.ReadLine();
    int32_t a = 9, b = 9, c = 9, d = 9;
    EXPECT_EQ(r.kf.ReadInts("SIZE", &a, nullptr, &b), 3);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 2);
    // Four outputs give 1 + 4 = 5 although the list has three values; the missing fourth is set to
    // 0. The count therefore doesn't tell how many numbers the line held.
    EXPECT_EQ(r.kf.ReadInts("SIZE", &a, &b, &c, &d), 5);
    EXPECT_EQ(c, 3);
    EXPECT_EQ(d, 0);
    // Only a missing key gives 0, and then the outputs keep what they had.
    EXPECT_EQ(r.kf.ReadInts("OTHER", &a), 0);
    EXPECT_EQ(a, 1);
}

// The number readers step over one character where the opening parenthesis belongs, without
// looking at it. Here that is the 1, so 23 is left, and the count is still 2 as for a proper list.
TEST(KeywordFile, NumberWithoutParenthesisLosesItsFirstCharacter) {
    Reader r("N=123\n");
    r.kf.ReadLine();
    int32_t n = 0;
    EXPECT_EQ(r.kf.ReadInts("N", &n), 2);
    EXPECT_EQ(n, 23);
}

TEST(KeywordFile, ReadQuotedKeepsCaseAndBlanks) {
    Reader r("Title=\"Hello Big World\" Other=x\n");
    r.kf.ReadLine();
    char out[64] = "";
    EXPECT_TRUE(r.kf.ReadQuoted("TITLE", out));
    EXPECT_STREQ(out, "Hello Big World");
    EXPECT_FALSE(r.kf.ReadQuoted("OTHER", out));  // only the first entry counts

    // Without quotes the whole rest is the value, blanks included. Its second word is in upper
    // case because normalising had already changed it.
    Reader plain("Dir=Some Folder\n");
    plain.kf.ReadLine();
    EXPECT_TRUE(plain.kf.ReadQuoted("DIR", out));
    EXPECT_STREQ(out, "Some FOLDER");

    // An empty quoted value counts as not found, and the output is left alone, so a default placed
    // there survives.
    Reader empty("Dir=\"\"\n");
    empty.kf.ReadLine();
    out[0] = 'x';
    EXPECT_FALSE(empty.kf.ReadQuoted("DIR", out));
    EXPECT_EQ(out[0], 'x');
}

// ReadStrings finds an entry wherever it stands on the line, and the order of the calls need not
// follow the order of the entries.
TEST(KeywordFile, TwoEntriesOnOneLineUsePairs) {
    Reader r("MESHFILE=(rock) LOD=(far)\n");
    r.kf.ReadLine();
    char a[16] = "", b[16] = "";
    EXPECT_EQ(r.kf.ReadStrings("LOD", a), 1);
    EXPECT_STREQ(a, "FAR");
    EXPECT_EQ(r.kf.ReadStrings("MESHFILE", b), 1);
    EXPECT_STREQ(b, "ROCK");
}

// Unlike in ReadInts, a null output here does use up its value: "two" is passed over and c gets
// "THREE". The passed-over name is counted as well.
TEST(KeywordFile, ReadStringsUpperCasesAndSkipsNullOutputs) {
    Reader r("NAMES=(one,two,three)\n");
    r.kf.ReadLine();
    char a[16] = "", c[16] = "";
    EXPECT_EQ(r.kf.ReadStrings("names", a, nullptr, c), 3);
    EXPECT_STREQ(a, "ONE");
    EXPECT_STREQ(c, "THREE");
    char untouched[8] = "keep";
    EXPECT_EQ(r.kf.ReadStrings("NOPE", untouched), 0);
    EXPECT_STREQ(untouched, "keep");

    // A bare value keeps its first character here, unlike with the number readers.
    Reader bare("SCENEFILE=demo.scn\n");
    bare.kf.ReadLine();
    EXPECT_EQ(bare.kf.ReadStrings("SCENEFILE", a), 1);
    EXPECT_STREQ(a, "DEMO.SCN");
}

TEST(KeywordFile, ReadStringIntReadsANameAndANumber) {
    Reader r("TEX=(stone,4)\n");
    r.kf.ReadLine();
    char name[16] = "";
    int32_t n = 0;
    EXPECT_TRUE(r.kf.ReadStringInt("TEX", name, &n));
    EXPECT_STREQ(name, "STONE");
    EXPECT_EQ(n, 4);
    Reader only("TEX=(stone)\n");
    only.kf.ReadLine();
    // With no number in the list the output isn't touched, so 77 stays; the call still succeeds
    // because the key and its name were found.
    n = 77;
    EXPECT_TRUE(only.kf.ReadStringInt("TEX", name, &n));
    EXPECT_EQ(n, 77);
    EXPECT_FALSE(only.kf.ReadStringInt("X", name, &n));
}

// The values are taken in the fixed order name, name, integer, integer, name. True means that the
// key was found, not that the list was complete.
TEST(KeywordFile, ReadStringsIntsStopsAtTheFirstMissingPiece) {
    Reader r("P=(a,b,5,6,c)\n");
    r.kf.ReadLine();
    char s1[8], s2[8], s3[8] = "old";
    int32_t i1 = -1, i2 = -1;
    EXPECT_TRUE(r.kf.ReadStringsInts("P", s1, s2, &i1, &i2, s3));
    EXPECT_STREQ(s1, "A");
    EXPECT_STREQ(s2, "B");
    EXPECT_EQ(i1, 5);
    EXPECT_EQ(i2, 6);
    EXPECT_STREQ(s3, "C");

    Reader shortList("P=(a,b,5)\n");
    shortList.kf.ReadLine();
    i2 = -1;
    std::strcpy(s3, "old");
    EXPECT_TRUE(shortList.kf.ReadStringsInts("P", s1, s2, &i1, &i2, s3));
    EXPECT_EQ(i1, 5);
    EXPECT_EQ(i2, 0);  // set once i1 is read
    EXPECT_STREQ(s3, "old");

    i2 = -1;
    EXPECT_TRUE(r.kf.ReadStringsInts("P", s1, s2, nullptr, &i2, s3));
    EXPECT_EQ(i2, -1);  // without i1 nothing after the two names is read
    EXPECT_FALSE(r.kf.ReadStringsInts("Q", s1, s2));
}

// The count covers the integer as well as the strings, so (2,base,detail) gives 3. It follows the
// list and not the outputs: with a null integer and a single string output it is still 3, and the
// integer's place is skipped so that a gets "BASE".
TEST(KeywordFile, ReadIntStringsCountsTheStrings) {
    Reader r("STAGE=(2,base,detail)\n");
    r.kf.ReadLine();
    int32_t n = 0;
    char a[8], b[8];
    EXPECT_EQ(r.kf.ReadIntStrings("STAGE", &n, a, b), 3);
    EXPECT_EQ(n, 2);
    EXPECT_STREQ(a, "BASE");
    EXPECT_STREQ(b, "DETAIL");
    EXPECT_EQ(r.kf.ReadIntStrings("STAGE", nullptr, a), 3);
    EXPECT_STREQ(a, "BASE");
    EXPECT_EQ(r.kf.ReadIntStrings("NONE", &n), 0);
}

TEST(KeywordFile, CallerFilledLinesKeepTheirLastCharacterWithoutALineFeed) {
    KeywordFile kf;
    std::strcpy(kf.mLine, "Width=(640)");  // as read with a bounded fgets, no line feed
    // The closing parenthesis is the last character here; taking off a line feed without checking
    // for one would lose it.
    EXPECT_EQ(kf.NormaliseLine(), KEYLINE_DATA);
    EXPECT_STREQ(kf.mLine, "WIDTH=(640)");
    std::strcpy(kf.mLine, "Width=(640)\r\n");
    EXPECT_EQ(kf.NormaliseLine(), KEYLINE_DATA);
    EXPECT_STREQ(kf.mLine, "WIDTH=(640)");
    kf.mLine[0] = 0;
    EXPECT_EQ(kf.NormaliseLine(), KEYLINE_EMPTY);
}

TEST(KeywordFile, NumbersIgnoreTheProgramsLocale) {
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    // Copied because a later setlocale call may overwrite the string that the returned pointer
    // refers to.
    const std::string saved = previous ? previous : "C";
    // A failed setlocale changes nothing, so skipping here leaves no locale to restore.
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8") && !std::setlocale(LC_NUMERIC, "fr_FR.UTF-8"))
        GTEST_SKIP() << "no comma-decimal locale installed";
    Reader r("F=(0.5,2.75)\n");
    r.kf.ReadLine();
    float a = 0, b = 0;
    r.kf.ReadFloats("F", &a, &b);
    // Restored before the checks, so that the comparison and any failure message run under the
    // usual locale. A conversion following the comma locale would have stopped at the dot and read
    // 0.5 as 0.
    std::setlocale(LC_NUMERIC, saved.c_str());
    EXPECT_FLOAT_EQ(a, 0.5f);
    EXPECT_FLOAT_EQ(b, 2.75f);
}

// ---- malformed input: every row must stay inside its buffers ----

std::string Repeat(char c, size_t n) {
    return std::string(n, c);
}

TEST(KeywordFileMalformed, OverlongLineIsSkippedAndReported) {
    Reader r("K=(" + Repeat('7', 5000) + ")\nK=(1)\n");
    ErrorReporter::ClearLastError();
    // An overlong line looks like an empty one to the caller, so a reading loop simply goes on;
    // the error and mLineCut are what tell them apart.
    EXPECT_EQ(r.kf.ReadLine(), KEYLINE_EMPTY);
    EXPECT_EQ(r.kf.mLine[0], 0);
    EXPECT_EQ(ErrorReporter::LastErrorCode(), VX_FAIL);
    EXPECT_STREQ(ErrorReporter::LastErrorText(), "Line 1 is longer than 1023 characters");
    int32_t v = 0;
    EXPECT_EQ(r.kf.ReadInts("K", &v), 0);
    // What the line was about can still be seen: its head, normalised.
    EXPECT_TRUE(r.kf.mLineCut);
    EXPECT_EQ(r.kf.ReadCutLineHead(), KEYLINE_DATA);
    EXPECT_EQ(std::strlen(r.kf.mLine), 1022u);
    EXPECT_EQ(std::string(r.kf.mLine, 6), "K=(777");
    EXPECT_EQ(r.kf.ReadLine(), KEYLINE_DATA);
    EXPECT_FALSE(r.kf.mLineCut);
    EXPECT_EQ(r.kf.ReadInts("K", &v), 2);
    EXPECT_EQ(v, 1);
    // The head is available only until the next ReadLine, which here read its line whole and reset
    // mLineCut.
    EXPECT_EQ(r.kf.ReadCutLineHead(), KEYLINE_EMPTY) << "the last line was read whole";
}

TEST(KeywordFileMalformed, LineLengthLimitIsExact) {
    const std::string fits = "K=" + Repeat('a', 1020) + "\n";  // 1023 with its line feed
    // The second line is the first with one "b" put in, 1024 characters with its line feed, one
    // above the limit.
    Reader ok(fits + fits.substr(0, 5) + "b" + fits.substr(5));
    ErrorReporter::ClearLastError();
    EXPECT_EQ(ok.kf.ReadLine(), KEYLINE_DATA);
    EXPECT_EQ(std::strlen(ok.kf.mLine), 1022u);
    EXPECT_EQ(ErrorReporter::LastErrorCode(), VX_OK);
    EXPECT_EQ(ok.kf.ReadLine(), KEYLINE_EMPTY);  // one character more
    EXPECT_EQ(ErrorReporter::LastErrorCode(), VX_FAIL);
    EXPECT_EQ(ok.kf.ReadLine(), KEYLINE_END);
}

// A comment that starts within what was read makes the rest of the line
// comment: the line is what was read. Named text is named in the message.
TEST(KeywordFileMalformed, OverlongLineWithACommentIsReadAndNamedTextIsNamed) {
    Reader r("K=(1) //" + Repeat('c', 2000) + "\n" + Repeat(' ', 1100) + "//\n");
    // With mName set, the message begins with the name instead of the bare "Line". The number
    // counts from 1 and includes lines that were read without trouble.
    r.kf.mName = "A.SCN";
    ErrorReporter::ClearLastError();
    EXPECT_EQ(r.kf.ReadLine(), KEYLINE_DATA);
    EXPECT_FALSE(r.kf.mLineCut);
    int32_t v = 0;
    EXPECT_EQ(r.kf.ReadInts("K", &v), 2);
    EXPECT_EQ(v, 1);
    EXPECT_EQ(ErrorReporter::LastErrorCode(), VX_OK);
    // The comment of this one starts past what was read.
    EXPECT_EQ(r.kf.ReadLine(), KEYLINE_EMPTY);
    EXPECT_TRUE(r.kf.mLineCut);
    EXPECT_STREQ(ErrorReporter::LastErrorText(), "A.SCN line 2 is longer than 1023 characters");
}

// A missing line feed outweighs the excess length: the result is KEYLINE_END, as for a short
// unfinished last line.
TEST(KeywordFileMalformed, OverlongLastLineWithoutFeedEnds) {
    Reader r(Repeat('x', 3000));
    EXPECT_EQ(r.kf.ReadLine(), KEYLINE_END);
    EXPECT_EQ(r.kf.ReadLine(), KEYLINE_END);
}

TEST(KeywordFileMalformed, CallerFilledLineWithoutTerminator) {
    KeywordFile kf;
    // No terminator is left anywhere in mLine, so the reader has to stop at the size of the array.
    // Normalising puts a terminator in after 1023 characters.
    std::memset(kf.mLine, 'a', sizeof kf.mLine);
    EXPECT_EQ(kf.NormaliseLine(), KEYLINE_DATA);
    EXPECT_EQ(std::strlen(kf.mLine), 1023u);
    char out[8];
    EXPECT_EQ(kf.ReadStrings("A", out), 0);
    std::memset(kf.mLine, '=', sizeof kf.mLine);  // look-ups without normalising
    EXPECT_FALSE(kf.FindKey("X"));
    EXPECT_FALSE(kf.FindKeyInPairs("X"));
    int32_t v;
    kf.ReadInts("", &v);
}

TEST(KeywordFileMalformed, EmbeddedNulEndsTheLineText) {
    // The length is given because the constructor would otherwise stop at the NUL. The first line
    // is 11 characters with its feed and the second 6, which makes 17. The line feed is still
    // found beyond the NUL, so "junk" is dropped and the next read starts at J.
    Reader r(std::string("K=(1\0junk)\nJ=(2)\n", 17));
    EXPECT_EQ(r.kf.ReadLine(), KEYLINE_DATA);
    int32_t v = 0;
    EXPECT_EQ(r.kf.ReadInts("K", &v), 2);
    EXPECT_EQ(v, 1);
    EXPECT_EQ(r.kf.ReadLine(), KEYLINE_DATA);
    EXPECT_TRUE(r.kf.LineIs("J=(2)"));
}

TEST(KeywordFileMalformed, LongValuesAreCutToTheCallersBuffer) {
    Reader r("NAME=(ABCDEFGHIJKLMNOP,XY)\n");
    r.kf.ReadLine();
    char small[8] = "", two[8] = "";
    ErrorReporter::ClearLastError();
    // The cut value takes seven characters and a terminator. The next value is read from after the
    // comma, not from where the first was cut, so "XY" arrives whole.
    EXPECT_EQ(r.kf.ReadStrings("NAME", small, two), 2);
    EXPECT_STREQ(small, "ABCDEFG");
    EXPECT_STREQ(two, "XY");
    EXPECT_EQ(ErrorReporter::LastErrorCode(), VX_FAIL);

    Reader q("TITLE=\"" + Repeat('q', 900) + "\"\n");
    q.kf.ReadLine();
    char title[64];
    // Cleared again, or the error from the names above would satisfy the check on the title.
    ErrorReporter::ClearLastError();
    EXPECT_TRUE(q.kf.ReadQuoted("TITLE", title));
    EXPECT_EQ(std::strlen(title), 63u);
    EXPECT_EQ(ErrorReporter::LastErrorCode(), VX_FAIL);

    char one[1];
    q.kf.CopyValue("abc", one);
    EXPECT_EQ(one[0], 0);
    char dynamic[4];
    // KeyText states the room explicitly. Three characters and the terminator fill it, and
    // CopyValue changes the case as it copies.
    q.kf.CopyValue("abcdef", KeyText(dynamic, sizeof dynamic));
    EXPECT_STREQ(dynamic, "ABC");
    q.kf.CopyValue("abc", KeyText(dynamic, 0));  // no room: nothing written
    EXPECT_STREQ(dynamic, "ABC");
}

struct NumberCase {
    const char* line;
    // The expected result of ReadInts, 5 in every row: one for the key and one for each of the
    // four outputs, however short the list is.
    int32_t count;  // outputs given: always 4
    int32_t values[4];
    bool reported;
};

// A word that is no number is skipped whole, gives 0 and is reported, while an empty place gives 0
// silently. In (1x,7) the number 1 is read and the x passed over as its separator; the comma then
// closes an empty place, hence 1, 0, 7. Numbers out of range are held at the nearest limit and
// reported.
const NumberCase kIntCases[] = {
    {"K=(1,2,3,4,5,6)\n", 5, {1, 2, 3, 4}, false},  // more values than outputs
    {"K=(1,2\n", 5, {1, 2, 0, 0}, false},           // no closing parenthesis
    {"K=()\n", 5, {0, 0, 0, 0}, false},             // empty list
    {"K=(\n", 5, {0, 0, 0, 0}, false},              // only the parenthesis
    {"K=(,5)\n", 5, {0, 5, 0, 0}, false},           // an empty place
    {"K=(abc,7)\n", 5, {0, 7, 0, 0}, true},         // not a number
    {"K=(1x,7)\n", 5, {1, 0, 7, 0}, false},         // one separator after each number
    {"K=(99999999999,3)\n", 5, {INT32_MAX, 3, 0, 0}, true},
    {"K=(-99999999999)\n", 5, {INT32_MIN, 0, 0, 0}, true},
    {"K=(+8,-9)\n", 5, {8, -9, 0, 0}, false},
    {"K=(1) L=(2)\n", 5, {1, 0, 0, 0}, false},
};

TEST(KeywordFileMalformed, IntegerLists) {
    for (const NumberCase& c : kIntCases) {
        Reader r(c.line);
        r.kf.ReadLine();
        // The fill of -7 occurs in no expected row, so a 0 found afterwards was written by the
        // reader.
        int32_t v[4] = {-7, -7, -7, -7};
        ErrorReporter::ClearLastError();
        EXPECT_EQ(r.kf.ReadInts("K", &v[0], &v[1], &v[2], &v[3]), c.count) << c.line;
        for (int i = 0; i < 4; ++i) EXPECT_EQ(v[i], c.values[i]) << c.line << " value " << i;
        EXPECT_EQ(ErrorReporter::LastErrorCode() == VX_FAIL, c.reported) << c.line;
    }
}

TEST(KeywordFileMalformed, FloatLists) {
    struct FloatCase {
        const char* line;
        float values[2];
        bool reported;
    };
    // Overflow is held at the largest finite float with its sign, while nan and inf become 0; all
    // of these are reported, so a caller never gets a value that is not finite.
    const FloatCase cases[] = {
        {"F=(1e999,2)\n", {FLT_MAX, 2}, true},
        {"F=(-1e999)\n", {-FLT_MAX, 0}, true},
        {"F=(nan,1)\n", {0, 1}, true},
        {"F=(inf)\n", {0, 0}, true},
        {"F=(.5,-.25)\n", {0.5f, -0.25f}, false},
        {"F=(1e-3,2E2)\n", {0.001f, 200.0f}, false},
        {"F=(x)\n", {0, 0}, true},
        {"F=\n", {-7, -7}, false},  // no value: the key does not count as found
    };
    for (const FloatCase& c : cases) {
        Reader r(c.line);
        r.kf.ReadLine();
        float a = -7, b = -7;
        ErrorReporter::ClearLastError();
        r.kf.ReadFloats("F", &a, &b);
        EXPECT_FLOAT_EQ(a, c.values[0]) << c.line;
        EXPECT_FLOAT_EQ(b, c.values[1]) << c.line;
        EXPECT_EQ(ErrorReporter::LastErrorCode() == VX_FAIL, c.reported) << c.line;
    }
}

// These rows mainly check that the calls return and keep within their four-byte outputs. Apart
// from the limit of eight on ReadStrings, the results are not examined.
TEST(KeywordFileMalformed, StringListsAndOddLines) {
    const char* const lines[] = {
        "=\n",
        "==\n",
        "=(\n",
        "K=(((\n",
        "K=,,,,\n",
        "K=(a,b\n",
        "K=\"\n",
        "K=\"a\n",
        "\"\n",
        "K=(a)(b)(c)\n",
        "K=(1,2,3,4,5,6,7,8,9,10,11,12)\n",
        "K  =  x\n",
        ")\n",
        "K=) L=(\n",
        "(,)=(,)\n",
    };
    for (const char* line : lines) {
        Reader r(line);
        r.kf.ReadLine();
        char s[8][4];
        int32_t i1 = 0, i2 = 0, n = 0;
        float f = 0;
        EXPECT_LE(r.kf.ReadStrings("K", s[0], s[1], s[2], s[3], s[4], s[5], s[6], s[7]), 8) << line;
        r.kf.ReadStringsInts("K", s[0], s[1], &i1, &i2, s[2]);
        r.kf.ReadIntStrings("K", &n, s[0], s[1], s[2], s[3], s[4], s[5], s[6], s[7]);
        r.kf.ReadStringInt("K", s[0], &n);
        r.kf.ReadQuoted("K", s[0]);
        r.kf.ReadInts("K", &i1, &i2);
        r.kf.ReadFloats("K", &f);
        r.kf.FindKey("");
        r.kf.FindKeyInPairs("");
        r.kf.LineIs(nullptr);
        r.kf.FindKey(nullptr);
    }
}

TEST(KeywordFileMalformed, ValueListLongerThanEightNames) {
    Reader r("K=(1,2,3,4,5,6,7,8,9,10,11,12)\n");
    r.kf.ReadLine();
    char s[8][4];
    EXPECT_EQ(r.kf.ReadStrings("K", s[0], s[1], s[2], s[3], s[4], s[5], s[6], s[7]), 8);
    EXPECT_STREQ(s[7], "8");
    int32_t n = 0;
    // The first value goes to n, so the eight strings are values 2 to 9 and the count is 1 + 8 =
    // 9. ReadStrings above spends its eight places on 1 to 8.
    EXPECT_EQ(r.kf.ReadIntStrings("K", &n, s[0], s[1], s[2], s[3], s[4], s[5], s[6], s[7]), 9);
    EXPECT_EQ(n, 1);
    EXPECT_STREQ(s[7], "9");
}

// A bad integer keeps its place in the list: it becomes 0 and is reported, and reading goes on, so
// i2 still gets 4.
TEST(KeywordFileMalformed, BadIntegerInsideANameList) {
    Reader r("P=(a,b,zz,4)\n");
    r.kf.ReadLine();
    char s1[4], s2[4];
    int32_t i1 = 5, i2 = 5;
    ErrorReporter::ClearLastError();
    EXPECT_TRUE(r.kf.ReadStringsInts("P", s1, s2, &i1, &i2));
    EXPECT_EQ(i1, 0);
    EXPECT_EQ(i2, 4);
    EXPECT_EQ(ErrorReporter::LastErrorCode(), VX_FAIL);
}

// Each object holds its own line and position. With a position shared between readers, as strtok
// keeps one, the read on b could disturb the look-ups on a.
TEST(KeywordFileMalformed, TwoReadersMayInterleave) {
    Reader a("A=(1,2,3)\n"), b("B=(x,y)\n");
    a.kf.ReadLine();
    b.kf.ReadLine();
    ASSERT_TRUE(a.kf.FindKey("A"));
    char x[4], y[4];
    EXPECT_EQ(b.kf.ReadStrings("B", x, y), 2);
    int32_t v[3];
    EXPECT_EQ(a.kf.ReadInts("A", &v[0], &v[1], &v[2]), 4);
    EXPECT_EQ(v[2], 3);
    EXPECT_STREQ(y, "Y");
}

}  // namespace
