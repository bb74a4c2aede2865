// The windows behind the dialog handles: one dialog and its controls, with the state each
// kind of control keeps. Internal to the dialog manager.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/dialog/dialog_template.h"
#include "platform/dialog/dialog_types.h"
#include "platform/dialog/dialog_user.h"

enum class WindowKind { Dialog, Button, Static, Edit, ComboBox, Trackbar, Other };

struct HWND__ {
    WindowKind kind = WindowKind::Other;
    HWND__* parent = nullptr;
    int32_t id = 0;
    DWORD style = 0;
    std::string className;
    std::string text;  // a combo box's text is its edit field's
    bool enabled = true;

    UINT check = BST_UNCHECKED;  // buttons

    int32_t selStart = 0;  // edits and combo box edit fields
    int32_t selEnd = 0;

    std::vector<std::string> items;  // combo box list
    int32_t curSel = -1;

    int32_t rangeMin = 0;  // trackbar
    int32_t rangeMax = 100;
    int32_t position = 0;

    // Dialog only.
    std::vector<std::unique_ptr<HWND__>> controls;
    DLGPROC proc = nullptr;
    LONG_PTR msgResult = 0;
    LONG_PTR user = 0;
    bool ended = false;
    INT_PTR result = 0;
    std::vector<DialogMessageRecord> log;
    HWND__* outer = nullptr;  // the dialog shown before this one on the thread

    DWORD ButtonType() const { return style & BS_TYPEMASK; }
};

namespace dialog_detail {

// The innermost dialog this thread is showing; the others follow through `outer`.
HWND__*& InnermostDialog();
bool IsLive(const HWND__* window);
HWND__* FindControl(HWND__* dialog, int32_t id);

std::unique_ptr<HWND__> CreateDialogWindow(const DialogTemplate& dialog);

// Delivers a message to a dialog's procedure, with the default handling when it declines.
LRESULT DispatchToDialog(HWND__* dialog, UINT message, WPARAM wParam, LPARAM lParam);
// A control's own handling of a message.
LRESULT ControlMessage(HWND__* control, UINT message, WPARAM wParam, LPARAM lParam);
// Tells the control's dialog (WM_COMMAND) that something happened to the control.
void NotifyCommand(HWND__* control, UINT code);
void SetControlText(HWND__* control, std::string text, bool notify);

// Lets the user act on the shown dialog.
void RunUser(DialogUser& user, HWND__* dialog);

}  // namespace dialog_detail
