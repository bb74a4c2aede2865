// The export settings dialog of rastergate.dll in a real window (under Xvfb), driven with
// window messages from another thread as a person would use it.
#include <string>
#include <vector>

#include "host/lib/dialog_driver_win32.h"
#include "module_fixture.h"

namespace {

// Ids of the dialog's controls, used to find them from outside. The resolution is a combo box with
// an edit part: it answers CB_ messages, and its text is also set and read as a window's text.
constexpr int32_t kResolution = 201;
constexpr int32_t kQualitySlider = 207;

// Show runs the module's settings dialog once and hands back its HRESULT and text. Each test
// passes an action that works the controls and finishes with DialogDriver::End, then checks what
// it captured after Show has returned.
class ExportDialog : public rgtest::ModuleTest {
protected:
    HRESULT Show(const std::function<void(HWND)>& act, std::string& text) {
        BSTR settings = nullptr;
        HRESULT hr = E_UNEXPECTED;
        {
            // The driver must exist before the call, because GetExportOptions holds this thread
            // while the dialog is open.
            DialogDriver driver(act);
            hr = filter_->GetExportOptions(0, &settings);
            EXPECT_TRUE(driver.Acted()) << "no dialog was shown";
        }
        // A null BSTR becomes "<null>", so no text at all can be told from an empty text. The
        // length comes from the BSTR itself.
        text = settings != nullptr ? Utf16ToUtf8(std::u16string(settings, SysStringLen(settings)))
                                   : "<null>";
        // The caller owns the returned string; SysFreeString accepts null, so the cancelled case
        // needs no check.
        SysFreeString(settings);
        return hr;
    }
};

TEST_F(ExportDialog, TypedResolutionAndOkGiveTheSettingsText) {
    std::string caption;
    LRESULT resolutions = 0;
    // Starts as true so that the check for a disabled slider fails if the action never ran.
    bool sliderEnabled = true;
    std::string text;
    const HRESULT hr = Show(
        [&](HWND dialog) {
            char title[64] = {};
            GetWindowTextA(dialog, title, sizeof title);
            caption = title;
            resolutions = SendDlgItemMessageW(dialog, kResolution, CB_GETCOUNT, 0, 0);
            sliderEnabled = IsWindowEnabled(GetDlgItem(dialog, kQualitySlider)) != 0;
            DialogDriver::SetText(dialog, kResolution, "150");
            DialogDriver::End(dialog, IDOK);
        },
        text);
    EXPECT_EQ(hr, S_OK);
    EXPECT_EQ(caption, "TIFF Export Settings");
    EXPECT_GT(resolutions, 0);
    EXPECT_FALSE(sliderEnabled);  // the quality belongs to JPEG, which is not chosen
    EXPECT_EQ(text,
              "<QPFilterConfig>\t<Options thumbnail=\"true\" thumbtype=\"jpeg\"/>\t"
              "<Rasterise dpi=\"150\"/></QPFilterConfig>");
}

// The list reads back as the resolutions it was given, sorted as text, in UTF-16; OK pressed at
// once takes the preselected 96.
TEST_F(ExportDialog, OkAtOnceGivesTheDefaultResolutionFromAReadableList) {
    std::vector<std::u16string> entries;
    std::u16string shown;
    std::string text;
    const HRESULT hr = Show(
        [&](HWND dialog) {
            const LRESULT count = SendDlgItemMessageW(dialog, kResolution, CB_GETCOUNT, 0, 0);
            for (LRESULT i = 0; i < count; ++i) {
                const LRESULT length =
                    SendDlgItemMessageW(dialog, kResolution, CB_GETLBTEXTLEN, i, 0);
                // CB_GETLBTEXTLEN leaves out the terminator and CB_GETLBTEXT writes it: "100"
                // gives 3, so the buffer holds 4 units until the last is popped. A negative
                // length, CB_ERR, counts as 0.
                std::u16string entry(length > 0 ? static_cast<size_t>(length) : 0, u'\0');
                entry.push_back(u'\0');
                SendDlgItemMessageW(dialog, kResolution, CB_GETLBTEXT, i,
                                    reinterpret_cast<LPARAM>(entry.data()));
                entry.pop_back();
                entries.push_back(entry);
            }
            char16_t edit[32] = {};
            GetDlgItemTextW(dialog, kResolution, edit, 32);
            shown = edit;
            DialogDriver::End(dialog, IDOK);
        },
        text);
    EXPECT_EQ(hr, S_OK);
    EXPECT_EQ(entries, (std::vector<std::u16string>{u"100", u"150", u"200", u"250", u"300", u"50",
                                                    u"75", u"96"}));
    EXPECT_EQ(shown, u"96");
    EXPECT_EQ(text,
              "<QPFilterConfig>\t<Options thumbnail=\"true\" thumbtype=\"jpeg\"/>\t"
              "<Rasterise dpi=\"96\"/></QPFilterConfig>");
}

TEST_F(ExportDialog, CancelGivesNoText) {
    std::string text;
    // S_FALSE is a success code, so the exact value is compared; SUCCEEDED would not tell Cancel
    // from OK.
    EXPECT_EQ(Show([](HWND dialog) { DialogDriver::End(dialog, IDCANCEL); }, text), S_FALSE);
    EXPECT_EQ(text, "<null>");
}

}  // namespace
