/*
 * Finds a dialog from a helper thread and works its controls with window messages while the
 * constructing thread runs the dialog. The constructor starts the polling, the callback uses the
 * static actions, and the destructor waits for the thread.
 */
#include "host/lib/dialog_driver_win32.h"

#include "host/lib/rastergate_file_stream.h"

#include <chrono>
#include <vector>

namespace {

// #32770 is the system's window class for dialog boxes; returning FALSE stops the enumeration at
// the first visible one.
BOOL CALLBACK FindDialog(HWND window, LPARAM param) {
    char16_t name[16] = {};
    if (IsWindowVisible(window) && GetClassNameW(window, name, 16) > 0 &&
        std::u16string(name) == u"#32770") {
        *reinterpret_cast<HWND*>(param) = window;
        return FALSE;
    }
    return TRUE;
}

}  // namespace

DialogDriver::DialogDriver(std::function<void(HWND)> act, uint32_t timeoutMs) {
    // Taken outside the lambda, because inside it the call would name the helper thread.
    const DWORD owner = GetCurrentThreadId();
    m_thread = std::thread([this, owner, act = std::move(act), timeoutMs] {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < deadline) {
            HWND dialog = nullptr;
            EnumThreadWindows(owner, &FindDialog, reinterpret_cast<LPARAM>(&dialog));
            if (dialog != nullptr) {
                act(dialog);
                m_acted = true;
                return;
            }
            Sleep(20);
        }
    });
}

DialogDriver::~DialogDriver() {
    // Blocks until act has run or the timeout has passed, so what act captured by reference must
    // outlive the driver.
    m_thread.join();
}

void DialogDriver::Click(HWND dialog, int32_t id) {
    SendMessageW(GetDlgItem(dialog, id), BM_CLICK, 0, 0);
}

void DialogDriver::SetText(HWND dialog, int32_t id, const std::string& text) {
    const std::u16string wide = WidenUtf8(text);
    SendMessageW(GetDlgItem(dialog, id), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(wide.c_str()));
}

std::string DialogDriver::Text(HWND dialog, int32_t id) {
    char text[256] = {};
    GetDlgItemTextA(dialog, id, text, sizeof text);
    return text;
}

void DialogDriver::MoveSlider(HWND dialog, int32_t id, int32_t position) {
    const HWND slider = GetDlgItem(dialog, id);
    // TBM_SETPOS moves the thumb without telling the parent, so the notifications a drag would
    // cause are sent by hand.
    SendMessageW(slider, TBM_SETPOS, TRUE, position);
    SendMessageW(dialog, WM_HSCROLL, MAKEWPARAM(TB_THUMBPOSITION, position),
                 reinterpret_cast<LPARAM>(slider));
    NMHDR released{slider, static_cast<UINT_PTR>(id), static_cast<UINT>(NM_RELEASEDCAPTURE)};
    SendMessageW(dialog, WM_NOTIFY, static_cast<WPARAM>(id), reinterpret_cast<LPARAM>(&released));
}

void DialogDriver::End(HWND dialog, int32_t id) {
    // Posted, not sent, so the helper thread does not wait while the dialog closes.
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}
