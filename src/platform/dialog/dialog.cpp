/*
 * Runs modal dialogs without a window system: a DialogUser installed for the thread plays the part
 * of the person at the screen. A dialog goes from resource text through ParseDialogTemplate and
 * CreateDialogWindow to RunDialog, which sends the opening message, lets the user act and then
 * sends the closing messages. The item, text and button calls check the handle first, and most
 * then go through SendMessageW, which hands a dialog's messages to DispatchToDialog and a
 * control's to ControlMessage. The state shared between calls is per thread: the installed user
 * and the chain of shown dialogs.
 */
#include "platform/dialog/dialog.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/codepage.h"
#include "platform/dialog/dialog_user.h"
#include "platform/dialog/dialog_window.h"
#include "platform/resources.h"
#include "platform/text_coding.h"

using namespace dialog_detail;

namespace {

// A borrowed pointer: nothing here deletes it, so whoever installs a user must keep it alive until
// it is replaced.
thread_local DialogUser* t_user = nullptr;

// The handle is a plain pointer, so it has to pass IsLive before any field is read; the calls
// below rely on this.
HWND__* LiveOrNull(HWND window) {
    return IsLive(window) ? window : nullptr;
}

HWND__* LiveDialog(HWND window) {
    HWND__* w = LiveOrNull(window);
    return w != nullptr && w->kind == WindowKind::Dialog ? w : nullptr;
}

HWND__* LiveItem(HWND dialog, int32_t id) {
    return FindControl(LiveDialog(dialog), id);
}

// Reads the control's stored text directly rather than by WM_GETTEXT, so the read leaves no record
// in the dialog's message log. The found flag separates a missing control from an empty one.
std::string ItemText(HWND dialog, int32_t id, bool* found) {
    HWND__* w = LiveItem(dialog, id);
    if (found != nullptr) {
        *found = w != nullptr;
    }
    return w != nullptr ? w->text : std::string();
}

// Makes the dialog the innermost one of the thread while it is shown, however the run ends.
class ShownDialog {
public:
    // Links the dialog in front of the one shown before it. Nested dialogs thus form a chain
    // through outer, and the destructor steps back by one even when an exception ends the run.
    explicit ShownDialog(HWND__* dialog) : dialog_(dialog) {
        dialog->outer = InnermostDialog();
        InnermostDialog() = dialog;
    }
    ~ShownDialog() { InnermostDialog() = dialog_->outer; }
    ShownDialog(const ShownDialog&) = delete;
    ShownDialog& operator=(const ShownDialog&) = delete;

private:
    HWND__* dialog_;
};

}  // namespace

extern "C" DialogUser* RgDialogUser() {
    // Answers only this thread's pointer. Calling GetDialogUser here would recurse without end in
    // the program that exports this function, since dlsym would find it again.
    return t_user;
}

DialogUser* SetDialogUser(DialogUser* user) {
    // Hands back the previous user, so a caller can put it back afterwards.
    return std::exchange(t_user, user);
}

DialogUser* GetDialogUser() {
    // A user installed in this copy wins over the main program's.
    if (t_user != nullptr) {
        return t_user;
    }
    // A module's copy of this layer shows its dialogs to the main program's user when the
    // program exports its entry.
    using Entry = DialogUser* (*)();
    // Only the function's address is remembered. The function itself is called each time, because
    // the program's user can change and differs from thread to thread.
    static const Entry program = reinterpret_cast<Entry>(dlsym(RTLD_DEFAULT, "RgDialogUser"));
    return program != nullptr ? program() : nullptr;
}

INT_PTR DialogBoxParamW(HINSTANCE instance, LPCWSTR name, HWND owner, DLGPROC proc,
                        LPARAM initParam) {
    // Only numeric resource names are handled; a real string pointer is refused before it is cut
    // down to a 32-bit id.
    if (name == nullptr || !IS_INTRESOURCE(name)) {
        return -1;
    }
    const auto id = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(name));
    HRSRC found = FindResourceA(instance, MAKEINTRESOURCEA(id), RT_DIALOG);
    HGLOBAL data = found != nullptr ? LoadResource(instance, found) : nullptr;
    const auto* text = static_cast<const char*>(LockResource(data));
    if (text == nullptr) {
        return -1;
    }
    // The length comes from the resource's size, so the script text needs no terminator.
    const std::string_view script(text, SizeofResource(instance, found));
    // Covers the parsing; DialogBoxTemplateParam catches its own allocation failures.
    try {
        const std::optional<DialogTemplate> dialog = ParseDialogTemplate(script, id);
        if (!dialog) {
            return -1;
        }
        return DialogBoxTemplateParam(*dialog, owner, proc, initParam);
    } catch (const std::bad_alloc&) {
        return -1;  // a dialog that cannot be created, as the Windows call answers it
    }
}

namespace {

INT_PTR RunDialog(const DialogTemplate& dialogTemplate, DialogUser& user, DLGPROC proc,
                  LPARAM initParam) {
    std::unique_ptr<HWND__> dialog = CreateDialogWindow(dialogTemplate);
    dialog->proc = proc;
    // Declared after the dialog so that it is destroyed first: its destructor still reads the
    // dialog's outer pointer.
    ShownDialog shown(dialog.get());

    // The first enabled control with WS_TABSTOP, in the order of the controls, is offered as the
    // focus in wParam; it stays null when there is none. The procedure's answer to WM_INITDIALOG
    // is not used.
    HWND__* focus = nullptr;
    for (const auto& control : dialog->controls) {
        if ((control->style & WS_TABSTOP) != 0 && control->enabled) {
            focus = control.get();
            break;
        }
    }
    DispatchToDialog(dialog.get(), WM_INITDIALOG, reinterpret_cast<WPARAM>(focus), initParam);
    // The procedure may end the dialog while it handles WM_INITDIALOG, and then the user never
    // gets to act on it.
    if (!dialog->ended) {
        RunUser(user, dialog.get());
    }
    // The user returned without ending the dialog, so the procedure gets one WM_CLOSE in which to
    // call EndDialog. If it does not, the answer is -1.
    if (!dialog->ended) {
        DispatchToDialog(dialog.get(), WM_CLOSE, 0, 0);
    }
    // Taken before WM_DESTROY, so an EndDialog call made during the teardown cannot change the
    // answer.
    const INT_PTR result = dialog->ended ? dialog->result : -1;
    DispatchToDialog(dialog.get(), WM_DESTROY, 0, 0);
    DispatchToDialog(dialog.get(), WM_NCDESTROY, 0, 0);
    return result;
}

}  // namespace

INT_PTR DialogBoxTemplateParam(const DialogTemplate& dialogTemplate, HWND /*owner*/, DLGPROC proc,
                               LPARAM initParam) {
    DialogUser* user = GetDialogUser();
    if (user == nullptr || proc == nullptr) {
        return -1;
    }
    // Running out of memory while the dialog is built or shown ends it, as a dialog that
    // cannot be shown: no exception leaves this call.
    try {
        return RunDialog(dialogTemplate, *user, proc, initParam);
    } catch (const std::bad_alloc&) {
        return -1;
    }
}

// Only marks the dialog as ended; RunDialog tests the mark between its steps. A second call still
// answers TRUE, but its result is dropped.
BOOL EndDialog(HWND dialog, INT_PTR result) {
    HWND__* w = LiveDialog(dialog);
    if (w == nullptr) {
        return FALSE;
    }
    // The first end counts; the dialog closes when its handler returns.
    if (!w->ended) {
        w->ended = true;
        w->result = result;
    }
    return TRUE;
}

HWND GetActiveWindow() {
    return InnermostDialog();
}

LRESULT SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    HWND__* w = LiveOrNull(window);
    if (w == nullptr) {
        return 0;
    }
    if (w->kind == WindowKind::Dialog) {
        return DispatchToDialog(w, message, wParam, lParam);
    }
    // Messages to controls are logged on the parent dialog before they are carried out, so the log
    // keeps the order of sending even if handling one sends more. Messages to the dialog itself
    // are not logged here.
    w->parent->log.push_back(DialogMessageRecord{w->id, message, wParam, lParam});
    return ControlMessage(w, message, wParam, lParam);
}

LRESULT SendDlgItemMessageW(HWND dialog, int32_t id, UINT message, WPARAM wParam, LPARAM lParam) {
    HWND__* w = LiveItem(dialog, id);
    return w != nullptr ? SendMessageW(w, message, wParam, lParam) : 0;
}

HWND GetDlgItem(HWND dialog, int32_t id) {
    return LiveItem(dialog, id);
}

int32_t GetDlgCtrlID(HWND window) {
    HWND__* w = LiveOrNull(window);
    // A dialog has no control id, so it answers 0 just as a dead handle does.
    return w != nullptr && w->kind != WindowKind::Dialog ? w->id : 0;
}

HWND GetParent(HWND window) {
    HWND__* w = LiveOrNull(window);
    return w != nullptr ? w->parent : nullptr;
}

BOOL IsWindow(HWND window) {
    return IsLive(window) ? TRUE : FALSE;
}

BOOL EnableWindow(HWND window, BOOL enable) {
    HWND__* w = LiveOrNull(window);
    if (w == nullptr) {
        return FALSE;
    }
    // The answer is the state before the call: disabling an enabled window gives FALSE, and
    // enabling it again gives TRUE.
    const bool wasDisabled = !w->enabled;
    w->enabled = enable != FALSE;
    return wasDisabled ? TRUE : FALSE;
}

BOOL IsWindowEnabled(HWND window) {
    HWND__* w = LiveOrNull(window);
    return w != nullptr && w->enabled ? TRUE : FALSE;
}

// Only dialogs have these two slots. The old value is returned, so 0 can mean a slot that held 0,
// an unknown index or a handle that is no live dialog.
LONG_PTR SetWindowLongPtrW(HWND window, int32_t index, LONG_PTR value) {
    HWND__* w = LiveDialog(window);
    if (w == nullptr) {
        return 0;
    }
    if (index == DWLP_MSGRESULT) {
        return std::exchange(w->msgResult, value);
    }
    if (index == DWLP_USER) {
        return std::exchange(w->user, value);
    }
    return 0;
}

LONG_PTR GetWindowLongPtrW(HWND window, int32_t index) {
    HWND__* w = LiveDialog(window);
    if (w == nullptr) {
        return 0;
    }
    return index == DWLP_MSGRESULT ? w->msgResult : index == DWLP_USER ? w->user : 0;
}

BOOL CheckDlgButton(HWND dialog, int32_t id, UINT check) {
    // Looked up first because SendDlgItemMessageW answers 0 for a missing control, which could not
    // be told from a message result of 0.
    if (LiveItem(dialog, id) == nullptr) {
        return FALSE;
    }
    SendDlgItemMessageW(dialog, id, BM_SETCHECK, check, 0);
    return TRUE;
}

UINT IsDlgButtonChecked(HWND dialog, int32_t id) {
    return static_cast<UINT>(SendDlgItemMessageW(dialog, id, BM_GETCHECK, 0, 0));
}

BOOL CheckRadioButton(HWND dialog, int32_t firstId, int32_t lastId, int32_t checkId) {
    HWND__* d = LiveDialog(dialog);
    if (d == nullptr) {
        return FALSE;
    }
    // Ids with no control are skipped. With 10 to 12 and checkId 11, controls 10 and 12 are
    // cleared and 11 is checked; a checkId outside the range clears them all.
    for (int32_t id = firstId; id <= lastId; ++id) {
        if (FindControl(d, id) != nullptr) {
            SendDlgItemMessageW(dialog, id, BM_SETCHECK, id == checkId ? BST_CHECKED : 0, 0);
        }
    }
    return TRUE;
}

BOOL SetDlgItemInt(HWND dialog, int32_t id, UINT value, BOOL isSigned) {
    // The longest text, "-2147483648", needs 12 bytes with its terminator. The value 0xFFFFFFFF is
    // written as "-1" when signed and as "4294967295" otherwise.
    char text[16];
    if (isSigned != FALSE) {
        std::snprintf(text, sizeof text, "%d", static_cast<int32_t>(value));
    } else {
        std::snprintf(text, sizeof text, "%u", value);
    }
    return SetDlgItemTextA(dialog, id, text);
}

// Accepts spaces, an optional minus when signed, digits and spaces, with nothing else in the text.
// Failure answers 0, so only the translated flag tells it from a real zero. A signed " -5 " gives
// 0xFFFFFFFB with the flag set, while "12a" gives 0 with it clear.
UINT GetDlgItemInt(HWND dialog, int32_t id, BOOL* translated, BOOL isSigned) {
    if (translated != nullptr) {
        *translated = FALSE;
    }
    bool found = false;
    const std::string text = ItemText(dialog, id, &found);
    size_t i = 0;
    while (i < text.size() && text[i] == ' ') {
        ++i;
    }
    const bool negative = isSigned != FALSE && i < text.size() && text[i] == '-';
    if (negative) {
        ++i;
    }
    const size_t digitsStart = i;
    int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        // Checked after each digit, so the value is at most 4294967295 before the next
        // multiplication and the 64-bit sum cannot overflow, however long the text is.
        if (value > 0xFFFFFFFFll) {
            return 0;  // overflow
        }
    }
    while (i < text.size() && text[i] == ' ') {
        ++i;
    }
    // Refuses a missing control, a text without digits and trailing characters. An unsigned "-5"
    // fails here too, because the minus was not consumed and no digit was read.
    if (!found || i == digitsStart || i != text.size()) {
        return 0;
    }
    if (negative) {
        value = -value;
    }
    // The sign decides the range: "2147483648" is refused when signed and accepted when unsigned,
    // and "-2147483648" is the lowest signed value.
    const int64_t low = isSigned != FALSE ? INT32_MIN : 0;
    const int64_t high = isSigned != FALSE ? INT32_MAX : 0xFFFFFFFFll;
    if (value < low || value > high) {
        return 0;
    }
    if (translated != nullptr) {
        *translated = TRUE;
    }
    return static_cast<UINT>(static_cast<uint32_t>(value & 0xFFFFFFFFll));
}

BOOL SetDlgItemTextA(HWND dialog, int32_t id, LPCSTR text) {
    HWND__* w = LiveItem(dialog, id);
    return w != nullptr ? SetWindowTextA(w, text) : FALSE;
}

UINT GetDlgItemTextA(HWND dialog, int32_t id, LPSTR buffer, int32_t size) {
    HWND__* w = LiveItem(dialog, id);
    if (w == nullptr) {
        // A missing control still leaves an empty string, so the caller never reads stale buffer
        // contents.
        if (buffer != nullptr && size > 0) {
            buffer[0] = '\0';
        }
        return 0;
    }
    return static_cast<UINT>(GetWindowTextA(w, buffer, size));
}

UINT GetDlgItemTextW(HWND dialog, int32_t id, LPWSTR buffer, int32_t size) {
    HWND__* w = LiveItem(dialog, id);
    if (w == nullptr) {
        if (buffer != nullptr && size > 0) {
            buffer[0] = u'\0';
        }
        return 0;
    }
    return static_cast<UINT>(GetWindowTextW(w, buffer, size));
}

// The A calls convert through the ANSI code page and send the W messages.
BOOL SetWindowTextA(HWND window, LPCSTR text) {
    if (LiveOrNull(window) == nullptr) {
        return FALSE;
    }
    const std::optional<std::u16string> wide =
        Widen(text != nullptr ? std::string_view(text) : std::string_view(), CP_ACP);
    // Text that cannot be converted leaves the window's text unchanged.
    if (!wide) {
        return FALSE;
    }
    return SetWindowTextW(window, wide->c_str());
}

int32_t GetWindowTextA(HWND window, LPSTR buffer, int32_t size) {
    if (buffer == nullptr || size <= 0) {
        return 0;
    }
    // Emptied before anything can fail, so each early return below leaves a terminated string.
    buffer[0] = '\0';
    if (LiveOrNull(window) == nullptr) {
        return 0;
    }
    const auto length = SendMessageW(window, WM_GETTEXTLENGTH, 0, 0);
    // One unit more than the reported length, because the size passed with WM_GETTEXT includes the
    // terminator.
    std::u16string wide(static_cast<size_t>(length) + 1, u'\0');
    const auto units =
        SendMessageW(window, WM_GETTEXT, wide.size(), reinterpret_cast<LPARAM>(wide.data()));
    if (units <= 0) {
        return 0;
    }
    // Cut to the buffer, never inside a double-byte character.
    const std::string narrow =
        Narrow(std::u16string_view(wide.data(), static_cast<size_t>(units)), CP_ACP)
            .value_or(std::string());
    size_t n = 0;
    while (n < narrow.size()) {
        const size_t step = IsDBCSLeadByte(static_cast<BYTE>(narrow[n])) != FALSE ? 2 : 1;
        // One byte is kept for the terminator. With size 4 and two single-byte characters followed
        // by a double-byte one, the third would need 4 bytes where 3 fit, so 2 are copied.
        if (n + step > static_cast<size_t>(size - 1)) {
            break;
        }
        n += step;
    }
    std::memcpy(buffer, narrow.data(), n);
    buffer[n] = '\0';
    return static_cast<int32_t>(n);
}

BOOL SetWindowTextW(HWND window, LPCWSTR text) {
    if (LiveOrNull(window) == nullptr) {
        return FALSE;
    }
    // A null text clears the window, as an empty string does.
    const char16_t* wide = text != nullptr ? text : u"";
    return SendMessageW(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(wide)) != 0 ? TRUE : FALSE;
}

int32_t GetWindowTextW(HWND window, LPWSTR buffer, int32_t size) {
    if (buffer == nullptr || size <= 0) {
        return 0;
    }
    buffer[0] = u'\0';
    if (LiveOrNull(window) == nullptr) {
        return 0;
    }
    return static_cast<int32_t>(SendMessageW(window, WM_GETTEXT, static_cast<WPARAM>(size),
                                             reinterpret_cast<LPARAM>(buffer)));
}

int32_t MessageBoxA(HWND /*owner*/, LPCSTR text, LPCSTR caption, UINT type) {
    DialogUser* user = GetDialogUser();
    if (user == nullptr) {
        return 0;
    }
    // The user never receives a null pointer: a missing text becomes empty and a missing caption
    // becomes "Error".
    return user->OnMessageBox(text != nullptr ? text : "", caption != nullptr ? caption : "Error",
                              type);
}
