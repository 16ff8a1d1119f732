// Helpers for the tests of windows and messages: a fresh machine folder and null display per
// test, a window class whose procedure logs every message, and a message pump.
#pragma once

#include "test_support.h"

#include <hvtest/temp_root.h>
#include <win32/internal/hv_root.h>
#include <win32/internal/message_clock.h>
#include <win32/internal/null_display.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

inline bool operator==(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
inline void PrintTo(const RECT& r, std::ostream* os) {
    *os << "{" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << "}";
}

namespace hv::win32::test {

struct LoggedMessage {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD thread;
};

// Every message that reaches a logging window, in order, from any thread.
class MessageLog {
public:
    static MessageLog& instance() {
        static MessageLog log;
        return log;
    }
    void add(const LoggedMessage& m) {
        std::lock_guard guard(lock_);
        entries_.push_back(m);
    }
    std::vector<LoggedMessage> entries() const {
        std::lock_guard guard(lock_);
        return entries_;
    }
    // The message numbers one window got, in order, keeping only those in the list when given.
    std::vector<UINT> messagesOf(HWND hwnd, const std::vector<UINT>& only = {}) const {
        std::vector<UINT> out;
        for (auto& e : entries()) {
            if (e.hwnd != hwnd) continue;
            if (!only.empty() && std::find(only.begin(), only.end(), e.message) == only.end()) continue;
            out.push_back(e.message);
        }
        return out;
    }
    // (window, message) pairs for the given messages, in order, across windows.
    std::vector<std::pair<HWND, UINT>> sequence(const std::vector<UINT>& only) const {
        std::vector<std::pair<HWND, UINT>> out;
        for (auto& e : entries()) {
            if (std::find(only.begin(), only.end(), e.message) != only.end())
                out.emplace_back(e.hwnd, e.message);
        }
        return out;
    }
    void clear() {
        std::lock_guard guard(lock_);
        entries_.clear();
    }

private:
    mutable std::mutex lock_;
    std::vector<LoggedMessage> entries_;
};

inline LRESULT CALLBACK loggingProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    MessageLog::instance().add(LoggedMessage{hwnd, msg, wParam, lParam, GetCurrentThreadId()});
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// Dispatches everything waiting in the calling thread's queue; answers how many messages.
inline int pumpMessages() {
    MSG msg;
    int n = 0;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
        ++n;
    }
    return n;
}

// Pumps the queue, then answers the logged messages of the given kinds and clears the log.
inline std::vector<LoggedMessage> pumpedMessages(const std::vector<UINT>& kinds) {
    pumpMessages();
    std::vector<LoggedMessage> out;
    for (auto& e : MessageLog::instance().entries()) {
        if (std::find(kinds.begin(), kinds.end(), e.message) != kinds.end()) out.push_back(e);
    }
    MessageLog::instance().clear();
    return out;
}

// The messages PeekMessageW hands out, in order, without dispatching them; WM_PAINT is
// validated so it is not handed out again.
inline std::vector<UINT> drainQueue() {
    std::vector<UINT> out;
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        out.push_back(msg.message);
        if (msg.message == WM_PAINT) ValidateRect(msg.hwnd, nullptr);
        if (msg.message == WM_QUIT) break;
    }
    return out;
}

// A fresh HV_ROOT, the default null display, the real clock, an empty log, and a logging
// window class "HvTestLogging" (CS_DBLCLKS) registered for the test.
class WindowTest : public ::testing::Test {
protected:
    static constexpr const char16_t* kLoggingClass = u"HvTestLogging";

    void SetUp() override {
        root_.emplace("hv-win-test");
        hv::win32::nulldisplay::resetForTests();
        hv::win32::useManualMessageClock(false);
        drainQueue();  // nothing left over from an earlier test on this thread
        MessageLog::instance().clear();
        WNDCLASSW wc{};
        wc.style = CS_DBLCLKS;
        wc.lpfnWndProc = loggingProc;
        wc.lpszClassName = kLoggingClass;
        ASSERT_NE(RegisterClassW(&wc), 0);
    }

    void TearDown() override {
        for (HWND hwnd : created_) {
            if (IsWindow(hwnd)) DestroyWindow(hwnd);
        }
        UnregisterClassW(kLoggingClass, nullptr);
        hv::win32::useManualMessageClock(false);
        root_.reset();
    }

    // A logging window, destroyed at the end of the test if still there.
    HWND makeWindow(DWORD style = WS_OVERLAPPEDWINDOW, HWND parent = nullptr, const char16_t* title = u"",
                    RECT rect = RECT{100, 100, 500, 400}, DWORD exStyle = 0) {
        HWND hwnd =
            CreateWindowExW(exStyle, kLoggingClass, title, style, rect.left, rect.top, rect.right - rect.left,
                            rect.bottom - rect.top, parent, nullptr, nullptr, nullptr);
        if (hwnd) created_.push_back(hwnd);
        return hwnd;
    }

    const std::string& root() const { return root_->path(); }

private:
    std::optional<hv::test::TempRoot> root_;
    std::vector<HWND> created_;
};

}  // namespace hv::win32::test
