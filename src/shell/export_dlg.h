// The "TIFF Export Settings" dialog (template 206). Only the resolution leaves it: the other
// settings are shown and kept in the object but never used, since the filter does not export.
#pragma once

#include <cstdint>

#include "com/dialog_impl.h"

// Control ids of template 206.
enum : int32_t {
    IDC_RESOLUTION = 201,
    IDC_COMPRESSION_NONE = 202,
    IDC_COMPRESSION_LZW = 203,
    IDC_COMPRESSION_ZIP = 204,
    IDC_COMPRESSION_JPEG = 205,
    IDC_QUALITY_EDIT = 206,
    IDC_QUALITY_SLIDER = 207,
    IDC_PIXEL_INTERLEAVED = 208,
    IDC_PIXEL_PER_CHANNEL = 209,
    IDC_BYTE_ORDER_PC = 210,
    IDC_BYTE_ORDER_MAC = 211,
    IDC_SAVE_TRANSPARENCY = 212,
};

class CExportDlg : public CAxDialogImpl<CExportDlg> {
public:
    enum { IDD = 206 };

    // The values of a new dialog: every call opens it afresh.
    CExportDlg() = default;
    ~CExportDlg() override = default;
    CExportDlg(const CExportDlg&) = delete;
    CExportDlg& operator=(const CExportDlg&) = delete;

    BEGIN_MSG_MAP(CExportDlg)
    MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
    COMMAND_ID_HANDLER(IDOK, OnOK)
    COMMAND_ID_HANDLER(IDCANCEL, OnCancel)
    COMMAND_HANDLER(IDC_COMPRESSION_NONE, BN_CLICKED, DisableQualityControls)
    COMMAND_HANDLER(IDC_COMPRESSION_LZW, BN_CLICKED, DisableQualityControls)
    COMMAND_HANDLER(IDC_COMPRESSION_ZIP, BN_CLICKED, DisableQualityControls)
    COMMAND_HANDLER(IDC_COMPRESSION_JPEG, BN_CLICKED, EnableQualityControls)
    COMMAND_HANDLER(IDC_QUALITY_EDIT, EN_CHANGE, OnQualityEditChange)
    NOTIFY_HANDLER(IDC_QUALITY_SLIDER, NM_RELEASEDCAPTURE, OnQualitySliderReleased)
    MESSAGE_HANDLER(WM_HSCROLL, OnQualityScroll)
    END_MSG_MAP()

    LRESULT OnInitDialog(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    LRESULT OnOK(WORD code, WORD id, HWND control, BOOL& bHandled);
    LRESULT OnCancel(WORD code, WORD id, HWND control, BOOL& bHandled);
    LRESULT EnableQualityControls(WORD code, WORD id, HWND control, BOOL& bHandled);
    LRESULT DisableQualityControls(WORD code, WORD id, HWND control, BOOL& bHandled);
    LRESULT OnQualityEditChange(WORD code, WORD id, HWND control, BOOL& bHandled);
    LRESULT OnQualityScroll(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    LRESULT OnQualitySliderReleased(int32_t id, NMHDR* header, BOOL& bHandled);

    int32_t compression = 1;  // TIFF code: 1 none, 5 LZW, 32909 ZIP, 7 JPEG
    int32_t quality = 9;      // JPEG quality as the slider shows it, 1 to 10
    int32_t pixelOrder = 1;   // 1 interleaved, 2 per channel
    int32_t byteOrder = 1;    // 1 IBM PC, 2 Macintosh
    bool saveTransparency = false;
    bool sliderDriven = false;      // set while the slider writes its position into the edit
    char resolutionText[512] = {};  // as typed; '.' becomes ',' once accepted
    double resolution = 96.0;

private:
    void SetQualityControlsEnabled(bool enable);
    void QualityFromSlider();
};
