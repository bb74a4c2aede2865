/*
 * Runs the export dialog modally and puts the accepted resolution text into a short configuration
 * text, handed out as a BSTR. The outputs are set last, once the dialog and the conversion have
 * both succeeded.
 */
#include "shell/export_options.h"

#include <cstdio>

#ifndef _WIN32
#include "platform/win32.h"
#endif
#include "qnd/resolution.h"
#include "shell/export_dlg.h"

namespace {

// The text as a BSTR, through the ANSI code page; null when memory runs out.
BSTR AnsiToBstr(const char* text) {
    const int32_t units = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    if (units <= 0) {
        return nullptr;
    }
    // With length -1 the count includes the terminator: "abc" gives 4 units and a BSTR of length
    // 3. SysAllocStringLen reserves the terminator's place itself, so the second conversion may
    // write all 4.
    BSTR result = SysAllocStringLen(nullptr, static_cast<UINT>(units - 1));
    if (result == nullptr) {
        return nullptr;
    }
    MultiByteToWideChar(CP_ACP, 0, text, -1, result, units);
    return result;
}

}  // namespace

HRESULT GetExportOptionsText(BSTR* configuration) {
    if (configuration == nullptr) {
        return E_POINTER;
    }
    CExportDlg dialog;
    if (dialog.DoModal(GetActiveWindow(), 0) != IDOK) {
        return S_FALSE;
    }
    char text[2048];
    std::snprintf(text, sizeof text,
                  "<QPFilterConfig>\t<Options thumbnail=\"true\" thumbtype=\"jpeg\"/>\t"
                  "<Rasterise dpi=\"%s\"/></QPFilterConfig>",
                  dialog.resolutionText);
    BSTR result = AnsiToBstr(text);
    if (result == nullptr) {
        return E_OUTOFMEMORY;
    }
    *configuration = result;
    g_HorzDpi = dialog.resolution;
    return S_OK;
}
