/*
 * Runs the export dialog modally, formats its accepted resolution text into the configuration
 * string, and publishes the numeric value in g_HorzDpi.
 */
#include "shell/export_options.h"

#include <cstdio>
#include <optional>
#include <string>

#include "platform/services.h"
#include "qnd/resolution.h"
#include "shell/export_dlg.h"

namespace {

// The text as a BSTR, through the ANSI code page; null when memory runs out.
BSTR AnsiToBstr(const char* text) {
    const std::optional<std::u16string> wide = Widen(text, CP_ACP);
    if (!wide) {
        return nullptr;
    }
    return SysAllocStringLen(wide->data(), static_cast<UINT>(wide->size()));
}

}  // namespace

HRESULT GetExportOptionsText(BSTR* configuration) {
    if (configuration == nullptr) {
        return E_POINTER;
    }
    CExportDlg dialog;
    // A result other than IDOK, whether cancelled or failed, ends here before anything is written.
    if (dialog.DoModal(GetActiveWindow(), 0) != IDOK) {
        return S_FALSE;
    }
    char text[2048];
    // A typed "96.5" appears as dpi="96,5", because the dialog has already replaced the point.
    std::snprintf(text, sizeof text,
                  "<QPFilterConfig>\t<Options thumbnail=\"true\" thumbtype=\"jpeg\"/>\t"
                  "<Rasterise dpi=\"%s\"/></QPFilterConfig>",
                  dialog.resolutionText);
    // Allocated before either output is assigned, so a failure changes neither.
    BSTR result = AnsiToBstr(text);
    if (result == nullptr) {
        return E_OUTOFMEMORY;
    }
    *configuration = result;
    g_HorzDpi = dialog.resolution;
    return S_OK;
}
