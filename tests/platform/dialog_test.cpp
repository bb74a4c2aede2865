// The dialog manager: templates, controls, notifications and the scripted user.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/dialog/dialog.h"
#include "platform/dialog/dialog_scripted_user.h"
#include "platform/resources.h"

namespace {

// One message as the dialog procedure received it.
struct Received {
    UINT message;
    // The two halves of wParam: control id and notification code for WM_COMMAND, scroll code and
    // thumb position for WM_HSCROLL. lParam is not kept, so a test that needs it reads it in its
    // own handler.
    WORD low;
    WORD high;
};

// The handler of the running test, reached through TestProc because a dialog procedure is a plain
// function pointer and a capturing lambda cannot be one. While it is empty, every message is
// answered with FALSE.
std::function<INT_PTR(HWND, UINT, WPARAM, LPARAM)> g_proc;
// Cleared in SetUp but not by Run, so counts add up over several runs within one test.
std::vector<Received> g_received;

// Records the message before the handler sees it, so a message that the handler itself sets off is
// listed after the one that caused it.
INT_PTR TestProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    g_received.push_back({message, LOWORD(wParam), HIWORD(wParam)});
    return g_proc ? g_proc(hwnd, message, wParam, lParam) : FALSE;
}

// The order of the controls matters: WS_GROUP on 10 and 12 splits the radio buttons into the
// groups {10, 11} and {12, 13}. The comment and the #include ahead of the dialog are there for the
// parser to pass over.
const char* const kScript = R"(
// comment
#include <windows.h>
7 DIALOGEX 0, 0, 100, 80
STYLE DS_MODALFRAME | WS_POPUP | WS_CAPTION
CAPTION "Test ""quoted"""
FONT 8, "Sans", 400, 0, 0x1
BEGIN
    CONTROL "OK", IDOK, "BUTTON", BS_DEFPUSHBUTTON | WS_TABSTOP, 1, 2, 3, 4
    CONTROL "Cancel", IDCANCEL, "BUTTON", BS_PUSHBUTTON, 1, 2, 3, 4
    CONTROL "A", 10, "BUTTON", BS_AUTORADIOBUTTON | WS_GROUP, 1, 2, 3, 4
    CONTROL "B", 11, "BUTTON", BS_AUTORADIOBUTTON, 1, 2, 3, 4
    CONTROL "box", -1, "BUTTON", BS_GROUPBOX, 1, 2, 3, 4
    CONTROL "C", 12, "BUTTON", BS_AUTORADIOBUTTON | WS_GROUP, 1, 2, 3, 4
    CONTROL "D", 13, "BUTTON", BS_AUTORADIOBUTTON, 1, 2, 3, 4
    CONTROL "Check", 14, "BUTTON", BS_AUTOCHECKBOX, 1, 2, 3, 4
    CONTROL "", 20, "EDIT", ES_NUMBER | WS_BORDER, 1, 2, 3, 4
    CONTROL "", 21, "EDIT", WS_BORDER, 1, 2, 3, 4
    CONTROL "", 30, "COMBOBOX", CBS_DROPDOWN | CBS_SORT, 1, 2, 3, 4
    CONTROL "Slider1", 40, "msctls_trackbar32", TBS_HORZ, 1, 2, 3, 4
    CONTROL "hidden", 50, "BUTTON", BS_PUSHBUTTON | NOT WS_VISIBLE, 1, 2, 3, 4
END
)";

// A parse failure is reported here and an empty template returned, so callers never dereference an
// empty result.
DialogTemplate TestTemplate() {
    std::string error;
    auto parsed = ParseDialogTemplate(kScript, 7, &error);
    EXPECT_TRUE(parsed) << error;
    return parsed ? *parsed : DialogTemplate{};
}

class DialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_proc = nullptr;
        g_received.clear();
    }
    // The handler may hold references to locals of the test that has just ended, so it must not
    // stay installed.
    void TearDown() override { g_proc = nullptr; }

    // Runs the test dialog with a user playing `script`.
    INT_PTR Run(ScriptedDialogUser::Script script) {
        // Kept in a member so that a test can still ask for the dialogs and message boxes after
        // the run. Each run replaces it, so those records start afresh, unlike g_received.
        user_ = std::make_unique<ScriptedDialogUser>(std::move(script));
        ScopedDialogUser installed(user_.get());
        // 1234 is the init parameter, which arrives as the lParam of WM_INITDIALOG.
        return DialogBoxTemplateParam(TestTemplate(), nullptr, &TestProc, 1234);
    }

    // All three values must match exactly; a message without a wParam, such as WM_CLOSE, is
    // counted with 0 and 0.
    size_t Count(UINT message, WORD low, WORD high) const {
        size_t n = 0;
        for (const Received& r : g_received) {
            n += r.message == message && r.low == low && r.high == high ? 1 : 0;
        }
        return n;
    }

    std::unique_ptr<ScriptedDialogUser> user_;
};

TEST(DialogTemplateTest, ParsesHeaderAndControls) {
    const DialogTemplate d = TestTemplate();
    // A doubled quote inside a script string stands for one quote character.
    EXPECT_EQ(d.caption, "Test \"quoted\"");
    EXPECT_EQ(d.fontPoints, 8);
    EXPECT_EQ(d.fontName, "Sans");
    EXPECT_EQ(d.width, 100);
    ASSERT_EQ(d.controls.size(), 13u);
    EXPECT_EQ(d.controls[0].id, IDOK);
    // The script line names neither WS_CHILD nor WS_VISIBLE; the parser adds both to a control's
    // style by default.
    EXPECT_EQ(d.controls[0].style, WS_CHILD | WS_VISIBLE | BS_DEFPUSHBUTTON | WS_TABSTOP);
    // Index 4 is the group box. Ids are compared as signed numbers, so -1 stays -1 and does not
    // turn into 65535.
    EXPECT_EQ(d.controls[4].id, -1);
    EXPECT_EQ(d.controls[12].style, WS_CHILD | BS_PUSHBUTTON);  // NOT takes the default away
}

TEST(DialogTemplateTest, RefusesWhatItCannotRead) {
    // The last three cases carry an unknown style name, a caption whose quote never closes and a
    // width too large for 32 bits.
    const struct {
        const char* script;
        uint32_t id;
    } cases[] = {
        {kScript, 8},                                                          // no such dialog
        {"7 DIALOGEX 0, 0, 1, 1\nBEGIN\nCONTROL \"x\", 1, \"BUTTON\", 0", 7},  // cut short
        {"7 DIALOGEX 0, 0, 1, 1\nBEGIN\nCONTROL \"x\", 1, \"BUTTON\", WS_NOPE, 0,0,0,0\nEND", 7},
        {"7 DIALOGEX 0, 0, 1, 1\nCAPTION \"open", 7},
        {"7 DIALOGEX 0, 0, 99999999999, 1\nBEGIN\nEND", 7},
    };
    // A refusal has two parts, an empty result and a message that tells why, and each case must
    // show both.
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(ParseDialogTemplate(c.script, c.id, &error)) << c.script;
        EXPECT_FALSE(error.empty()) << c.script;
    }
}

// The dialog resource is stored as script text, so it goes through the same parser as kScript. The
// whole layout is then pinned, control by control.
TEST(DialogResourceTest, Template206IsInTheModule) {
    HRSRC found = FindResourceA(GetModuleInstance(), MAKEINTRESOURCEA(206), RT_DIALOG);
    ASSERT_NE(found, nullptr);
    const auto* text = static_cast<const char*>(LockResource(LoadResource(nullptr, found)));
    ASSERT_NE(text, nullptr);
    std::string error;
    // The length comes from the resource size, so the text needs no terminating zero.
    const auto d =
        ParseDialogTemplate(std::string_view(text, SizeofResource(nullptr, found)), 206, &error);
    ASSERT_TRUE(d) << error;
    EXPECT_EQ(d->caption, "TIFF Export Settings");
    EXPECT_EQ(d->style, DS_SETFONT | DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU);
    EXPECT_EQ(d->fontName, "Microsoft Sans Serif");
    EXPECT_EQ(d->fontPoints, 8);
    EXPECT_EQ(d->width, 244);
    EXPECT_EQ(d->height, 238);

    // The style bits a control gets without asking for them, as in the parser test above.
    constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
    constexpr DWORD kButton = kChild | BS_MULTILINE;
    // Each row gives id, class, style, x, y, width, height and text. Rows follow the template's
    // order, since a radio group runs from one WS_GROUP control to the next.
    const DialogControlTemplate expected[] = {
        {1, "BUTTON", kButton | BS_DEFPUSHBUTTON | WS_TABSTOP, 187, 7, 50, 14, "OK"},
        {2, "BUTTON", kButton | BS_PUSHBUTTON | WS_TABSTOP, 187, 27, 50, 14, "Cancel"},
        {-1, "BUTTON", kButton | BS_GROUPBOX, 7, 7, 138, 92, "Compression"},
        {202, "BUTTON", kButton | BS_AUTORADIOBUTTON | WS_GROUP, 13, 19, 37, 10, "NONE"},
        {203, "BUTTON", kButton | BS_AUTORADIOBUTTON, 13, 29, 32, 10, "LZW"},
        {204, "BUTTON", kButton | BS_AUTORADIOBUTTON, 13, 39, 27, 10, "ZIP"},
        {205, "BUTTON", kButton | BS_AUTORADIOBUTTON, 13, 49, 34, 10, "JPEG"},
        {-1, "STATIC", kChild | SS_LEFT | WS_GROUP, 16, 65, 26, 8, "Quality:"},
        {206, "EDIT", kChild | ES_NUMBER | ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 46, 64, 30, 12,
         ""},
        {207, "msctls_trackbar32", kChild | TBS_HORZ | TBS_BOTH | TBS_NOTICKS | WS_TABSTOP, 9, 76,
         134, 15, "Slider1"},
        {-1, "BUTTON", kButton | BS_GROUPBOX, 7, 109, 137, 38, "Pixel Order"},
        {208, "BUTTON", kButton | BS_AUTORADIOBUTTON | WS_GROUP, 13, 120, 51, 10, "Interleaved"},
        {209, "BUTTON", kButton | BS_AUTORADIOBUTTON, 13, 131, 55, 10, "Per Channel"},
        {-1, "BUTTON", kButton | BS_GROUPBOX, 7, 156, 138, 37, "Byte Order"},
        {210, "BUTTON", kButton | BS_AUTORADIOBUTTON | WS_GROUP, 14, 167, 62, 10, "IBM PC"},
        {211, "BUTTON", kButton | BS_AUTORADIOBUTTON, 14, 178, 90, 10, "Macintosh"},
        {212, "BUTTON", kButton | BS_AUTOCHECKBOX | WS_TABSTOP, 7, 199, 138, 10,
         "Save Transparency"},
        {-1, "STATIC", kChild | SS_LEFT | WS_GROUP, 7, 212, 38, 8, "Resolution:"},
        {201, "COMBOBOX", kChild | CBS_DROPDOWN | CBS_SORT | WS_VSCROLL | WS_TABSTOP, 49, 211, 48,
         30, ""},
    };
    // Stops the test on a different count, because the loop below indexes both lists by the same
    // number.
    ASSERT_EQ(d->controls.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        const auto& got = d->controls[i];
        const auto& want = expected[i];
        // Several controls share the id -1, so a failure is labelled with the control's text
        // instead.
        SCOPED_TRACE(want.text);
        EXPECT_EQ(got.id, want.id);
        EXPECT_EQ(got.className, want.className);
        EXPECT_EQ(got.style, want.style);
        EXPECT_EQ((std::vector{got.x, got.y, got.width, got.height}),
                  (std::vector{want.x, want.y, want.width, want.height}));
        EXPECT_EQ(got.text, want.text);
    }
}

// The template is valid, so the missing user is the reason for the failure: -1 from the dialog
// box, 0 from the message box, and no message to the procedure, not even WM_INITDIALOG.
TEST_F(DialogTest, WithoutAUserTheDialogCannotBeShown) {
    ASSERT_EQ(GetDialogUser(), nullptr);
    EXPECT_EQ(DialogBoxTemplateParam(TestTemplate(), nullptr, &TestProc, 0), -1);
    EXPECT_TRUE(g_received.empty());
    EXPECT_EQ(MessageBoxA(nullptr, "text", "caption", MB_OK), 0);
}

TEST_F(DialogTest, RunsUntilEndDialogAndAnswersItsValue) {
    LPARAM initParam = 0;
    HWND seen = nullptr;
    g_proc = [&](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) -> INT_PTR {
        if (message == WM_INITDIALOG) {
            initParam = lParam;
            seen = hwnd;
            // The dialog is already the active window while it handles WM_INITDIALOG.
            EXPECT_EQ(GetActiveWindow(), hwnd);
            return TRUE;
        }
        if (message == WM_COMMAND && LOWORD(wParam) == IDOK) {
            // EndDialog returns to the handler, which runs on; the dialog only leaves its loop
            // afterwards. That is why a second call is possible at all, and the result must still
            // be 77.
            EndDialog(hwnd, 77);
            EndDialog(hwnd, 78);  // the first end counts
            return TRUE;
        }
        return FALSE;
    };
    EXPECT_EQ(Run([](DialogSession& d) {
                  EXPECT_EQ(d.Caption(), "Test \"quoted\"");
                  EXPECT_TRUE(d.Click(IDOK));
                  EXPECT_TRUE(d.Ended());
                  EXPECT_FALSE(d.Click(IDOK));  // nothing reaches an ended dialog
              }),
              77);
    EXPECT_EQ(initParam, 1234);
    // The second click in the script was refused, so the procedure must have seen just one.
    EXPECT_EQ(Count(WM_COMMAND, IDOK, BN_CLICKED), 1u);
    EXPECT_FALSE(IsWindow(seen));  // gone once the run is over
    EXPECT_EQ(GetActiveWindow(), nullptr);
    // The handle outlives its window here; a message sent to it is answered with 0 and reaches no
    // procedure.
    EXPECT_EQ(SendMessageW(seen, WM_CLOSE, 0, 0), 0);
}

// A script that returns with the dialog still open leads to WM_CLOSE. The handler answers that
// with FALSE, and the dialog manager then sends the IDCANCEL command, on which the handler ends
// the dialog.
TEST_F(DialogTest, AUserWhoWalksAwayClosesTheDialogAsCancel) {
    g_proc = [](HWND hwnd, UINT message, WPARAM wParam, LPARAM) -> INT_PTR {
        if (message == WM_COMMAND && LOWORD(wParam) == IDCANCEL) {
            EndDialog(hwnd, IDCANCEL);
            return TRUE;
        }
        return FALSE;
    };
    EXPECT_EQ(Run([](DialogSession&) {}), IDCANCEL);
    // This and the next check must come before the second run, which would add another WM_CLOSE to
    // g_received and replace user_.
    EXPECT_EQ(Count(WM_CLOSE, 0, 0), 1u);
    EXPECT_EQ(user_->DialogsShown(), 1);

    g_proc = nullptr;  // a dialog that refuses to close was never run to an end
    EXPECT_EQ(Run([](DialogSession&) {}), -1);
}

TEST_F(DialogTest, ButtonsCheckWithinTheirGroupOnly) {
    // No handler is installed, so the auto buttons change their state without any help from the
    // program. Clicking 13 clears 12 but leaves 10 alone, and clicking 11 clears 10 but leaves 13
    // alone.
    Run([&](DialogSession& d) {
        EXPECT_TRUE(d.Click(10));
        EXPECT_TRUE(d.Click(12));
        EXPECT_TRUE(d.IsChecked(10));  // another group
        EXPECT_TRUE(d.Click(13));
        EXPECT_FALSE(d.IsChecked(12));
        EXPECT_TRUE(d.Click(11));
        EXPECT_FALSE(d.IsChecked(10));
        EXPECT_TRUE(d.IsChecked(13));
        EXPECT_TRUE(d.Click(14));
        EXPECT_TRUE(d.IsChecked(14));
        EXPECT_TRUE(d.Click(14));
        EXPECT_FALSE(d.IsChecked(14));
        EXPECT_FALSE(d.Click(-1));  // group box
        EXPECT_FALSE(d.Click(50));  // hidden
        EXPECT_FALSE(d.Click(99));  // missing
        EXPECT_FALSE(d.Click(20));  // not a button
    });
    // A radio button cleared by its neighbour sends no click of its own, while a check box reports
    // both switching on and switching off.
    EXPECT_EQ(Count(WM_COMMAND, 11, BN_CLICKED), 1u);
    EXPECT_EQ(Count(WM_COMMAND, 14, BN_CLICKED), 2u);
}

TEST_F(DialogTest, DisabledControlsIgnoreTheUser) {
    g_proc = [](HWND hwnd, UINT message, WPARAM, LPARAM) -> INT_PTR {
        if (message == WM_INITDIALOG) {
            // EnableWindow returns whether the window was disabled before the call, not whether
            // the call worked, hence FALSE the first time and TRUE the second.
            EXPECT_FALSE(EnableWindow(GetDlgItem(hwnd, 20), FALSE));
            EXPECT_TRUE(EnableWindow(GetDlgItem(hwnd, 20), FALSE));  // was already disabled
            EnableWindow(GetDlgItem(hwnd, 40), FALSE);
            EnableWindow(GetDlgItem(hwnd, 10), FALSE);
        }
        return FALSE;
    };
    Run([](DialogSession& d) {
        EXPECT_FALSE(d.IsEnabled(20));
        EXPECT_FALSE(d.Type(20, "5"));
        EXPECT_EQ(d.Text(20), "");
        EXPECT_FALSE(d.DragSlider(40, 3));
        EXPECT_FALSE(d.Click(10));
        EXPECT_FALSE(d.IsChecked(10));
        EXPECT_TRUE(d.IsEnabled(21));
    });
    // Refused typing must leave no trace: the text stays empty and no change is notified.
    EXPECT_EQ(Count(WM_COMMAND, 20, EN_CHANGE), 0u);
}

TEST_F(DialogTest, EditsNotifyEveryChange) {
    g_proc = [](HWND hwnd, UINT message, WPARAM, LPARAM) -> INT_PTR {
        if (message == WM_INITDIALOG) {
            SetDlgItemTextA(hwnd, 20, "-12");  // the program may set any text
            SetDlgItemTextA(hwnd, 30, "x");    // a combo box's edit field does not notify
        }
        return FALSE;
    };
    Run([](DialogSession& d) {
        EXPECT_EQ(d.Text(20), "-12");
        // Typing replaces the old text, so "-12" is gone, and goes in character by character. One
        // refused character makes the answer false, but the rest are still entered.
        EXPECT_FALSE(d.Type(20, "7a5"));  // the letter is refused, the digits go in
        EXPECT_EQ(d.Text(20), "75");
        EXPECT_TRUE(d.Type(21, "7a"));
        EXPECT_EQ(d.Text(21), "7a");
        // After typing, the selection is empty and sits behind the last character, here position 2
        // of "7a".
        EXPECT_EQ(d.EditSelection(21), std::pair(2, 2));
        EXPECT_TRUE(d.Type(21, ""));
        EXPECT_EQ(d.Text(21), "");
        EXPECT_TRUE(d.Type(30, "150dpi"));
        EXPECT_EQ(d.Text(30), "150dpi");
    });
    EXPECT_EQ(Count(WM_COMMAND, 20, EN_CHANGE), 3u);  // set once, typed twice
    // One for "7", one for "7a" and one for clearing the field, which counts as a single change.
    EXPECT_EQ(Count(WM_COMMAND, 21, EN_CHANGE), 3u);
    // One for each of the six characters of "150dpi"; the "x" set by the program adds none.
    EXPECT_EQ(Count(WM_COMMAND, 30, CBN_EDITCHANGE), 6u);
}

TEST_F(DialogTest, DlgItemIntReadsWholeNumbersOnly) {
    // Blanks around the number are accepted, but trailing letters are not. The limits depend on
    // the sign flag: 2147483648 is one too many for a signed read, 4294967296 for an unsigned one,
    // and a minus sign fails when unsigned. A failed read gives 0 and FALSE.
    const struct {
        const char* text;
        BOOL isSigned;
        BOOL translated;
        UINT value;
    } cases[] = {
        {"25", TRUE, TRUE, 25},
        {"  -3 ", TRUE, TRUE, static_cast<UINT>(-3)},
        {"-3", FALSE, FALSE, 0},
        {"", TRUE, FALSE, 0},
        {"12a", TRUE, FALSE, 0},
        {"2147483648", TRUE, FALSE, 0},
        {"4294967295", FALSE, TRUE, 4294967295u},
        {"4294967296", FALSE, FALSE, 0},
    };
    g_proc = [&](HWND hwnd, UINT message, WPARAM, LPARAM) -> INT_PTR {
        if (message == WM_INITDIALOG) {
            for (const auto& c : cases) {
                SetDlgItemTextA(hwnd, 21, c.text);
                // Neither TRUE nor FALSE, so a call that forgets to write the flag is noticed.
                BOOL translated = 2;
                EXPECT_EQ(GetDlgItemInt(hwnd, 21, &translated, c.isSigned), c.value) << c.text;
                EXPECT_EQ(translated, c.translated) << c.text;
            }
            // The value travels as an unsigned number, and the last argument makes it come out as
            // "-7" instead of 4294967289.
            SetDlgItemInt(hwnd, 21, static_cast<UINT>(-7), TRUE);
            char text[8];
            EXPECT_EQ(GetDlgItemTextA(hwnd, 21, text, sizeof text), 2u);
            EXPECT_STREQ(text, "-7");
            // The size includes the terminating zero, so two bytes leave room for one character.
            // The returned count leaves the zero out.
            EXPECT_EQ(GetDlgItemTextA(hwnd, 21, text, 2), 1u);  // cut to the buffer
            EXPECT_STREQ(text, "-");
        }
        return FALSE;
    };
    // All the checks run inside WM_INITDIALOG, so the user needs no script. Nothing ends the
    // dialog, and the result of the run is of no interest.
    Run(nullptr);
}

TEST_F(DialogTest, ComboBoxSortsSelectsAndMarksItsEditField) {
    g_proc = [](HWND hwnd, UINT message, WPARAM, LPARAM) -> INT_PTR {
        if (message == WM_INITDIALOG) {
            // CBS_SORT orders the items as text, not as numbers: 100, 150, 50, 75, 96. That is why
            // "96" is found at index 4 and index 0 holds "100", although "50" was added first.
            for (const char16_t* item : {u"50", u"75", u"96", u"100", u"150"}) {
                SendDlgItemMessageW(hwnd, 30, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item));
            }
            EXPECT_EQ(SendDlgItemMessageW(hwnd, 30, CB_GETCOUNT, 0, 0), 5);
            // A start index of -1 searches the list from its first item.
            EXPECT_EQ(SendDlgItemMessageW(hwnd, 30, CB_SELECTSTRING, static_cast<WPARAM>(-1),
                                          reinterpret_cast<LPARAM>(u"96")),
                      4);
            EXPECT_EQ(SendDlgItemMessageW(hwnd, 30, CB_SELECTSTRING, static_cast<WPARAM>(-1),
                                          reinterpret_cast<LPARAM>(u"97")),
                      CB_ERR);
            // The failed search for "97" must leave the earlier selection in place.
            EXPECT_EQ(SendDlgItemMessageW(hwnd, 30, CB_GETCURSEL, 0, 0), 4);
            char16_t entry[8] = {};
            EXPECT_EQ(SendDlgItemMessageW(hwnd, 30, CB_GETLBTEXTLEN, 0, 0), 3);
            EXPECT_EQ(
                SendDlgItemMessageW(hwnd, 30, CB_GETLBTEXT, 0, reinterpret_cast<LPARAM>(entry)), 3);
            EXPECT_EQ(std::u16string(entry), u"100");
            char text[8] = {};
            EXPECT_EQ(GetDlgItemTextA(hwnd, 30, text, sizeof text), 2u);
            EXPECT_STREQ(text, "96");
        }
        return FALSE;
    };
    Run([](DialogSession& d) {
        EXPECT_EQ(d.Items(30), (std::vector<std::string>{"100", "150", "50", "75", "96"}));
        EXPECT_EQ(d.Text(30), "96");
        EXPECT_TRUE(d.Choose(30, "150"));
        EXPECT_EQ(d.Text(30), "150");
        EXPECT_FALSE(d.Choose(30, "151"));
        EXPECT_TRUE(d.Type(30, "150dpi"));
    });
    // Only the user's successful choice notifies. The program's own CB_SELECTSTRING, the refused
    // "151" and the typing do not count.
    EXPECT_EQ(Count(WM_COMMAND, 30, CBN_SELCHANGE), 1u);

    // Edit selections are clamped to the text and ordered.
    const struct {
        // "150dpi" has six characters, so {6, 7} is cut to {6, 6}. An end before the start is
        // swapped, {5, 2} to {2, 5}, and an end of -1 means the end of the text, {1, -1} to {1,
        // 6}.
        int32_t start, end;
        std::pair<int32_t, int32_t> selection;
    } cases[] = {{3, 4, {3, 4}}, {6, 7, {6, 6}}, {0, 1, {0, 1}}, {5, 2, {2, 5}}, {1, -1, {1, 6}}};
    for (const auto& c : cases) {
        g_proc = [&](HWND hwnd, UINT message, WPARAM, LPARAM) -> INT_PTR {
            if (message == WM_INITDIALOG) {
                SetDlgItemTextA(hwnd, 30, "150dpi");
                // MAKELPARAM keeps 16 bits of each end, so -1 arrives as 0xFFFF and has to be read
                // as a signed word.
                SendDlgItemMessageW(
                    hwnd, 30, CB_SETEDITSEL, 0,
                    MAKELPARAM(static_cast<uint32_t>(c.start), static_cast<uint32_t>(c.end)));
            }
            return FALSE;
        };
        Run([&](DialogSession& d) { EXPECT_EQ(d.EditSelection(30), c.selection) << c.start; });
    }
}

// W messages carry UTF-16 both ways, as on Windows; the A calls convert through the ANSI page.
TEST_F(DialogTest, WideMessagesCarryUtf16Text) {
    g_proc = [](HWND hwnd, UINT message, WPARAM, LPARAM) -> INT_PTR {
        if (message == WM_INITDIALOG) {
            EXPECT_EQ(SendDlgItemMessageW(hwnd, 21, WM_SETTEXT, 0,
                                          reinterpret_cast<LPARAM>(u"caf\u00e9 \u20ac")),
                      TRUE);
            char narrow[16] = {};
            // Six characters become six bytes, since the ANSI page has a single byte for each:
            // 0xE9 for the accented e and 0x80 for the euro sign.
            EXPECT_EQ(GetDlgItemTextA(hwnd, 21, narrow, sizeof narrow), 6u);
            EXPECT_STREQ(narrow, "caf\xe9 \x80");
            EXPECT_EQ(GetDlgItemTextA(hwnd, 21, narrow, 4), 3u);
            EXPECT_STREQ(narrow, "caf");

            SetDlgItemTextA(hwnd, 21, "\xe9t\xe9");
            char16_t wide[16] = {};
            // Lengths of W messages count UTF-16 units without the terminating zero, so the three
            // ANSI bytes set above give 3.
            EXPECT_EQ(SendDlgItemMessageW(hwnd, 21, WM_GETTEXTLENGTH, 0, 0), 3);
            EXPECT_EQ(SendDlgItemMessageW(hwnd, 21, WM_GETTEXT, 16, reinterpret_cast<LPARAM>(wide)),
                      3);
            EXPECT_EQ(std::u16string(wide), u"\u00e9t\u00e9");
            EXPECT_EQ(GetDlgItemTextW(hwnd, 21, wide, 3), 2u);  // cut to the buffer
            EXPECT_EQ(std::u16string(wide), u"\u00e9t");

            // A narrow text sent as a W argument is read as UTF-16 units, as Windows reads it.
            alignas(char16_t) static const char narrowText[] = "96\0";
            // The item is present as proper UTF-16, so the search below can only miss because of
            // how its argument is read.
            SendDlgItemMessageW(hwnd, 30, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"96"));
            // The four bytes of narrowText, '9', '6' and two zeros, form one UTF-16 unit, 0x3639
            // on a little-endian machine, and a terminator. That is a different one-character
            // string, so the exact search finds nothing.
            EXPECT_EQ(SendDlgItemMessageW(hwnd, 30, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                          reinterpret_cast<LPARAM>(narrowText)),
                      CB_ERR);

            char title[32] = {};
            GetWindowTextA(hwnd, title, sizeof title);
            // Before the program sets a title, the window already has one.
            EXPECT_STRNE(title, "");
            SetWindowTextW(hwnd, u"T\u00edtulo");
            EXPECT_EQ(GetWindowTextA(hwnd, title, sizeof title), 6);
            EXPECT_STREQ(title, "T\xedtulo");
        }
        return FALSE;
    };
    Run(nullptr);
}

TEST_F(DialogTest, TrackbarKeepsItsThumbInRange) {
    g_proc = [](HWND hwnd, UINT message, WPARAM, LPARAM) -> INT_PTR {
        if (message == WM_INITDIALOG) {
            // Set before the range on purpose: lowering the maximum to 10 afterwards must pull the
            // thumb from 50 back to 10.
            SendDlgItemMessageW(hwnd, 40, TBM_SETPOS, TRUE, 50);
            SendDlgItemMessageW(hwnd, 40, TBM_SETRANGEMIN, TRUE, 1);
            SendDlgItemMessageW(hwnd, 40, TBM_SETRANGEMAX, TRUE, 10);
            EXPECT_EQ(SendDlgItemMessageW(hwnd, 40, TBM_GETPOS, 0, 0), 10);
            SendDlgItemMessageW(hwnd, 40, TBM_SETPOS, TRUE, 25);
            EXPECT_EQ(SendDlgItemMessageW(hwnd, 40, TBM_GETPOS, 0, 0), 10);
            // Positions are clamped at both ends: 25 became 10 above, and -4 becomes the minimum,
            // 1.
            SendDlgItemMessageW(hwnd, 40, TBM_SETPOS, TRUE, -4);
            EXPECT_EQ(SendDlgItemMessageW(hwnd, 40, TBM_GETPOS, 0, 0), 1);
        }
        return FALSE;
    };
    UINT_PTR releasedFrom = 0;
    UINT releasedCode = 0;
    // Copied before g_proc is replaced, since the new handler passes messages on to it. Calling
    // g_proc there would call the new handler itself without end.
    auto inner = g_proc;
    g_proc = [&](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) -> INT_PTR {
        if (message == WM_NOTIFY) {
            // For WM_NOTIFY, lParam points to the sender's header. The fields are copied out
            // because the pointer is only good while the message is being handled.
            const auto* header = reinterpret_cast<const NMHDR*>(lParam);
            releasedFrom = header->idFrom;
            releasedCode = header->code;
        }
        return inner(hwnd, message, wParam, lParam);
    };
    Run([](DialogSession& d) {
        EXPECT_TRUE(d.DragSlider(40, 4));
        EXPECT_EQ(d.SliderPosition(40), 4);
        EXPECT_TRUE(d.DragSlider(40, 40));
        EXPECT_EQ(d.SliderPosition(40), 10);
        EXPECT_TRUE(d.ReleaseSlider(40));
        EXPECT_FALSE(d.DragSlider(20, 1));  // not a trackbar
    });
    EXPECT_EQ(Count(WM_HSCROLL, TB_THUMBTRACK, 4), 1u);
    // The notification carries the clamped position, so dragging to 40 is reported as 10.
    EXPECT_EQ(Count(WM_HSCROLL, TB_THUMBTRACK, 10), 1u);
    EXPECT_EQ(releasedFrom, 40u);
    EXPECT_EQ(releasedCode, NM_RELEASEDCAPTURE);
}

TEST_F(DialogTest, MessageBoxesGoToTheUser) {
    g_proc = [](HWND hwnd, UINT message, WPARAM wParam, LPARAM) -> INT_PTR {
        if (message == WM_COMMAND && LOWORD(wParam) == IDOK) {
            // The scripted user answers an MB_OK box with IDOK at once, without any step for it in
            // the script.
            EXPECT_EQ(MessageBoxA(nullptr, "Wrong", "Error", MB_OK), IDOK);
            // Setting a message result and returning TRUE only answers the message. Without
            // EndDialog the dialog stays open, as the script checks after its click.
            SetWindowLongPtrW(hwnd, DWLP_MSGRESULT, -1);
            return TRUE;
        }
        return FALSE;
    };
    Run([](DialogSession& d) {
        EXPECT_TRUE(d.Click(IDOK));
        EXPECT_FALSE(d.Ended());
    });
    // Stops here if no box was recorded, as the next lines index the first entry.
    ASSERT_EQ(user_->MessageBoxes().size(), 1u);
    EXPECT_EQ(user_->MessageBoxes()[0].text, "Wrong");
    EXPECT_EQ(user_->MessageBoxes()[0].caption, "Error");
    EXPECT_EQ(user_->MessageBoxes()[0].type, MB_OK);
}

TEST_F(DialogTest, LogsWhatTheProgramSendsToControls) {
    g_proc = [](HWND hwnd, UINT message, WPARAM, LPARAM) -> INT_PTR {
        if (message == WM_COMMAND) {
            SendDlgItemMessageW(hwnd, 40, TBM_SETPOS, TRUE, 3);
        }
        return FALSE;
    };
    Run([](DialogSession& d) {
        // Drops what was logged before, so the single entry below can only come from the click.
        d.ClearMessages();
        // The click makes the handler send TBM_SETPOS to control 40. The log holds that message
        // but not the click, which came from the user and not the program.
        d.Click(14);
        // Read before the script returns, because closing the dialog sends another WM_COMMAND and
        // the handler would set the slider again.
        const auto log = d.Messages();
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0].controlId, 40);
        EXPECT_EQ(log[0].message, TBM_SETPOS);
        EXPECT_EQ(log[0].lParam, 3);
    });
}

}  // namespace
