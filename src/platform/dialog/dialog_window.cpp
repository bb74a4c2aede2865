/*
 * Plays the part of the Windows window manager for dialogs, in memory. CreateDialogWindow builds a
 * dialog and its controls from a template, ControlMessage carries out messages sent to a control,
 * and DispatchToDialog runs the dialog procedure and adds default handling for what it leaves
 * unhandled. Changes to controls come back to the procedure through NotifyCommand as direct calls,
 * so a procedure that sets an edit's text is re-entered before that call returns. Texts are stored
 * in the ANSI code page and converted to and from UTF-16 as messages pass.
 */
#include "platform/dialog/dialog_window.h"

#include <algorithm>
#include <string>

#include "platform/codepage.h"
#include "platform/text_coding.h"

namespace dialog_detail {
namespace {

// Folds ASCII letters only and ignores the locale; all other bytes stay as they are.
char FoldCase(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// List boxes order and search their entries without regard to case.
int CompareNoCase(const std::string& a, const std::string& b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        // Compared as unsigned bytes, so that characters from 0x80 up sort after ASCII even where
        // char is signed.
        const auto ca = static_cast<unsigned char>(FoldCase(a[i]));
        const auto cb = static_cast<unsigned char>(FoldCase(b[i]));
        if (ca != cb) {
            return ca < cb ? -1 : 1;
        }
    }
    // When one text begins with the other, the shorter goes first: Arial before Arial Black.
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// An empty prefix matches every text.
bool StartsWithNoCase(const std::string& text, const std::string& prefix) {
    return text.size() >= prefix.size() &&
           CompareNoCase(text.substr(0, prefix.size()), prefix) == 0;
}

// Class names are matched without regard to case. An unknown class becomes Other, for which
// ControlMessage answers the text messages alone.
WindowKind KindOf(const std::string& className) {
    std::string upper = className;
    std::transform(upper.begin(), upper.end(), upper.begin(), FoldCase);
    if (upper == "BUTTON") {
        return WindowKind::Button;
    }
    if (upper == "STATIC") {
        return WindowKind::Static;
    }
    if (upper == "EDIT") {
        return WindowKind::Edit;
    }
    if (upper == "COMBOBOX") {
        return WindowKind::ComboBox;
    }
    if (upper == "MSCTLS_TRACKBAR32") {
        return WindowKind::Trackbar;
    }
    return WindowKind::Other;
}

// Counts bytes of the stored text, not UTF-16 units; the selection offsets use the same measure.
int32_t TextLength(const HWND__* w) {
    return static_cast<int32_t>(std::min<size_t>(w->text.size(), INT32_MAX));
}

// Windows keep their texts in the ANSI code page here; W messages carry UTF-16, as on Windows.
std::u16string AnsiToWide(const std::string& text) {
    return Widen(text, CP_ACP).value_or(std::u16string());
}

// Copies text with its terminator into a caller's buffer of `size` UTF-16 units.
LRESULT CopyText(const std::string& text, WPARAM size, LPARAM buffer) {
    auto* out = reinterpret_cast<char16_t*>(buffer);
    if (out == nullptr || size == 0) {
        return 0;
    }
    const std::u16string wide = AnsiToWide(text);
    // The size includes the terminator, so Arial copied into 5 units gives Aria and returns 4. A
    // size of 0 has already returned, so the subtraction cannot wrap.
    const size_t n = std::min<size_t>(wide.size(), size - 1);
    std::copy_n(wide.data(), n, out);
    out[n] = u'\0';
    return static_cast<LRESULT>(n);
}

// The UTF-16 text argument of a W message.
std::string TextArgument(LPARAM lParam) {
    const auto* text = reinterpret_cast<const char16_t*>(lParam);
    if (text == nullptr) {
        return {};
    }
    return Narrow(text, CP_ACP).value_or(std::string());
}

int32_t ClampPosition(const HWND__* w, LPARAM value) {
    const int64_t v = static_cast<int64_t>(value);
    return static_cast<int32_t>(std::clamp<int64_t>(v, w->rangeMin, w->rangeMax));
}

// The entry at or after start + 1 (wrapping once round the list) that matches.
template <typename Match>
LRESULT FindItem(const HWND__* w, WPARAM start, Match match) {
    const auto count = static_cast<int64_t>(w->items.size());
    const auto from = static_cast<int64_t>(static_cast<INT_PTR>(start));
    // The start names the entry before the first one tried. With 4 entries and start 2 the order
    // is 3, 0, 1, 2, so the start itself comes last; a start of -1 or past the end begins at 0. An
    // empty list never enters the loop, so the remainder is not taken by zero.
    const int64_t first = (from < 0 || from >= count) ? 0 : from + 1;
    for (int64_t k = 0; k < count; ++k) {
        const int64_t i = (first + k) % count;
        if (match(w->items[static_cast<size_t>(i)])) {
            return static_cast<LRESULT>(i);
        }
    }
    return CB_ERR;
}

// The index must be a valid entry or negative; a negative one empties the edit field. No
// notification goes out, unlike a choice made by the user.
void SelectItem(HWND__* w, int32_t index) {
    w->curSel = index;
    w->text = index >= 0 ? w->items[static_cast<size_t>(index)] : std::string();
    w->selStart = 0;
    w->selEnd = TextLength(w);
}

LRESULT ComboMessage(HWND__* w, UINT message, WPARAM wParam, LPARAM lParam) {
    const auto count = static_cast<int64_t>(w->items.size());
    switch (message) {
        case CB_ADDSTRING: {
            if (lParam == 0) {
                return CB_ERR;
            }
            std::string item = TextArgument(lParam);
            auto where = w->items.end();
            // A sorted list takes the new entry after those that compare equal, so entries
            // differing only in case keep the order they came in. The search relies on the list
            // being sorted already, which holds while entries come in through this message.
            if ((w->style & CBS_SORT) != 0) {
                where = std::upper_bound(w->items.begin(), w->items.end(), item,
                                         [](const std::string& a, const std::string& b) {
                                             return CompareNoCase(a, b) < 0;
                                         });
            }
            // Worked out before the insertion, which invalidates the iterator.
            const auto index = static_cast<int32_t>(where - w->items.begin());
            w->items.insert(where, std::move(item));
            // An insertion at or before the selected entry pushes it down, so curSel has to
            // follow: with curSel 2, an insertion at 1 makes it 3. With nothing selected, -1 is
            // below any index and stays.
            if (w->curSel >= index) {
                ++w->curSel;
            }
            return index;
        }
        case CB_GETCOUNT:
            return static_cast<LRESULT>(count);
        case CB_GETCURSEL:
            return w->curSel;
        case CB_SETCURSEL: {
            // The cast through INT_PTR turns an unsigned all-ones wParam back into -1, the usual
            // way to clear the selection. CB_ERR comes back in that case too, as on Windows.
            const auto index = static_cast<int64_t>(static_cast<INT_PTR>(wParam));
            if (index < 0 || index >= count) {
                SelectItem(w, -1);
                return CB_ERR;
            }
            SelectItem(w, static_cast<int32_t>(index));
            return static_cast<LRESULT>(index);
        }
        case CB_GETLBTEXT:
        case CB_GETLBTEXTLEN: {
            const auto index = static_cast<int64_t>(static_cast<INT_PTR>(wParam));
            if (index < 0 || index >= count) {
                return CB_ERR;
            }
            const std::string& item = w->items[static_cast<size_t>(index)];
            if (message == CB_GETLBTEXT) {
                // The caller's buffer holds the whole entry, as the control assumes.
                return CopyText(item, SIZE_MAX, lParam);
            }
            // Counts UTF-16 units without the terminator, so a caller's buffer for CB_GETLBTEXT
            // needs one unit more.
            return static_cast<LRESULT>(AnsiToWide(item).size());
        }
        case CB_RESETCONTENT:
            w->items.clear();
            w->curSel = -1;
            return TRUE;
        case CB_FINDSTRING:
        case CB_FINDSTRINGEXACT:
        case CB_SELECTSTRING: {
            if (lParam == 0) {
                return CB_ERR;
            }
            // Only CB_FINDSTRINGEXACT asks for the whole entry; the other two accept a prefix, so
            // ari finds Arial.
            const std::string wanted = TextArgument(lParam);
            const LRESULT found =
                message == CB_FINDSTRINGEXACT
                    ? FindItem(w, wParam,
                               [&](const std::string& s) { return CompareNoCase(s, wanted) == 0; })
                    : FindItem(w, wParam,
                               [&](const std::string& s) { return StartsWithNoCase(s, wanted); });
            // A search that finds nothing leaves the old selection and text in place.
            if (message == CB_SELECTSTRING && found != CB_ERR) {
                SelectItem(w, static_cast<int32_t>(found));
            }
            return found;
        }
        case CB_SETEDITSEL: {
            const int32_t length = TextLength(w);
            // Both halves are signed 16-bit values, so 0xFFFF reads as -1. As an end it means the
            // end of the text: on a text of 5 bytes, start 1 and end -1 select 1 to 5.
            const auto start = static_cast<int16_t>(LOWORD(static_cast<uintptr_t>(lParam)));
            const auto end = static_cast<int16_t>(HIWORD(static_cast<uintptr_t>(lParam)));
            if (start == -1) {  // removes the selection, leaving the caret
                w->selStart = w->selEnd;
                return TRUE;
            }
            int32_t a = std::clamp<int32_t>(start, 0, length);
            int32_t b = end == -1 ? length : std::clamp<int32_t>(end, 0, length);
            if (a > b) {
                std::swap(a, b);
            }
            w->selStart = a;
            w->selEnd = b;
            return TRUE;
        }
        case CB_GETEDITSEL: {
            // Either pointer may be null. The return value carries both ends as well, cut to 16
            // bits each.
            if (auto* start = reinterpret_cast<DWORD*>(wParam)) {
                *start = static_cast<DWORD>(w->selStart);
            }
            if (auto* end = reinterpret_cast<DWORD*>(lParam)) {
                *end = static_cast<DWORD>(w->selEnd);
            }
            return static_cast<LRESULT>(
                MAKELPARAM(static_cast<uint32_t>(w->selStart), static_cast<uint32_t>(w->selEnd)));
        }
        default:
            return 0;
    }
}

// The range messages break out of the switch to share the adjustment at its end; the others return
// at once. Nothing here notifies the dialog, so moving the thumb from code sends no WM_HSCROLL.
LRESULT TrackbarMessage(HWND__* w, UINT message, LPARAM lParam) {
    switch (message) {
        case TBM_GETPOS:
            return w->position;
        case TBM_GETRANGEMIN:
            return w->rangeMin;
        case TBM_GETRANGEMAX:
            return w->rangeMax;
        case TBM_SETPOS:
            w->position = ClampPosition(w, lParam);
            return 0;
        case TBM_SETRANGE:
            // This message packs both ends as signed 16-bit halves, so a range of -10 to 10 works;
            // the two single-ended messages below take 32 bits each.
            w->rangeMin = static_cast<int16_t>(LOWORD(static_cast<uintptr_t>(lParam)));
            w->rangeMax = static_cast<int16_t>(HIWORD(static_cast<uintptr_t>(lParam)));
            break;
        case TBM_SETRANGEMIN:
            w->rangeMin = static_cast<int32_t>(lParam);
            break;
        case TBM_SETRANGEMAX:
            w->rangeMax = static_cast<int32_t>(lParam);
            break;
        default:
            return 0;
    }
    // A new range keeps the thumb inside it.
    if (w->rangeMax < w->rangeMin) {
        // The minimum wins: on a range of 0 to 100, a new minimum of 150 gives 150 to 150, and the
        // thumb follows to 150. This has to come before the clamp, which needs an ordered range.
        w->rangeMax = w->rangeMin;
    }
    w->position = std::clamp(w->position, w->rangeMin, w->rangeMax);
    return 0;
}

}  // namespace

// Head of the calling thread's chain of open dialogs, linked through outer. It is returned by
// reference so that a caller can replace it.
HWND__*& InnermostDialog() {
    // A plain pointer: thread-local objects with destructors in a loaded module outlive
    // neither the module nor every leak checker.
    thread_local HWND__* innermost = nullptr;
    return innermost;
}

// Compares addresses and never reads through the given pointer, so a handle whose window is gone
// may be asked about. Only dialogs in the calling thread's chain are found.
bool IsLive(const HWND__* window) {
    if (window == nullptr) {
        return false;
    }
    for (HWND__* dialog = InnermostDialog(); dialog != nullptr; dialog = dialog->outer) {
        if (dialog == window) {
            return true;
        }
        for (const auto& control : dialog->controls) {
            if (control.get() == window) {
                return true;
            }
        }
    }
    return false;
}

// Ids need not be unique, since labels often share IDC_STATIC; the first control in template order
// is the one returned.
HWND__* FindControl(HWND__* dialog, int32_t id) {
    if (dialog == nullptr) {
        return nullptr;
    }
    for (const auto& control : dialog->controls) {
        if (control->id == id) {
            return control.get();
        }
    }
    return nullptr;
}

// The returned window owns its controls. Its procedure and its place in the dialog chain are not
// set here.
std::unique_ptr<HWND__> CreateDialogWindow(const DialogTemplate& dialog) {
    auto window = std::make_unique<HWND__>();
    window->kind = WindowKind::Dialog;
    window->style = dialog.style;
    window->text = dialog.caption;
    window->enabled = (dialog.style & WS_DISABLED) == 0;
    for (const DialogControlTemplate& c : dialog.controls) {
        auto control = std::make_unique<HWND__>();
        control->kind = KindOf(c.className);
        // A plain back pointer; it stays valid when the owning unique_ptr is moved, because the
        // window itself does not move.
        control->parent = window.get();
        control->id = c.id;
        control->style = c.style;
        control->className = c.className;
        control->enabled = (c.style & WS_DISABLED) == 0;
        // A combo box starts with an empty edit field; its template text names nothing.
        if (control->kind != WindowKind::ComboBox) {
            control->text = c.text;
        }
        window->controls.push_back(std::move(control));
    }
    return window;
}

void NotifyCommand(HWND__* control, UINT code) {
    HWND__* dialog = control->parent;
    if (dialog == nullptr) {
        return;
    }
    // The id is cut to 16 bits in the low word, so a control with id -1 reports as 65535; the
    // notification code goes in the high word.
    DispatchToDialog(dialog, WM_COMMAND, MAKEWPARAM(static_cast<uint32_t>(control->id), code),
                     reinterpret_cast<LPARAM>(control));
}

// Text and caret are in place before the notification, because the handler may read them or set
// the text again.
void SetControlText(HWND__* control, std::string text, bool notify) {
    control->text = std::move(text);
    control->selStart = control->selEnd = 0;
    if (notify && control->kind == WindowKind::Edit) {
        NotifyCommand(control, EN_CHANGE);
    }
}

LRESULT DispatchToDialog(HWND__* dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (dialog->proc == nullptr) {
        return 0;
    }
    // Reset so that the result of an earlier message cannot pass for this one's. A nested dispatch
    // resets it as well, so a procedure has to set its result after any calls that notify it
    // again.
    dialog->msgResult = 0;
    const INT_PTR handled = dialog->proc(dialog, message, wParam, lParam);
    if (handled != 0) {
        // The dialog procedure answers WM_INITDIALOG itself; other results it leaves in
        // DWLP_MSGRESULT.
        return message == WM_INITDIALOG ? handled : dialog->msgResult;
    }
    // From here on come the defaults, reached only when the procedure returned 0.
    if (message == WM_SETTEXT) {
        dialog->text = TextArgument(lParam);
        return TRUE;
    }
    if (message == WM_GETTEXT) {
        return CopyText(dialog->text, wParam, lParam);
    }
    if (message == WM_GETTEXTLENGTH) {
        return static_cast<LRESULT>(AnsiToWide(dialog->text).size());
    }
    if (message == WM_CLOSE) {
        // The close box is the Cancel button.
        HWND__* cancel = FindControl(dialog, IDCANCEL);
        // Sent even when the dialog has no Cancel control, with a null lParam. Nothing here ends
        // the dialog; that is up to the procedure's answer to the command.
        DispatchToDialog(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                         reinterpret_cast<LPARAM>(cancel));
    }
    return 0;
}

// The text messages work alike for every kind of control, so they are answered before the kind is
// looked at.
LRESULT ControlMessage(HWND__* w, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_SETTEXT:
            // Setting an edit's text notifies its dialog as typing does; a combo box's does not.
            SetControlText(w, TextArgument(lParam), true);
            return TRUE;
        case WM_GETTEXT:
            return CopyText(w->text, wParam, lParam);
        case WM_GETTEXTLENGTH:
            return static_cast<LRESULT>(AnsiToWide(w->text).size());
        default:
            break;
    }
    switch (w->kind) {
        case WindowKind::Button:
            if (message == BM_GETCHECK) {
                return w->check;
            }
            if (message == BM_SETCHECK) {
                const DWORD type = w->ButtonType();
                // Push buttons and group boxes have no check state to set. For the rest only this
                // button changes: others in a radio group keep their state, and no BN_CLICKED is
                // sent.
                if (type != BS_PUSHBUTTON && type != BS_DEFPUSHBUTTON && type != BS_GROUPBOX) {
                    w->check = wParam == BST_CHECKED ? BST_CHECKED : BST_UNCHECKED;
                }
            }
            return 0;
        case WindowKind::ComboBox:
            return ComboMessage(w, message, wParam, lParam);
        case WindowKind::Trackbar:
            return TrackbarMessage(w, message, lParam);
        default:
            return 0;
    }
}

}  // namespace dialog_detail
