// Reaching windows of other processes through their window servers.
#pragma once

#include <win32/winuser.h>

#include <cstdint>
#include <string>
#include <vector>

namespace hv::win32::user::remote {

struct WindowInfo {
    HWND hwnd = nullptr;
    HWND owner = nullptr;
    DWORD processId = 0;
    DWORD threadId = 0;
    DWORD style = 0;  // WS_VISIBLE only when the window and all its ancestors are visible
    DWORD exStyle = 0;
    bool messageOnly = false;
    RECT rect{};  // screen coordinates
    std::int64_t zStamp = 0;
    std::u16string className;
    std::u16string text;
};

// The top-level (or message-only) windows of every other live process with windows. Processes
// that have died lose their index entry here.
std::vector<WindowInfo> listWindows(bool messageOnly);
// False when the window is gone or its process does not answer.
bool queryWindow(HWND hwnd, WindowInfo* info);

// Sends a message to a window of another process: WM_COPYDATA carries its data; pointer-carrying
// messages are refused. Waits at most timeoutMs, serving messages sent to this thread meanwhile.
// False (with the last error set) when the window is gone, the message refused or time ran out.
bool sendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, DWORD timeoutMs, LRESULT* result);
// Posts (or, with notify, sends without waiting for) a message to a window of another process.
bool postMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, bool notify);
bool showWindow(HWND hwnd, int command, bool* wasVisible);
bool setForeground(HWND hwnd);
// Tells the process that owns a window that it lost the foreground (nobody waits for it).
void notifyForegroundLost(HWND hwnd);

// Whether a message's parameters point into the sender's memory (and so cannot cross processes).
bool carriesPointer(UINT msg);

}  // namespace hv::win32::user::remote
