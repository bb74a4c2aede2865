/*
 * Carries the settings between the object's fields and the dialog's controls: opening fills the
 * controls from the fields, and OK reads them back and closes only when the resolution is
 * acceptable. The quality edit and slider mirror each other through the quality field, and are
 * enabled only while JPEG is the chosen compression. After OK the caller finds the resolution both
 * as a number and as text.
 */
#include "shell/export_dlg.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/error_codes.h"
#include "platform/win32.h"
#include "shell/export_number.h"

namespace {

// The choices of the resolution list, in the order they are offered and searched.
constexpr int32_t kResolutions[] = {50, 75, 96, 100, 150, 200, 250, 300};

constexpr UINT kWrongDpiText = BERR_WRONG_DPI;
constexpr UINT kErrorCaption = BERR_ERROR_CAPTION;

// Both bounds are themselves accepted.
constexpr double kMinResolution = 12.0;
constexpr double kMaxResolution = 8192.0;

LPARAM AsLParam(int32_t value) {
    return static_cast<LPARAM>(value);
}

// A whole number as "%d" text in UTF-16, for the W messages of the resolution list.
std::u16string DecimalText(int32_t value) {
    // Eleven characters and a terminator are the longest an int32_t needs; digits and sign are
    // ASCII, so widening byte by byte gives valid UTF-16.
    char digits[16];
    std::snprintf(digits, sizeof digits, "%d", value);
    return std::u16string(digits, digits + std::strlen(digits));
}

}  // namespace

LRESULT CExportDlg::OnInitDialog(UINT, WPARAM, LPARAM, BOOL&) {
    // The range is set before the position below, because a trackbar clamps a position to the
    // range it has at that moment.
    SendDlgItemMessage(IDC_QUALITY_SLIDER, TBM_SETRANGEMIN, TRUE, 1);
    SendDlgItemMessage(IDC_QUALITY_SLIDER, TBM_SETRANGEMAX, TRUE, 10);

    int32_t compressionButton = IDC_COMPRESSION_NONE;
    switch (compression) {
        case 5:
            compressionButton = IDC_COMPRESSION_LZW;
            break;
        case 7:
            compressionButton = IDC_COMPRESSION_JPEG;
            break;
        case 32909:
            compressionButton = IDC_COMPRESSION_ZIP;
            break;
        // 1 and every unlisted code show as no compression.
        default:
            break;
    }
    CheckDlgButton(compressionButton, BST_CHECKED);
    SetQualityControlsEnabled(compression == 7);

    SendDlgItemMessage(IDC_QUALITY_SLIDER, TBM_SETPOS, TRUE, AsLParam(quality));

    CheckDlgButton(pixelOrder == 1 ? IDC_PIXEL_INTERLEAVED : IDC_PIXEL_PER_CHANNEL, BST_CHECKED);
    CheckDlgButton(byteOrder == 1 ? IDC_BYTE_ORDER_PC : IDC_BYTE_ORDER_MAC, BST_CHECKED);
    if (saveTransparency) {
        CheckDlgButton(IDC_SAVE_TRANSPARENCY, BST_CHECKED);
    }

    SetDlgItemInt(IDC_QUALITY_EDIT, static_cast<UINT>(quality), TRUE);

    double bestDistance = 1e9;
    int32_t best = 0;
    for (const int32_t value : kResolutions) {
        const std::u16string text = DecimalText(value);
        SendDlgItemMessage(IDC_RESOLUTION, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
        // Strictly nearer only: of equal distances the first in list order wins.
        const double distance = std::fabs(resolution - value);
        if (distance < bestDistance) {
            bestDistance = distance;
            best = value;
        }
    }
    // The distance is practically zero only when the resolution is itself a list entry: 96 selects
    // "96", while 120.4 is 20.4 from its nearest entry, 100, and goes to the edit field instead.
    if (bestDistance < 1e-9) {
        const std::u16string text = DecimalText(best);
        // Start index -1 searches the whole list. CB_SELECTSTRING matches by prefix, which is
        // unambiguous here since no entry begins with another.
        SendDlgItemMessage(IDC_RESOLUTION, CB_SELECTSTRING, static_cast<WPARAM>(-1),
                           reinterpret_cast<LPARAM>(text.c_str()));
    } else {
        char text[16];
        // Adding 0.5 before the truncation rounds to the nearest whole number, so 120.4 shows as
        // 120 and 110.5 as 111.
        std::snprintf(text, sizeof text, "%d", static_cast<int32_t>(resolution + 0.5));
        SetDlgItemText(IDC_RESOLUTION, text);
    }
    return TRUE;
}

// Stores the choices first and checks the resolution last; a refused resolution leaves the dialog
// open with the fields already updated.
LRESULT CExportDlg::OnOK(WORD, WORD id, HWND, BOOL&) {
    if (IsDlgButtonChecked(IDC_COMPRESSION_NONE) == BST_CHECKED) {
        compression = 1;
    } else if (IsDlgButtonChecked(IDC_COMPRESSION_LZW) == BST_CHECKED) {
        compression = 5;
    } else if (IsDlgButtonChecked(IDC_COMPRESSION_ZIP) == BST_CHECKED) {
        compression = 32909;
    } else if (IsDlgButtonChecked(IDC_COMPRESSION_JPEG) == BST_CHECKED) {
        compression = 7;
    }
    pixelOrder = IsDlgButtonChecked(IDC_PIXEL_INTERLEAVED) == BST_CHECKED ? 1 : 2;
    byteOrder = IsDlgButtonChecked(IDC_BYTE_ORDER_PC) == BST_CHECKED ? 1 : 2;
    saveTransparency = IsDlgButtonChecked(IDC_SAVE_TRANSPARENCY) == BST_CHECKED;

    // Same size as resolutionText, so the copy at the end takes the terminator and the zero
    // padding with it.
    char text[sizeof resolutionText] = {};
    GetDlgItemText(IDC_RESOLUTION, text, static_cast<int32_t>(sizeof text));
    char* end = nullptr;
    resolution = StrtodC(text, &end);
    // The number must use up the whole text. Empty text passes that test but reads as 0 and falls
    // to the lower bound; a NaN fails both comparisons.
    const bool valid = *end == '\0' && resolution >= kMinResolution && resolution <= kMaxResolution;
    if (!valid) {
        // Point at the character where the number stopped.
        const auto offset = static_cast<uint32_t>(end - text);
        // For "96,5" parsing stops at the comma, offset 2, and characters 2 to 3 are selected.
        SendDlgItemMessage(IDC_RESOLUTION, CB_SETEDITSEL, 0, MAKELPARAM(offset, offset + 1));
        char message[256];
        char caption[256];
        LoadStringA(DialogResourceInstance(), kWrongDpiText, message,
                    static_cast<int32_t>(sizeof message));
        LoadStringA(DialogResourceInstance(), kErrorCaption, caption,
                    static_cast<int32_t>(sizeof caption));
        MessageBoxA(nullptr, message, caption, MB_OK);
        return -1;
    }
    // Must follow the parsing, which takes only '.' as the decimal point: "96.5" gives 96.5 in
    // resolution and "96,5" in resolutionText.
    for (char* c = text; *c != '\0'; ++c) {
        if (*c == '.') {
            *c = ',';
        }
    }
    std::memcpy(resolutionText, text, sizeof resolutionText);
    // The button's id becomes the result of DoModal, which the caller compares with IDOK.
    EndDialog(id);
    return 0;
}

LRESULT CExportDlg::OnCancel(WORD, WORD id, HWND, BOOL&) {
    EndDialog(id);
    return 0;
}

LRESULT CExportDlg::EnableQualityControls(WORD, WORD, HWND, BOOL&) {
    SetQualityControlsEnabled(true);
    return 0;
}

LRESULT CExportDlg::DisableQualityControls(WORD, WORD, HWND, BOOL&) {
    SetQualityControlsEnabled(false);
    return 0;
}

LRESULT CExportDlg::OnQualityEditChange(WORD, WORD, HWND, BOOL&) {
    quality = static_cast<int32_t>(GetDlgItemInt(IDC_QUALITY_EDIT, nullptr, TRUE));
    // Typing moves the slider; a change that came from the slider must not set its position again.
    if (!sliderDriven) {
        SendDlgItemMessage(IDC_QUALITY_SLIDER, TBM_SETPOS, TRUE, AsLParam(quality));
    }
    return 0;
}

LRESULT CExportDlg::OnQualityScroll(UINT, WPARAM, LPARAM, BOOL&) {
    QualityFromSlider();
    return 0;
}

LRESULT CExportDlg::OnQualitySliderReleased(int32_t, NMHDR*, BOOL&) {
    QualityFromSlider();
    return 0;
}

void CExportDlg::SetQualityControlsEnabled(bool enable) {
    ::EnableWindow(GetDlgItem(IDC_QUALITY_EDIT), enable ? TRUE : FALSE);
    ::EnableWindow(GetDlgItem(IDC_QUALITY_SLIDER), enable ? TRUE : FALSE);
}

// SetDlgItemInt sends EN_CHANGE before it returns, so OnQualityEditChange runs inside that call
// and must find sliderDriven set.
void CExportDlg::QualityFromSlider() {
    sliderDriven = true;
    quality = static_cast<int32_t>(SendDlgItemMessage(IDC_QUALITY_SLIDER, TBM_GETPOS));
    SetDlgItemInt(IDC_QUALITY_EDIT, static_cast<UINT>(quality), TRUE);
    sliderDriven = false;
}
