#include "com/dialog_impl.h"

#ifdef _WIN32
extern "C" IMAGE_DOS_HEADER __ImageBase;
#else
#include "platform/services.h"
#endif

namespace {

// The object whose dialog is being created; its first message binds it to the window.
thread_local CDialogImplBaseT* t_creating = nullptr;

}  // namespace

HINSTANCE DialogResourceInstance() {
#ifdef _WIN32
    return reinterpret_cast<HINSTANCE>(&__ImageBase);
#else
    return GetModuleInstance();
#endif
}

INT_PTR CDialogImplBaseT::RunModal(uint32_t id, HWND owner, LPARAM initParam) {
    CDialogImplBaseT* const outer = t_creating;  // a dialog opened from a dialog's handler
    t_creating = this;
    const INT_PTR result = ::DialogBoxParamW(DialogResourceInstance(), MAKEINTRESOURCEW(id), owner,
                                             &CDialogImplBaseT::DialogProc, initParam);
    t_creating = outer;
    m_hWnd = nullptr;
    return result;
}

INT_PTR CDialogImplBaseT::DialogProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
    auto* self = reinterpret_cast<CDialogImplBaseT*>(::GetWindowLongPtrW(hWnd, DWLP_USER));
    if (self == nullptr) {
        self = t_creating;
        if (self == nullptr) {
            return FALSE;
        }
        t_creating = nullptr;
        self->m_hWnd = hWnd;
        ::SetWindowLongPtrW(hWnd, DWLP_USER, reinterpret_cast<LONG_PTR>(self));
    }
    LRESULT lResult = 0;
    const BOOL handled = self->ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, 0);
    if (uMsg == WM_NCDESTROY) {
        ::SetWindowLongPtrW(hWnd, DWLP_USER, 0);
        self->m_hWnd = nullptr;
    }
    if (!handled) {
        return FALSE;
    }
    // WM_INITDIALOG answers through the procedure's own result (the focus choice); every other
    // handled message's result goes where the dialog manager reads it.
    if (uMsg == WM_INITDIALOG) {
        return static_cast<INT_PTR>(lResult);
    }
    ::SetWindowLongPtrW(hWnd, DWLP_MSGRESULT, lResult);
    return TRUE;
}
