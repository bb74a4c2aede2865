// Windows: acts on the modal dialog that the calling thread is about to show, the way a person
// would, with window messages sent from a helper thread while the dialog's modal loop runs.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include "platform/win32.h"

class DialogDriver {
public:
    // Waits (up to timeoutMs) for a dialog window of the calling thread, then runs act with it.
    explicit DialogDriver(std::function<void(HWND)> act, uint32_t timeoutMs = 20000);
    ~DialogDriver();
    DialogDriver(const DialogDriver&) = delete;
    DialogDriver& operator=(const DialogDriver&) = delete;

    // Whether a dialog was found and acted on.
    bool Acted() const { return m_acted; }

    // The actions of a person. Click presses a button (a radio button or check box changes as
    // it would); End presses OK or Cancel.
    static void Click(HWND dialog, int32_t id);
    static void SetText(HWND dialog, int32_t id, const std::string& text);
    static std::string Text(HWND dialog, int32_t id);
    static void MoveSlider(HWND dialog, int32_t id, int32_t position);
    static void End(HWND dialog, int32_t id);

private:
    std::atomic<bool> m_acted{false};
    std::thread m_thread;
};
