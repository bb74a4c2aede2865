// The export settings dialog and the configuration text, driven through a scripted user.
#include <gtest/gtest.h>
#include <locale.h>
#include <stdlib.h>

#include "support/sanitizers.h"
#if RG_ADDRESS_SANITIZER
#include <sanitizer/lsan_interface.h>
#endif

#include <cmath>
#include <filesystem>
#include <memory>
#include <new>
#include <string>

#include "platform/codepage.h"
#include "platform/dialog/dialog_scripted_user.h"
#include "platform/win32.h"
#include "qnd/resolution.h"
#include "shell/export_dlg.h"
#include "shell/export_options.h"

namespace {

// Differs from the default 96 and from every resolution typed or chosen below, so a g_HorzDpi that
// still holds it was not written.
constexpr double kEarlierDpi = 33.0;

// Takes the resolution as text, because the configuration carries the characters of the number and
// not a reformatted value: a typed "72.5" has to appear as "72,5".
std::string ConfigurationFor(const std::string& dpi) {
    return "<QPFilterConfig>\t<Options thumbnail=\"true\" thumbtype=\"jpeg\"/>\t<Rasterise dpi=\"" +
           dpi + "\"/></QPFilterConfig>";
}

// Takes the length from the BSTR itself and not from a terminator, so a zero inside the text would
// show up in a comparison. The cast keeps one byte of each unit, which suits the ASCII
// configuration text.
std::string Narrow(BSTR text) {
    std::string out;
    for (UINT i = 0; i < SysStringLen(text); ++i) {
        out += static_cast<char>(text[i]);
    }
    return out;
}

// g_HorzDpi is a global that outlives a test, so it gets a known value before each one and 96
// afterwards. Without that, a test that accepts a resolution would change what the next one starts
// from.
class ExportOptionsTest : public ::testing::Test {
protected:
    void SetUp() override { g_HorzDpi = kEarlierDpi; }
    void TearDown() override { g_HorzDpi = 96.0; }

    // Runs GetExportOptionsText with a user playing `script`. text_ is the answer, or
    // "untouched" when the out value was left alone.
    HRESULT Run(ScriptedDialogUser::Script script) {
        user_ = std::make_unique<ScriptedDialogUser>(std::move(script));
        // Installed for the length of this call. The object itself stays in user_, so that a test
        // can ask for its message boxes after the dialog is gone.
        ScopedDialogUser installed(user_.get());
        OLECHAR marker[] = u"untouched";
        // The marker is an array on the stack and not a BSTR. Comparing pointers tells whether the
        // callee stored anything, and it also keeps SysFreeString away from memory that was not
        // allocated as a BSTR.
        BSTR out = marker;
        const HRESULT hr = GetExportOptionsText(&out);
        text_ = "untouched";
        if (out != marker) {
            text_ = Narrow(out);
            SysFreeString(out);
        }
        return hr;
    }

    // Runs the dialog itself, to look at what it kept.
    INT_PTR RunDialog(CExportDlg& dialog, ScriptedDialogUser::Script script) {
        // The caller owns the dialog, so its members can be read after DoModal returns, and also
        // from inside the script if that captures the dialog.
        user_ = std::make_unique<ScriptedDialogUser>(std::move(script));
        ScopedDialogUser installed(user_.get());
        return dialog.DoModal(nullptr, 0);
    }

    // Replaced by every Run and RunDialog, so the recorded message boxes start from none again;
    // the loops below rely on that when they expect exactly one per case.
    std::unique_ptr<ScriptedDialogUser> user_;
    std::string text_;
};

TEST_F(ExportOptionsTest, OpensWithItsDefaults) {
    EXPECT_EQ(Run([](DialogSession& d) {
                  EXPECT_EQ(d.Caption(), "TIFF Export Settings");
                  for (const int32_t checked : {202, 208, 210}) {
                      EXPECT_TRUE(d.IsChecked(checked)) << checked;
                  }
                  for (const int32_t unchecked : {203, 204, 205, 209, 211, 212}) {
                      EXPECT_FALSE(d.IsChecked(unchecked)) << unchecked;
                  }
                  // The quality controls start disabled because JPEG is not the compression chosen
                  // at first, yet they already show their value of 9.
                  EXPECT_FALSE(d.IsEnabled(IDC_QUALITY_EDIT));
                  EXPECT_FALSE(d.IsEnabled(IDC_QUALITY_SLIDER));
                  EXPECT_EQ(d.Text(IDC_QUALITY_EDIT), "9");
                  EXPECT_EQ(d.SliderPosition(IDC_QUALITY_SLIDER), 9);
                  // The list is ordered as text and not by value, which puts "100" first and "50"
                  // after "300".
                  EXPECT_EQ(d.Items(IDC_RESOLUTION),
                            (std::vector<std::string>{"100", "150", "200", "250", "300", "50", "75",
                                                      "96"}));
                  EXPECT_EQ(d.Text(IDC_RESOLUTION), "96");
                  d.Click(IDCANCEL);
              }),
              S_FALSE);
}

TEST_F(ExportOptionsTest, AcceptedResolutionsMakeTheConfiguration) {
    // The typed text is kept and its point becomes a comma, while g_HorzDpi receives the number:
    // "1.5e2" gives "1,5e2" and 150. The limits 12 and 8192 are themselves accepted; 11.99 and
    // 8192.5 are refused in the next test.
    const struct {
        const char* typed;  // null: OK at once; "=N": N chosen from the list
        const char* dpi;
        double horzDpi;
    } cases[] = {
        {nullptr, "96", 96.0}, {"72.5", "72,5", 72.5},   {"=150", "150", 150.0},
        {"12", "12", 12.0},    {"8192", "8192", 8192.0}, {"1.5e2", "1,5e2", 150.0},
    };
    for (const auto& c : cases) {
        const std::string typed = c.typed != nullptr ? c.typed : "(OK at once)";
        SCOPED_TRACE(typed);
        // The case before was accepted and changed the global, so it is set back; otherwise a case
        // that wrote nothing could pass on an old value.
        g_HorzDpi = kEarlierDpi;
        EXPECT_EQ(Run([&](DialogSession& d) {
                      if (c.typed != nullptr && c.typed[0] == '=') {
                          EXPECT_TRUE(d.Choose(IDC_RESOLUTION, c.typed + 1));
                      } else if (c.typed != nullptr) {
                          EXPECT_TRUE(d.Type(IDC_RESOLUTION, c.typed));
                      }
                      EXPECT_TRUE(d.Click(IDOK));
                      EXPECT_TRUE(d.Ended());
                  }),
                  S_OK);
        EXPECT_EQ(text_, ConfigurationFor(c.dpi));
        EXPECT_DOUBLE_EQ(g_HorzDpi, c.horzDpi);
        EXPECT_TRUE(user_->MessageBoxes().empty());
    }
}

TEST_F(ExportOptionsTest, RefusedResolutionsKeepTheDialogOpen) {
    // In "150dpi" reading stops at index 3, and the selection {3, 4} covers the "d". "11" is read
    // to its end and fails on its range, so the selection is an empty one at 2. A trailing blank
    // counts as a character that stopped the number: "96 " selects {2, 3}.
    const struct {
        const char* typed;
        std::pair<int32_t, int32_t> selection;  // the character where the number stopped
    } cases[] = {
        {"11", {2, 2}},    {"9000", {4, 4}},   {"150dpi", {3, 4}}, {"", {0, 0}},
        {"11.99", {5, 5}}, {"8192.5", {6, 6}}, {"nan", {3, 3}},    {"96 ", {2, 3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("'") + c.typed + "'");
        EXPECT_EQ(Run([&](DialogSession& d) {
                      EXPECT_TRUE(d.Type(IDC_RESOLUTION, c.typed));
                      EXPECT_TRUE(d.Click(IDOK));
                      // The refusal must leave the dialog running with the typed text intact for
                      // correction. It is the Cancel below that ends it, which is why the result
                      // is S_FALSE.
                      EXPECT_FALSE(d.Ended());
                      EXPECT_EQ(d.EditSelection(IDC_RESOLUTION), c.selection);
                      EXPECT_EQ(d.Text(IDC_RESOLUTION), c.typed);
                      EXPECT_TRUE(d.Click(IDCANCEL));
                  }),
                  S_FALSE);
        // Fatal if it fails, because the next lines index the first message box.
        ASSERT_EQ(user_->MessageBoxes().size(), 1u);
        EXPECT_EQ(user_->MessageBoxes()[0].text, "Wrong DPI Value");
        EXPECT_EQ(user_->MessageBoxes()[0].caption, "Error");
        EXPECT_EQ(user_->MessageBoxes()[0].type, MB_OK);
        EXPECT_EQ(text_, "untouched");
        EXPECT_EQ(g_HorzDpi, kEarlierDpi);
    }
}

TEST_F(ExportOptionsTest, ACorrectedResolutionIsAccepted) {
    EXPECT_EQ(Run([](DialogSession& d) {
                  d.Type(IDC_RESOLUTION, "150dpi");
                  d.Click(IDOK);
                  d.Type(IDC_RESOLUTION, "150");
                  d.Click(IDOK);
              }),
              S_OK);
    EXPECT_EQ(text_, ConfigurationFor("150"));
    // The one box belongs to the first OK. The second OK must be accepted without a message, and
    // the configuration must come from the corrected text.
    EXPECT_EQ(user_->MessageBoxes().size(), 1u);
}

TEST_F(ExportOptionsTest, CancelOrNoDialogLeavesEverythingAlone) {
    EXPECT_EQ(Run([](DialogSession& d) {
                  d.Type(IDC_RESOLUTION, "200");
                  d.Click(IDCANCEL);
              }),
              S_FALSE);
    EXPECT_EQ(text_, "untouched");
    EXPECT_EQ(g_HorzDpi, kEarlierDpi);

    // A user who closes the dialog without a button cancels it too.
    EXPECT_EQ(Run([](DialogSession& d) { d.Type(IDC_RESOLUTION, "200"); }), S_FALSE);
    EXPECT_EQ(text_, "untouched");

    // Without a user the dialog cannot be shown.
    OLECHAR marker[] = u"untouched";
    BSTR out = marker;
    // Called directly and not through Run, which would install a user for the length of the call.
    EXPECT_EQ(GetExportOptionsText(&out), S_FALSE);
    EXPECT_EQ(out, marker);
    EXPECT_EQ(g_HorzDpi, kEarlierDpi);
}

// A user who runs out of memory in the middle of the dialog: while acting on it, or while a
// message box is shown from one of its handlers.
class OutOfMemoryUser final : public DialogUser {
public:
    explicit OutOfMemoryUser(bool inMessageBox) : inMessageBox_(inMessageBox) {}
    virtual ~OutOfMemoryUser() = default;
    void Interact(DialogSession& d) override {
        // "11" is below the accepted range, so OK raises the error box and the exception starts in
        // OnMessageBox, beneath the dialog's own handler. "200" would be accepted, but the
        // exception comes before OK is clicked.
        d.Type(IDC_RESOLUTION, inMessageBox_ ? "11" : "200");
        if (!inMessageBox_) {
            throw std::bad_alloc();
        }
        d.Click(IDOK);
    }
    int32_t OnMessageBox(const std::string&, const std::string&, UINT) override {
        throw std::bad_alloc();
    }

private:
    bool inMessageBox_;
};

// An exception from either place must not leave GetExportOptionsText. It has to come back as
// S_FALSE, with the out pointer and the resolution as they were and the dialog window taken down.
TEST_F(ExportOptionsTest, RunningOutOfMemoryInTheDialogEndsItLikeCancel) {
    for (const bool inMessageBox : {false, true}) {
        SCOPED_TRACE(inMessageBox ? "in the message box" : "while acting on the dialog");
        OutOfMemoryUser user(inMessageBox);
        ScopedDialogUser installed(&user);
        OLECHAR marker[] = u"untouched";
        BSTR out = marker;
        EXPECT_EQ(GetExportOptionsText(&out), S_FALSE);
        EXPECT_EQ(out, marker);
        EXPECT_EQ(g_HorzDpi, kEarlierDpi);
        EXPECT_EQ(GetActiveWindow(), nullptr);  // no dialog is left shown
    }
}

// An ANSI page without a mapping for any byte: no text converts.
// Holds the digits, so that the dialog's own texts convert, and nothing of the markup.
class UnconvertiblePage final : public CodePage {
public:
    virtual ~UnconvertiblePage() = default;
    UINT Id() const override { return 1250; }
    // Digits map to themselves in both directions and everything else fails. A typed "200"
    // therefore passes through the edit control, while the "<" that begins the configuration has
    // no mapping.
    bool ToUnicode(uint16_t code, char16_t& unit) const override {
        if (code < '0' || code > '9') {
            return false;
        }
        unit = static_cast<char16_t>(code);
        return true;
    }
    bool FromUnicode(char16_t unit, uint16_t& code) const override {
        if (unit < u'0' || unit > u'9') {
            return false;
        }
        code = unit;
        return true;
    }
    char16_t UnicodeDefaultChar() const override { return 0; }
};

// OK is clicked on a valid resolution, so the failure comes from turning the finished text into a
// BSTR. Both results must then stay unset: no pointer is handed out and g_HorzDpi keeps its
// earlier value.
TEST_F(ExportOptionsTest, ATextThatCannotBecomeABstrIsHandedOutNowhere) {
    const UnconvertiblePage page;
    const CodePage* previous = SetAnsiCodePage(&page);
    const HRESULT hr = Run([](DialogSession& d) {
        d.Type(IDC_RESOLUTION, "200");
        d.Click(IDOK);
    });
    // The page is a local object, so the earlier one has to be back in place before this test
    // returns.
    SetAnsiCodePage(previous);
    EXPECT_EQ(hr, E_OUTOFMEMORY);
    EXPECT_EQ(text_, "untouched");
    EXPECT_EQ(g_HorzDpi, kEarlierDpi);
}

TEST_F(ExportOptionsTest, ANullOutPointerShowsNoDialog) {
    // The script would click OK if a dialog came up. A count of 0 shows that the null pointer is
    // refused before the dialog is built; Run can't test this, since it passes a real out pointer.
    ScriptedDialogUser user([](DialogSession& d) { d.Click(IDOK); });
    ScopedDialogUser installed(&user);
    EXPECT_EQ(GetExportOptionsText(nullptr), E_POINTER);
    EXPECT_EQ(user.DialogsShown(), 0);
    EXPECT_EQ(g_HorzDpi, kEarlierDpi);
}

// A locale that writes numbers with a decimal comma, made for the tests when the machine has
// none installed; null when none can be had.
locale_t DecimalCommaLocale() {
    const char* const name = "de_DE.UTF-8";
    // An installed locale is preferred. Otherwise one is compiled with localedef into the build
    // folder, where later runs find it by name and skip the compilation.
    locale_t comma = newlocale(LC_ALL_MASK, name, static_cast<locale_t>(nullptr));
    if (comma != static_cast<locale_t>(nullptr)) {
        return comma;
    }
    const std::filesystem::path dir = std::filesystem::path(RG_BINARY_DIR) / "test_locales";
    // Filesystem errors are dropped on purpose: if the folder or the rename fails, newlocale finds
    // nothing below and the caller sees null.
    std::error_code ignored;
    if (!std::filesystem::exists(dir / name, ignored)) {
        // Made aside and renamed, so that an interrupted run leaves no half-made locale.
        const std::filesystem::path partial = dir / "partial";
        std::filesystem::remove_all(partial, ignored);
        std::filesystem::create_directories(dir, ignored);
        const std::string command =
            "localedef -i de_DE -f UTF-8 '" + partial.string() + "' >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0) {
            return static_cast<locale_t>(nullptr);
        }
        std::filesystem::rename(partial, dir / name, ignored);
    }
    // Points the C library's locale search at the build folder for the one newlocale call. It is
    // unset again afterwards, so that later lookups use the system's locales.
    setenv("LOCPATH", dir.c_str(), 1);
#if RG_ADDRESS_SANITIZER
    __lsan_disable();  // the C library keeps the locale path for as long as the locale lives
#endif
    comma = newlocale(LC_ALL_MASK, name, static_cast<locale_t>(nullptr));
#if RG_ADDRESS_SANITIZER
    __lsan_enable();
#endif
    unsetenv("LOCPATH");
    return comma;
}

// Where the process reads numbers with a decimal comma, "72.5" is still 72.5.
TEST_F(ExportOptionsTest, ResolutionIsReadWithADecimalPointWhateverTheLocale) {
    const locale_t comma = DecimalCommaLocale();
    if (comma == static_cast<locale_t>(nullptr)) {
        GTEST_SKIP() << "no locale with a decimal comma (de_DE.UTF-8) could be made";
    }
    const locale_t previous = uselocale(comma);
    // Proves that the comma locale is in force on this thread; without it the test would pass even
    // if the dialog read numbers through the locale.
    ASSERT_EQ(std::strtod("72,5", nullptr), 72.5);  // the thread now reads commas

    EXPECT_EQ(Run([](DialogSession& d) {
                  d.Type(IDC_RESOLUTION, "72.5");
                  d.Click(IDOK);
              }),
              S_OK);
    // The thread must leave the locale before it is freed, as freeing one that is in use is
    // undefined.
    uselocale(previous);
    freelocale(comma);
    EXPECT_EQ(text_, ConfigurationFor("72,5"));
    EXPECT_EQ(g_HorzDpi, 72.5);
}

TEST_F(ExportOptionsTest, OnlyJpegEnablesTheQualityControls) {
    const struct {
        int32_t button;
        bool enabled;
        int32_t compression;
    } cases[] = {
        {IDC_COMPRESSION_JPEG, true, 7},
        {IDC_COMPRESSION_NONE, false, 1},
        {IDC_COMPRESSION_LZW, false, 5},
        {IDC_COMPRESSION_ZIP, false, 32909},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        CExportDlg dialog;
        EXPECT_EQ(RunDialog(dialog,
                            [&](DialogSession& d) {
                                // From the opposite state, so that every click changes it.
                                d.Click(c.enabled ? IDC_COMPRESSION_LZW : IDC_COMPRESSION_JPEG);
                                // Checks the starting state, since a click that changes nothing
                                // would prove nothing about the button under test.
                                EXPECT_EQ(d.IsEnabled(IDC_QUALITY_EDIT), !c.enabled);
                                EXPECT_TRUE(d.Click(c.button));
                                EXPECT_EQ(d.IsEnabled(IDC_QUALITY_EDIT), c.enabled);
                                EXPECT_EQ(d.IsEnabled(IDC_QUALITY_SLIDER), c.enabled);
                                d.Click(IDOK);
                            }),
                  IDOK);
        EXPECT_EQ(dialog.compression, c.compression);
    }
}

TEST_F(ExportOptionsTest, OkKeepsTheOtherChoices) {
    CExportDlg dialog;
    EXPECT_EQ(RunDialog(dialog,
                        [](DialogSession& d) {
                            d.Click(IDC_PIXEL_PER_CHANNEL);
                            d.Click(IDC_BYTE_ORDER_MAC);
                            d.Click(IDC_SAVE_TRANSPARENCY);
                            d.Click(IDOK);
                        }),
              IDOK);
    // The three clicked choices must arrive in the dialog's members, while compression and
    // resolution, which were not touched, keep their defaults of 1 and "96".
    EXPECT_EQ(dialog.pixelOrder, 2);
    EXPECT_EQ(dialog.byteOrder, 2);
    EXPECT_TRUE(dialog.saveTransparency);
    EXPECT_EQ(dialog.compression, 1);
    EXPECT_STREQ(dialog.resolutionText, "96");
}

TEST_F(ExportOptionsTest, SliderAndQualityEditFollowEachOther) {
    CExportDlg dialog;
    RunDialog(dialog, [&](DialogSession& d) {
        d.Click(IDC_COMPRESSION_JPEG);

        // Forgets the messages sent while the dialog was set up, so that what is searched below
        // was caused by this drag alone.
        d.ClearMessages();
        EXPECT_TRUE(d.DragSlider(IDC_QUALITY_SLIDER, 4));
        EXPECT_EQ(d.Text(IDC_QUALITY_EDIT), "4");
        EXPECT_EQ(dialog.quality, 4);
        // Dragging rewrites the edit, and a changed edit normally moves the slider. That second
        // step must be left out here, or the slider would be set while the user is holding it.
        for (const DialogMessageRecord& m : d.Messages()) {
            EXPECT_NE(m.message, TBM_SETPOS) << "the slider was moved again";
        }
        // The mark must be down again once the drag is handled; if it stayed up, the typed 7 below
        // could not move the slider.
        EXPECT_FALSE(dialog.sliderDriven);

        EXPECT_TRUE(d.Type(IDC_QUALITY_EDIT, "7"));
        EXPECT_EQ(d.SliderPosition(IDC_QUALITY_SLIDER), 7);
        EXPECT_EQ(dialog.quality, 7);

        // The edit accepts more than the slider can show: quality becomes 25 while the slider
        // stops at its end, 10.
        EXPECT_TRUE(d.Type(IDC_QUALITY_EDIT, "25"));
        EXPECT_EQ(dialog.quality, 25);
        EXPECT_EQ(d.SliderPosition(IDC_QUALITY_SLIDER), 10);

        // Leaves that mismatch by dragging: the edit and the kept quality both follow to 2, and
        // letting go of the slider changes nothing more.
        EXPECT_TRUE(d.DragSlider(IDC_QUALITY_SLIDER, 2));
        EXPECT_TRUE(d.ReleaseSlider(IDC_QUALITY_SLIDER));
        EXPECT_EQ(d.Text(IDC_QUALITY_EDIT), "2");
        EXPECT_EQ(dialog.quality, 2);
        d.Click(IDCANCEL);
    });
}

}  // namespace
