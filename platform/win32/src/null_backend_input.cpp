// Pointer and keyboard of the null display: the state the input calls read, and the input a
// test gives, turned into the mouse and key messages of the window that should get them.
#include "keyboard_layout.h"
#include "null_backend_menus.h"
#include "window_state.h"

#include <win32/internal/null_display.h>
#include <win32/internal/null_display_tray.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace hv::win32::user {
namespace {

constexpr std::uint64_t kDoubleClickMs = 500;
constexpr int kDoubleClickSlop = 2;  // half of SM_CXDOUBLECLK either way

struct InputState {
    POINT cursor{0, 0};
    BYTE keys[256]{};       // 0x80 held, 0x01 toggled
    bool altAlone = false;  // Alt went down and no system key came up since
    HCURSOR cursorHandle = nullptr;
    int showCount = 0;
    HWND lastClickWindow = nullptr;
    UINT lastClickMessage = 0;
    std::uint64_t lastClickTime = 0;
    POINT lastClickPos{};
};

InputState& input() {
    static auto* state = new InputState;
    return *state;
}

bool held(int vk) {
    return input().keys[vk & 0xFF] & 0x80;
}

WPARAM mouseKeyFlagsLocked() {
    WPARAM flags = 0;
    if (held(VK_LBUTTON)) flags |= MK_LBUTTON;
    if (held(VK_RBUTTON)) flags |= MK_RBUTTON;
    if (held(VK_MBUTTON)) flags |= MK_MBUTTON;
    if (held(VK_SHIFT)) flags |= MK_SHIFT;
    if (held(VK_CONTROL)) flags |= MK_CONTROL;
    return flags;
}

std::shared_ptr<Window> captureWindowLocked() {
    for (auto& queue : allQueuesLocked()) {
        if (auto w = findWindowLocked(queue->capture)) return w;
    }
    return nullptr;
}

void enqueueInputLocked(const std::shared_ptr<Window>& window, const MSG& msg, UINT kind) {
    auto& queue = *window->queue;
    std::array<BYTE, 256> keys;
    std::copy(std::begin(input().keys), std::end(input().keys), keys.begin());
    if (msg.message == WM_MOUSEMOVE && !queue.input.empty() && queue.input.back().message == WM_MOUSEMOVE &&
        queue.input.back().hwnd == msg.hwnd) {
        queue.input.back() = msg;  // moves coalesce, as on Windows
        queue.inputKeys.back() = keys;
    } else {
        queue.input.push_back(msg);
        queue.inputKeys.push_back(keys);
    }
    queue.wakeLocked(kind);
}

MSG inputMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return makeMessageAt(hwnd, message, wParam, lParam, input().cursor);
}

// The tracked window gets WM_MOUSELEAVE once the pointer is no longer over its client area.
void checkMouseLeaveLocked(HWND over, bool inClient) {
    for (auto& queue : allQueuesLocked()) {
        HWND tracked = queue->trackLeave;
        if (!tracked || (tracked == over && inClient)) continue;
        queue->trackLeave = nullptr;
        postLocked(queue, inputMessage(tracked, WM_MOUSELEAVE, 0, 0));
    }
}

UINT buttonMessage(int button, bool down, bool client) {
    switch (button) {
        case VK_LBUTTON:
            return client ? (down ? WM_LBUTTONDOWN : WM_LBUTTONUP)
                          : (down ? WM_NCLBUTTONDOWN : WM_NCLBUTTONUP);
        case VK_RBUTTON:
            return client ? (down ? WM_RBUTTONDOWN : WM_RBUTTONUP)
                          : (down ? WM_NCRBUTTONDOWN : WM_NCRBUTTONUP);
        case VK_MBUTTON:
            return client ? (down ? WM_MBUTTONDOWN : WM_MBUTTONUP)
                          : (down ? WM_NCMBUTTONDOWN : WM_NCMBUTTONUP);
        default:
            return 0;
    }
}

// A button press becomes a double click when it repeats the last press on the same window,
// soon enough and near enough, and the window's class asks for double clicks.
UINT doubleClickLocked(const Window& window, UINT message) {
    auto& in = input();
    const std::uint64_t now = userClockMs();
    const bool repeat = in.lastClickWindow == window.hwnd && in.lastClickMessage == message &&
                        now - in.lastClickTime <= kDoubleClickMs &&
                        std::abs(in.cursor.x - in.lastClickPos.x) <= kDoubleClickSlop &&
                        std::abs(in.cursor.y - in.lastClickPos.y) <= kDoubleClickSlop;
    if (repeat && window.cls && (window.cls->style & CS_DBLCLKS)) {
        in.lastClickWindow = nullptr;
        return message + (WM_LBUTTONDBLCLK - WM_LBUTTONDOWN);
    }
    in.lastClickWindow = window.hwnd;
    in.lastClickMessage = message;
    in.lastClickTime = now;
    in.lastClickPos = in.cursor;
    return message;
}

// Mouse move (button 0) or a button change, to the capture window or the window under the pointer.
void deliverMouseLocked(int button, bool down) {
    auto& in = input();
    auto target = captureWindowLocked();
    const bool captured = target != nullptr;
    if (!target) target = windowFromPointLocked(in.cursor);
    bool inClient = false;
    LRESULT hit = HTNOWHERE;
    if (target) {
        hit = captured ? HTCLIENT : defaultHitTestLocked(*target, in.cursor);
        inClient = hit == HTCLIENT;
    }
    checkMouseLeaveLocked(target ? target->hwnd : nullptr, inClient);
    if (!target || (target->style & WS_DISABLED)) return;
    POINT origin = clientOriginOnScreenLocked(*target);
    LPARAM clientPos =
        MAKELPARAM(static_cast<WORD>(in.cursor.x - origin.x), static_cast<WORD>(in.cursor.y - origin.y));
    LPARAM screenPos = MAKELPARAM(static_cast<WORD>(in.cursor.x), static_cast<WORD>(in.cursor.y));
    if (!button) {
        MSG msg = inClient ? inputMessage(target->hwnd, WM_MOUSEMOVE, mouseKeyFlagsLocked(), clientPos)
                           : inputMessage(target->hwnd, WM_NCMOUSEMOVE, static_cast<WPARAM>(hit), screenPos);
        enqueueInputLocked(target, msg, QS_MOUSEMOVE);
        return;
    }
    UINT message = buttonMessage(button, down, inClient);
    if (!message) return;
    if (down) message = doubleClickLocked(*target, message);
    MSG msg = inClient ? inputMessage(target->hwnd, message, mouseKeyFlagsLocked(), clientPos)
                       : inputMessage(target->hwnd, message, static_cast<WPARAM>(hit), screenPos);
    enqueueInputLocked(target, msg, QS_MOUSEBUTTON);
}

UINT genericKey(UINT vk) {
    switch (vk) {
        case VK_LSHIFT:
        case VK_RSHIFT:
            return VK_SHIFT;
        case VK_LCONTROL:
        case VK_RCONTROL:
            return VK_CONTROL;
        case VK_LMENU:
        case VK_RMENU:
            return VK_MENU;
        default:
            return vk;
    }
}

UINT leftKey(UINT generic) {
    switch (generic) {
        case VK_SHIFT:
            return VK_LSHIFT;
        case VK_CONTROL:
            return VK_LCONTROL;
        case VK_MENU:
            return VK_LMENU;
        default:
            return generic;
    }
}

void deliverKeyLocked(UINT vk, UINT scanCode, bool extended, bool down) {
    auto& in = input();
    const UINT generic = genericKey(vk & 0xFF);
    const UINT specific = generic == vk ? leftKey(generic) : vk;
    const bool wasDown = in.keys[generic] & 0x80;
    for (UINT key : {generic, specific}) {
        if (down) {
            if (!(in.keys[key] & 0x80) && (key == VK_CAPITAL || key == VK_NUMLOCK || key == VK_SCROLL))
                in.keys[key] ^= 0x01;
            in.keys[key] |= 0x80;
        } else {
            in.keys[key] &= static_cast<BYTE>(~0x80);
        }
    }
    if (!scanCode) {
        bool ext = false;
        scanCode = keyboard::scanForVirtualKey(specific, &ext);
        extended = extended || ext;
    }
    const bool alt = held(VK_MENU);
    const bool ctrl = held(VK_CONTROL);
    // Alt itself comes up as a system key only when no other key went up under it.
    const bool altRelease = generic == VK_MENU && !down;
    bool system =
        (alt && !ctrl) || generic == VK_F10 || (generic == VK_MENU && !ctrl && (down || in.altAlone));
    if (altRelease) in.altAlone = false;
    if (system) in.altAlone = down;
    UINT message = down ? (system ? WM_SYSKEYDOWN : WM_KEYDOWN) : (system ? WM_SYSKEYUP : WM_KEYUP);
    LPARAM lParam = 1 | (static_cast<LPARAM>(scanCode & 0xFF) << 16);
    if (extended) lParam |= 1 << 24;
    if (alt) lParam |= 1 << 29;
    if (down ? wasDown : true) lParam |= 1 << 30;
    if (!down) lParam |= static_cast<LPARAM>(1u << 31);
    HWND targetHwnd = keyboardTargetLocked();
    auto target = findWindowLocked(targetHwnd);
    if (!target) return;
    enqueueInputLocked(target, inputMessage(target->hwnd, message, generic, lParam), QS_KEY);
}

}  // namespace

std::array<BYTE, 256> asyncKeyStateLocked() {
    std::array<BYTE, 256> keys;
    std::copy(std::begin(input().keys), std::end(input().keys), keys.begin());
    return keys;
}

void forgetClickTrackingLocked(HWND hwnd) {
    if (input().lastClickWindow == hwnd) input().lastClickWindow = nullptr;
}

}  // namespace hv::win32::user

namespace hv::win32::nulldisplay {

using namespace hv::win32::user;

void resetForTests() {
    setMonitors({});
    resetMenusForTests();
    resetTrayForTests();
    keyboard::selectLayout("us");
    Guard guard(stateLock());
    input() = InputState{};
    for (auto& queue : allQueuesLocked()) queue->keys = {};
}

void moveMouse(int x, int y) {
    Guard guard(stateLock());
    input().cursor = POINT{x, y};
    deliverMouseLocked(0, false);
}

void placePointer(int x, int y) {
    Guard guard(stateLock());
    input().cursor = POINT{x, y};
}

void pressMouse(int button) {
    Guard guard(stateLock());
    input().keys[button & 0xFF] |= 0x80;
    deliverMouseLocked(button, true);
}

void releaseMouse(int button) {
    Guard guard(stateLock());
    input().keys[button & 0xFF] &= static_cast<BYTE>(~0x80);
    deliverMouseLocked(button, false);
}

void turnWheel(int delta, bool horizontal) {
    Guard guard(stateLock());
    auto& in = input();
    auto target = captureWindowLocked();
    if (!target) target = windowFromPointLocked(in.cursor);
    if (!target) return;
    WPARAM wParam =
        MAKEWPARAM(static_cast<WORD>(mouseKeyFlagsLocked()), static_cast<WORD>(static_cast<SHORT>(delta)));
    LPARAM lParam = MAKELPARAM(static_cast<WORD>(in.cursor.x), static_cast<WORD>(in.cursor.y));
    enqueueInputLocked(
        target, inputMessage(target->hwnd, horizontal ? WM_MOUSEHWHEEL : WM_MOUSEWHEEL, wParam, lParam),
        QS_MOUSEBUTTON);
}

void pressKey(UINT virtualKey, UINT scanCode, bool extended) {
    Guard guard(stateLock());
    deliverKeyLocked(virtualKey, scanCode, extended, true);
}

void releaseKey(UINT virtualKey, UINT scanCode, bool extended) {
    Guard guard(stateLock());
    deliverKeyLocked(virtualKey, scanCode, extended, false);
}

void pressScanCode(UINT scanCode, bool extended) {
    Guard guard(stateLock());
    const bool numLock = input().keys[VK_NUMLOCK] & 0x01;
    if (UINT vk = keyboard::virtualKeyForScan(scanCode, extended, numLock))
        deliverKeyLocked(vk, scanCode, extended, true);
}

void releaseScanCode(UINT scanCode, bool extended) {
    Guard guard(stateLock());
    const bool numLock = input().keys[VK_NUMLOCK] & 0x01;
    if (UINT vk = keyboard::virtualKeyForScan(scanCode, extended, numLock))
        deliverKeyLocked(vk, scanCode, extended, false);
}

bool setKeyboardLayout(const char* name) {
    if (!keyboard::selectLayout(name)) return false;
    Guard guard(stateLock());
    if (auto target = findWindowLocked(keyboardTargetLocked())) {
        const LPARAM layout = reinterpret_cast<LPARAM>(keyboard::currentLayout());
        postLocked(target->queue, inputMessage(target->hwnd, WM_INPUTLANGCHANGE, 0, layout));
    }
    return true;
}

}  // namespace hv::win32::nulldisplay

using namespace hv::win32;
using namespace hv::win32::user;

extern "C" {

SHORT GetKeyState(int virtKey) {
    Guard guard(stateLock());
    BYTE state = currentQueueLocked()->keys[static_cast<size_t>(virtKey & 0xFF)];
    return static_cast<SHORT>(((state & 0x80) ? 0x8000 : 0) | (state & 0x01));
}

SHORT GetAsyncKeyState(int virtKey) {
    Guard guard(stateLock());
    return static_cast<SHORT>((input().keys[virtKey & 0xFF] & 0x80) ? 0x8000 : 0);
}

BOOL GetKeyboardState(BYTE* keyState) {
    if (!keyState) return FALSE;
    Guard guard(stateLock());
    auto& keys = currentQueueLocked()->keys;
    std::copy(keys.begin(), keys.end(), keyState);
    return TRUE;
}

BOOL GetCursorPos(LPPOINT point) {
    if (!point) return FALSE;
    Guard guard(stateLock());
    *point = input().cursor;
    return TRUE;
}

BOOL SetCursorPos(int x, int y) {
    nulldisplay::moveMouse(x, y);
    notifyPointerWarped(POINT{x, y});
    return TRUE;
}

HCURSOR SetCursor(HCURSOR cursor) {
    HCURSOR old;
    bool shown;
    {
        Guard guard(stateLock());
        old = input().cursorHandle;
        input().cursorHandle = cursor;
        shown = input().showCount >= 0;
    }
    if (old != cursor) notifyCursorChanged(cursor, shown);
    return old;
}

HCURSOR GetCursor() {
    Guard guard(stateLock());
    return input().cursorHandle;
}

int ShowCursor(BOOL show) {
    int count;
    HCURSOR cursor;
    {
        Guard guard(stateLock());
        count = show ? ++input().showCount : --input().showCount;
        cursor = input().cursorHandle;
    }
    // The display hears only when the count crosses between shown and hidden.
    if (count == 0 || count == -1) notifyCursorChanged(cursor, count >= 0);
    return count;
}

UINT GetDoubleClickTime() {
    return static_cast<UINT>(kDoubleClickMs);
}

BOOL TrackMouseEvent(LPTRACKMOUSEEVENT track) {
    if (!track || track->cbSize != sizeof(TRACKMOUSEEVENT)) return FALSE;
    Guard guard(stateLock());
    auto queue = currentQueueLocked();
    if (track->dwFlags & TME_QUERY) {
        track->dwFlags = queue->trackLeave ? TME_LEAVE : 0;
        track->hwndTrack = queue->trackLeave;
        return TRUE;
    }
    if (!(track->dwFlags & TME_LEAVE)) return TRUE;
    if (track->dwFlags & TME_CANCEL) {
        if (queue->trackLeave == track->hwndTrack) queue->trackLeave = nullptr;
        return TRUE;
    }
    auto window = windowOrError(track->hwndTrack);
    if (!window || window->tid != queue->tid) return FALSE;
    auto over = windowFromPointLocked(input().cursor);
    if (over != window || defaultHitTestLocked(*window, input().cursor) != HTCLIENT) {
        postLocked(queue, inputMessage(window->hwnd, WM_MOUSELEAVE, 0, 0));  // already outside
        return TRUE;
    }
    queue->trackLeave = window->hwnd;
    return TRUE;
}

}  // extern "C"
