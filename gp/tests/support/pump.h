// Runs the calling thread's message loop until a condition holds or the time is up, the way the
// control panel's loop delivers device changes to the library's window.
#pragma once

#include <win32/windows.h>

#include <hvtest/event_wait.h>

#include <chrono>
#include <functional>

namespace HV::GP::test {

inline bool pumpUntil(const std::function<bool()>& done,
                      std::chrono::milliseconds limit = std::chrono::milliseconds(hv::test::kEventWaitMs)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end) {
            return false;
        }
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    return true;
}

}  // namespace HV::GP::test
