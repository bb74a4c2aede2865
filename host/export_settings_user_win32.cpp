// Windows: the module shows its dialog on the screen. With choices on the command line they
// are made in it by window messages; without, the person at the screen answers it.
#include <iostream>

#include "export_settings_user.h"
#include "host/lib/dialog_driver_win32.h"

HRESULT AskExportSettings(const Choices& choices, IQPFilter* filter, BSTR* text) {
    if (!choices.any) {
        return filter->GetExportOptions(0, text);
    }
    DialogDriver driver([&choices](HWND d) {
        if (choices.compressionButton) {
            DialogDriver::Click(d, *choices.compressionButton);
        }
        if (choices.quality) {
            if (!IsWindowEnabled(GetDlgItem(d, kQualitySlider))) {
                std::cerr << "rastergate export-settings: the quality is set only with JPEG\n";
            } else {
                DialogDriver::MoveSlider(d, kQualitySlider, *choices.quality);
            }
        }
        if (choices.pixelOrderButton) {
            DialogDriver::Click(d, *choices.pixelOrderButton);
        }
        if (choices.byteOrderButton) {
            DialogDriver::Click(d, *choices.byteOrderButton);
        }
        if (choices.saveTransparency && IsDlgButtonChecked(d, kSaveTransparency) != BST_CHECKED) {
            DialogDriver::Click(d, kSaveTransparency);
        }
        if (choices.resolution) {
            DialogDriver::SetText(d, kResolution, *choices.resolution);
        }
        DialogDriver::End(d, choices.cancel ? IDCANCEL : IDOK);
    });
    return filter->GetExportOptions(0, text);
}
