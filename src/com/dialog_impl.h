// Modal dialog classes in the manner of ATL: a window wrapper, a message map interface and a
// dialog base whose dialog procedure hands every message to the derived class's map.
#pragma once

#ifdef _WIN32
#include <commctrl.h>
#include <windows.h>
#else
#include "platform/win32.h"
#endif

#include <cstdint>

// The module whose resources hold the dialog templates (this module).
HINSTANCE DialogResourceInstance();

// The link between the dialog procedure and a derived class's handlers. TRUE means the message was
// handled and lResult holds its result; after FALSE the dialog procedure ignores lResult.
// dwMsgMapID selects a map, and the dialog procedure passes 0.
class CMessageMap {
public:
    virtual BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam,
                                      LRESULT& lResult, DWORD dwMsgMapID) = 0;

protected:
    // Protected and not virtual, so an object cannot be deleted through a CMessageMap pointer.
    ~CMessageMap() = default;
};

// Forwards to the Win32 dialog calls for m_hWnd. It does not own the window: destroying or copying
// the wrapper leaves the window alone.
class CWindow {
public:
    // Set when the dialog's first message arrives and cleared at WM_NCDESTROY, so the control
    // methods are of use only between the two, from WM_INITDIALOG on.
    HWND m_hWnd = nullptr;

    HWND GetDlgItem(int32_t id) const { return ::GetDlgItem(m_hWnd, id); }
    LRESULT SendDlgItemMessage(int32_t id, UINT message, WPARAM wParam = 0,
                               LPARAM lParam = 0) const {
        return ::SendDlgItemMessageW(m_hWnd, id, message, wParam, lParam);
    }
    BOOL CheckDlgButton(int32_t id, UINT check) const {
        return ::CheckDlgButton(m_hWnd, id, check);
    }
    UINT IsDlgButtonChecked(int32_t id) const { return ::IsDlgButtonChecked(m_hWnd, id); }
    // With isSigned left at TRUE the value is shown as a signed number: 0xFFFFFFFF appears as -1.
    // Pass FALSE for large unsigned values.
    BOOL SetDlgItemInt(int32_t id, UINT value, BOOL isSigned = TRUE) const {
        return ::SetDlgItemInt(m_hWnd, id, value, isSigned);
    }
    // 0 is the answer both for a field holding 0 and for text that is not a number; only
    // translated tells them apart.
    UINT GetDlgItemInt(int32_t id, BOOL* translated = nullptr, BOOL isSigned = TRUE) const {
        return ::GetDlgItemInt(m_hWnd, id, translated, isSigned);
    }
    BOOL SetDlgItemText(int32_t id, const char* text) const {
        return ::SetDlgItemTextA(m_hWnd, id, text);
    }
    // size counts the terminator, so at most size - 1 characters arrive; the answer is the number
    // copied without it.
    UINT GetDlgItemText(int32_t id, char* buffer, int32_t size) const {
        return ::GetDlgItemTextA(m_hWnd, id, buffer, size);
    }
};

// Joins the handle and the message map in one object; the virtual destructor allows deletion
// through this type.
class CWindowImplRoot : public CWindow, public CMessageMap {
public:
    virtual ~CWindowImplRoot() = default;
};

class CDialogImplBaseT : public CWindowImplRoot {
public:
    // The result becomes the return value of DoModal. The window is not gone when this returns:
    // the dialog manager closes it after the running handler has finished.
    BOOL EndDialog(INT_PTR result) { return ::EndDialog(m_hWnd, result); }

protected:
    // Runs template `id` of this module with this object answering its messages.
    INT_PTR RunModal(uint32_t id, HWND owner, LPARAM initParam);

private:
    // Static because Win32 calls it without an object. The first message binds the object being
    // created to the window through DWLP_USER, and later messages find it there, so derived
    // classes must leave that slot alone.
    static INT_PTR DialogProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam);
};

// T names its template with IDD and its message map with the macros below.
template <class T>
class CAxDialogImpl : public CDialogImplBaseT {
public:
    // Returns only after the dialog has closed. The default owner is looked up at each call, and
    // initParam arrives as the lParam of WM_INITDIALOG. T::IDD is needed only once DoModal is
    // used, so T may still be incomplete when it names this base.
    INT_PTR DoModal(HWND owner = ::GetActiveWindow(), LPARAM initParam = 0) {
        return RunModal(static_cast<uint32_t>(T::IDD), owner, initParam);
    }
};

// Message map. A handler sets bHandled to FALSE to pass the message on; the result of a
// handled message is the handler's result.
#define BEGIN_MSG_MAP(theClass)                                                   \
public:                                                                           \
    BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, \
                              LRESULT& lResult, DWORD dwMsgMapID) override {      \
        (void)hWnd;                                                               \
        BOOL bHandled = TRUE;                                                     \
        if (dwMsgMapID == 0) {
// Entries are tried in the order written. bHandled is set to TRUE again before each call because
// an earlier handler may have cleared it to pass the message on.
#define MESSAGE_HANDLER(msg, func)                      \
    if (uMsg == (msg)) {                                \
        bHandled = TRUE;                                \
        lResult = func(uMsg, wParam, lParam, bHandled); \
        if (bHandled) {                                 \
            return TRUE;                                \
        }                                               \
    }

// Matches every notification code of the control. A wParam of 0x00010002 is split into id 2 and
// code 1, and the handler receives the code first. The cast to WORD lets an id of -1 match 0xFFFF.
#define COMMAND_ID_HANDLER(id, func)                                                              \
    if (uMsg == WM_COMMAND && LOWORD(wParam) == static_cast<WORD>(id)) {                          \
        bHandled = TRUE;                                                                          \
        lResult = func(HIWORD(wParam), LOWORD(wParam), reinterpret_cast<HWND>(lParam), bHandled); \
        if (bHandled) {                                                                           \
            return TRUE;                                                                          \
        }                                                                                         \
    }

// Narrower than COMMAND_ID_HANDLER, so for the same id it belongs before that entry, which would
// otherwise take the message first.
#define COMMAND_HANDLER(id, code, func)                                                           \
    if (uMsg == WM_COMMAND && LOWORD(wParam) == static_cast<WORD>(id) &&                          \
        HIWORD(wParam) == static_cast<WORD>(code)) {                                              \
        bHandled = TRUE;                                                                          \
        lResult = func(HIWORD(wParam), LOWORD(wParam), reinterpret_cast<HWND>(lParam), bHandled); \
        if (bHandled) {                                                                           \
            return TRUE;                                                                          \
        }                                                                                         \
    }

// lParam is tested before it is read as an NMHDR. Notification codes are often negative numbers
// while the field is unsigned, hence the cast: -2 is compared as 0xFFFFFFFE.
#define NOTIFY_HANDLER(id, cd, func)                                                              \
    if (uMsg == WM_NOTIFY && lParam != 0 &&                                                       \
        reinterpret_cast<const NMHDR*>(lParam)->idFrom == static_cast<UINT_PTR>(id) &&            \
        reinterpret_cast<const NMHDR*>(lParam)->code == static_cast<UINT>(cd)) {                  \
        bHandled = TRUE;                                                                          \
        lResult = func(static_cast<int32_t>(wParam), reinterpret_cast<NMHDR*>(lParam), bHandled); \
        if (bHandled) {                                                                           \
            return TRUE;                                                                          \
        }                                                                                         \
    }

// Closes the map test and the function that BEGIN_MSG_MAP opened, so the two must be used as a
// pair. Members declared after it are public unless a new access label follows.
#define END_MSG_MAP() \
    }                 \
    return FALSE;     \
    }
