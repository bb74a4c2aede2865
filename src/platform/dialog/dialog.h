// Modal dialogs, their controls and message boxes, for the Linux build: the calls the dialog
// code makes, with the meanings it relies on. Windows are owned by the thread that made them;
// a handle that is not a live window of this thread makes a call fail without effect.
#pragma once

#include <cstdint>

#include "platform/dialog/dialog_template.h"
#include "platform/dialog/dialog_types.h"
#include "platform/resources.h"
#include "platform/win_types.h"

// Runs dialog `name` (a number made by MAKEINTRESOURCEW) of the module's resources. Answers
// the value given to EndDialog, or -1 when the dialog cannot be shown: no template, no dialog
// procedure, no user installed (see platform/dialog/dialog_user.h), or memory ran out while it was
// built or shown (no exception leaves these calls).
RG_MODULE_LOCAL INT_PTR DialogBoxParamW(HINSTANCE instance, LPCWSTR name, HWND owner, DLGPROC proc,
                                        LPARAM initParam);
// The same from a template in hand.
RG_MODULE_LOCAL INT_PTR DialogBoxTemplateParam(const DialogTemplate& dialog, HWND owner,
                                               DLGPROC proc, LPARAM initParam);

RG_MODULE_LOCAL BOOL EndDialog(HWND dialog, INT_PTR result);

// The innermost modal dialog of this thread, or null.
RG_MODULE_LOCAL HWND GetActiveWindow();

// Text arguments of these messages (WM_SETTEXT, WM_GETTEXT, CB_ADDSTRING, CB_GETLBTEXT, ...)
// are UTF-16, as the W calls take them on Windows; the A calls convert through the ANSI page.
RG_MODULE_LOCAL LRESULT SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
RG_MODULE_LOCAL LRESULT SendDlgItemMessageW(HWND dialog, int32_t id, UINT message, WPARAM wParam,
                                            LPARAM lParam);
RG_MODULE_LOCAL HWND GetDlgItem(HWND dialog, int32_t id);
RG_MODULE_LOCAL int32_t GetDlgCtrlID(HWND window);
RG_MODULE_LOCAL HWND GetParent(HWND window);
RG_MODULE_LOCAL BOOL IsWindow(HWND window);
RG_MODULE_LOCAL BOOL EnableWindow(HWND window, BOOL enable);
RG_MODULE_LOCAL BOOL IsWindowEnabled(HWND window);

RG_MODULE_LOCAL LONG_PTR SetWindowLongPtrW(HWND window, int32_t index, LONG_PTR value);
RG_MODULE_LOCAL LONG_PTR GetWindowLongPtrW(HWND window, int32_t index);

RG_MODULE_LOCAL BOOL CheckDlgButton(HWND dialog, int32_t id, UINT check);
RG_MODULE_LOCAL UINT IsDlgButtonChecked(HWND dialog, int32_t id);
RG_MODULE_LOCAL BOOL CheckRadioButton(HWND dialog, int32_t firstId, int32_t lastId,
                                      int32_t checkId);

RG_MODULE_LOCAL BOOL SetDlgItemInt(HWND dialog, int32_t id, UINT value, BOOL isSigned);
RG_MODULE_LOCAL UINT GetDlgItemInt(HWND dialog, int32_t id, BOOL* translated, BOOL isSigned);
RG_MODULE_LOCAL BOOL SetDlgItemTextA(HWND dialog, int32_t id, LPCSTR text);
RG_MODULE_LOCAL UINT GetDlgItemTextA(HWND dialog, int32_t id, LPSTR buffer, int32_t size);
RG_MODULE_LOCAL BOOL SetWindowTextA(HWND window, LPCSTR text);
RG_MODULE_LOCAL int32_t GetWindowTextA(HWND window, LPSTR buffer, int32_t size);
RG_MODULE_LOCAL UINT GetDlgItemTextW(HWND dialog, int32_t id, LPWSTR buffer, int32_t size);
RG_MODULE_LOCAL BOOL SetWindowTextW(HWND window, LPCWSTR text);
RG_MODULE_LOCAL int32_t GetWindowTextW(HWND window, LPWSTR buffer, int32_t size);

// Shows a message box to the installed user and answers the button pressed; 0 when there is
// no user to show it to.
RG_MODULE_LOCAL int32_t MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);
