// Mouse messages: buttons with the capture, moves with enter and leave and the endless drag
// that puts a hidden pointer back at the screen's centre, the wheel, and losing the capture.
#include <uia/events.h>
#include <uia/window_impl_win32.h>

#include <win32/windowsx.h>

namespace HV::UIA::DETAIL {

LRESULT WindowImplWin32::handleMouseButton(UINT message, WPARAM wParam, LPARAM lParam) {
    // The button starts as 1 (left); right becomes 2 and middle 4. The action becomes 1 for press,
    // 2 for release and 3 for double click.
    MouseEventData mouse{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam), getModifierKeys(), 1, 1};
    switch (message) {
        case WM_RBUTTONDOWN:
        case WM_RBUTTONUP:
        case WM_RBUTTONDBLCLK:
            mouse.button = 2;
            break;
        case WM_MBUTTONDOWN:
        case WM_MBUTTONUP:
        case WM_MBUTTONDBLCLK:
            mouse.button = 4;
            break;
        default:
            break;
    }
    switch (message) {
        case WM_LBUTTONUP:
        case WM_RBUTTONUP:
        case WM_MBUTTONUP:
            mouse.action = 2;
            // A release gives up the capture only when this window took it, and then ends the drag
            // offset.
            if (mouseCaptured_) {
                releaseMouse();
                offset_ = POINT{0, 0};
            }
            break;
        default:
            mouse.action =
                (message == WM_LBUTTONDBLCLK || message == WM_RBUTTONDBLCLK || message == WM_MBUTTONDBLCLK)
                    ? 3
                    : 1;
            // A right-button press also raises the window.
            if (message == WM_RBUTTONDOWN) BringWindowToTop(hwnd_);
            // Every press, double click included, starts a new drag with zero offset and takes the
            // capture.
            offset_ = POINT{0, 0};
            captureMouse();
            break;
    }
    return send(Event::kMouseButton, &mouse) ? 0 : defaultProc(message, wParam, lParam);
}

LRESULT WindowImplWin32::handleMouseMove(UINT message, WPARAM wParam, LPARAM lParam) {
    if (mouseCaptured_) {
        POINT cursor{};
        GetCursorPos(&cursor);
        const int width = GetSystemMetrics(SM_CXSCREEN);
        const int height = GetSystemMetrics(SM_CYSCREEN);
        const bool atEdge = cursor.x <= 1 || cursor.y <= 1 || cursor.x >= width - 1 || cursor.y >= height - 1;
        // The pointer is recentred only while it is hidden and within one pixel of a screen edge.
        if (atEdge && !GetCursor()) {
            const POINT centre{width / 2, height / 2};
            SetCursorPos(centre.x, centre.y);
            // The offset adds up the jumps so reported drag coordinates keep growing. On a
            // 1920x1080 screen, a cursor at (1919,500) moves to (960,540) and the offset grows by
            // (959,-40).
            offset_.x += cursor.x - centre.x;
            offset_.y += cursor.y - centre.y;
        }
    }
    MouseEventData mouse{GET_X_LPARAM(lParam) + offset_.x, GET_Y_LPARAM(lParam) + offset_.y,
                         getModifierKeys(), 0, 0};
    // Enter is sent once per stay. Leave tracking is requested each time, because WM_MOUSELEAVE
    // clears mouseInside_ and ends that request.
    if (!mouseInside_) {
        mouseInside_ = true;
        MouseEventData enter = mouse;
        send(Event::kMouseEnter, &enter);
        TRACKMOUSEEVENT track{sizeof(TRACKMOUSEEVENT), TME_LEAVE, hwnd_, 0};
        TrackMouseEvent(&track);
    }
    // While the capture is held, moves are reported as drags.
    return send(mouseCaptured_ ? Event::kMouseDrag : Event::kMouseMove, &mouse)
               ? 0
               : defaultProc(message, wParam, lParam);
}

LRESULT WindowImplWin32::handleMouse(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_MOUSEWHEEL: {
            // Wheel positions arrive in screen coordinates and are converted to client ones.
            POINT point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            ScreenToClient(hwnd_, &point);
            const int modifiers = getModifierKeys();
            WheelEventData wheel{point.x, point.y, modifiers, GET_WHEEL_DELTA_WPARAM(wParam),
                                 (modifiers & Modifier::kShift) ? 0 : 1};
            return send(Event::kMouseWheel, &wheel) ? 0 : defaultProc(message, wParam, lParam);
        }
        case WM_MOUSELEAVE: {
            mouseInside_ = false;
            MouseEventData leave{0, 0, getModifierKeys(), 0, 0};
            return send(Event::kMouseLeave, &leave) ? 0 : defaultProc(message, wParam, lParam);
        }
        case WM_CAPTURECHANGED: {
            const auto gaining = reinterpret_cast<HWND>(lParam);
            // The capture counts as cancelled only when another window gains it, not when lParam
            // is null.
            if (gaining && gaining != hwnd_) {
                mouseCaptured_ = false;
                send(Event::kCaptureCancelled);
            }
            return defaultProc(message, wParam, lParam);
        }
        // Cancel mode also reports a focus loss after cancelling the capture.
        case WM_CANCELMODE:
            mouseCaptured_ = false;
            send(Event::kCaptureCancelled);
            send(Event::kFocusLost);
            return defaultProc(message, wParam, lParam);
        case WM_SETCURSOR:
            // Returning 1 keeps the default procedure from replacing the stored cursor.
            if (cursor_) {
                SetCursor(cursor_);
                return 1;
            }
            return defaultProc(message, wParam, lParam);
        default:
            return defaultProc(message, wParam, lParam);
    }
}

}  // namespace HV::UIA::DETAIL
