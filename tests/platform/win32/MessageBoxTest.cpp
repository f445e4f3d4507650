/*
 * Checks how MessageBoxA gets its answer when nobody can click. An installed hook sees the
 * arguments and its return value becomes the result; with neither hook nor display, the default
 * button answers and the text goes to stderr. The last test, separate from the boxes, checks that
 * starting Qt leaves number formatting in the C locale.
 */
#include <clocale>
#include <cstdlib>
#include <string>

#include "WindowTestSupport.h"

using namespace wintest;

namespace {

class MessageBoxTest : public WindowTest {};

TEST_F(MessageBoxTest, HookSeesTheBoxAndAnswersIt) {
    HWND owner = MakeWindow(WS_POPUP, 0, 0, 10, 10);
    HWND seenOwner = nullptr;
    std::string seenText, seenCaption;
    UINT seenType = 0;
    vxwin::SetMessageBoxHook([&](HWND hwnd, const char* text, const char* caption, UINT type) {
        seenOwner = hwnd;
        seenText = text;
        seenCaption = caption;
        seenType = type;
        // The default button of a Yes/No box is Yes, so getting IDNO proves the answer came from
        // the hook.
        return IDNO;
    });
    EXPECT_EQ(MessageBoxA(owner, "Setup.ini error", "Viewer Setup File Error", MB_YESNO | MB_ICONQUESTION), IDNO);
    EXPECT_EQ(seenOwner, owner);
    EXPECT_EQ(seenText, "Setup.ini error");
    EXPECT_EQ(seenCaption, "Viewer Setup File Error");
    EXPECT_EQ(seenType, MB_YESNO | MB_ICONQUESTION);
    // Null strings must be replaced before the hook runs, since building a std::string from a null
    // pointer is undefined.
    MessageBoxA(nullptr, nullptr, nullptr, MB_OK);
    EXPECT_EQ(seenText, "");
    EXPECT_EQ(seenCaption, "Error");
}

TEST_F(MessageBoxTest, WithoutHookOrDisplayTheDefaultButtonAnswersAtOnce) {
    // The answers below hold only without a display.
    ASSERT_FALSE(vxwin::HasDisplay());
    struct Case {
        UINT type;
        int answer;
    };
    // The type's button set picks the row of buttons and MB_DEFBUTTONn a position in it: the third
    // of Yes/No/Cancel is IDCANCEL, the second of Abort/Retry/Ignore is IDRETRY.
    const Case cases[] = {
        {MB_OK, IDOK},
        {MB_OK | MB_ICONHAND, IDOK},
        {MB_OK | MB_DEFBUTTON3, IDOK},  // no third button: the first
        {MB_OKCANCEL, IDOK},
        {MB_OKCANCEL | MB_DEFBUTTON2, IDCANCEL},
        {MB_YESNO, IDYES},
        {MB_YESNO | MB_DEFBUTTON2, IDNO},
        {MB_YESNOCANCEL | MB_DEFBUTTON3, IDCANCEL},
        {MB_ABORTRETRYIGNORE | MB_DEFBUTTON2, IDRETRY},
        {MB_RETRYCANCEL, IDRETRY},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(MessageBoxA(nullptr, "text", "Vornex 2 Error", c.type), c.answer) << c.type;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "Vornex 2 Error: text\n");
    }
}

TEST_F(MessageBoxTest, EmptyHookRemovesIt) {
    vxwin::SetMessageBoxHook([](HWND, const char*, const char*, UINT) { return IDCANCEL; });
    EXPECT_EQ(MessageBoxA(nullptr, "a", "b", MB_OKCANCEL), IDCANCEL);
    vxwin::SetMessageBoxHook(nullptr);
    testing::internal::CaptureStderr();
    EXPECT_EQ(MessageBoxA(nullptr, "a", "b", MB_OKCANCEL), IDOK);
    // The text is not needed, but the capture has to be ended, as only one may be open at a time.
    testing::internal::GetCapturedStderr();
}

}  // namespace

namespace {

// Qt takes the locale from the environment when it starts; numbers must still
// be read and written with '.'.
TEST(QtApplicationTest, NumbersStayInTheCLocale) {
    // Must be set before Qt starts to have any effect. This locale also writes '.', so it is the
    // name, "C" against "C.UTF-8", that shows whether the environment was applied.
    setenv("LC_ALL", "C.UTF-8", 1);
    EXPECT_FALSE(vxwin::HasDisplay());  // starts Qt when no test has yet
    const char* numeric = setlocale(LC_NUMERIC, nullptr);
    ASSERT_NE(numeric, nullptr);
    EXPECT_STREQ(numeric, "C");
}

}  // namespace
