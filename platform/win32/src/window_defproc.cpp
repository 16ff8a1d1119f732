// DefWindowProcW: what Windows does with a message the window procedure passes on.
#include "window_state.h"

#include <win32/wingdi.h>

#include <algorithm>

namespace hv::win32::user {
namespace {

int captionHeight() {
    FrameSize f = frameSizeFor(WS_CAPTION, 0, false);
    return f.top - f.bottom;
}

}  // namespace

LRESULT defaultHitTestLocked(const Window& target, POINT screen) {
    const Window* window = &target;
    RECT outer = windowRectOnScreenLocked(*window);
    if (!PtInRect(&outer, screen)) return HTNOWHERE;
    POINT origin = clientOriginOnScreenLocked(*window);
    RECT client{origin.x, origin.y, origin.x + window->client.right - window->client.left,
                origin.y + window->client.bottom - window->client.top};
    if (PtInRect(&client, screen)) return HTCLIENT;
    if (window->style & WS_MINIMIZE) return HTCAPTION;
    const bool menu = !(window->style & WS_CHILD) && window->id != 0;
    const int side = frameSizeFor(window->style, window->exStyle, menu).left;
    FrameSize border{side, side, side, side};
    const bool sizable = window->style & WS_THICKFRAME;
    const bool left = screen.x < outer.left + border.left;
    const bool right = screen.x >= outer.right - border.right;
    const bool top = screen.y < outer.top + border.top;
    const bool bottom = screen.y >= outer.bottom - border.bottom;
    if (sizable) {
        if (top && left) return HTTOPLEFT;
        if (top && right) return HTTOPRIGHT;
        if (bottom && left) return HTBOTTOMLEFT;
        if (bottom && right) return HTBOTTOMRIGHT;
        if (left) return HTLEFT;
        if (right) return HTRIGHT;
        if (top) return HTTOP;
        if (bottom) return HTBOTTOM;
    } else if (left || right || top || bottom) {
        return HTBORDER;
    }
    if ((window->style & WS_CAPTION) == WS_CAPTION && screen.y < outer.top + side + captionHeight()) {
        const CaptionLayout caption = captionLayoutLocked(*window);
        if (PtInRect(&caption.close, screen)) return HTCLOSE;
        if (PtInRect(&caption.maximize, screen) && (window->style & WS_MAXIMIZEBOX)) return HTMAXBUTTON;
        if (PtInRect(&caption.minimize, screen) && (window->style & WS_MINIMIZEBOX)) return HTMINBUTTON;
        return HTCAPTION;
    }
    return menu ? HTMENU : HTBORDER;
}

namespace {

LRESULT hitTest(HWND hwnd, POINT screen) {
    Guard guard(stateLock());
    auto window = findWindowLocked(hwnd);
    return window ? defaultHitTestLocked(*window, screen) : HTNOWHERE;
}

// The class brush fills what the device context may touch: the update region.
LRESULT eraseWithClassBrush(HWND hwnd, HDC hdc) {
    auto brush = reinterpret_cast<HBRUSH>(GetClassLongPtrW(hwnd, GCLP_HBRBACKGROUND));
    RECT box;
    if (!brush || !hdc || GetClipBox(hdc, &box) == RGN_ERROR) return 0;
    FillRect(hdc, &box, brush);
    return 1;
}

// WM_MOVE and WM_SIZE for what the client area did in a SetWindowPos.
void reportMoveAndSize(HWND hwnd, const WINDOWPOS* pos) {
    if (!pos) return;
    RECT client;
    WPARAM sizeType;
    {
        Guard guard(stateLock());
        auto window = findWindowLocked(hwnd);
        if (!window) return;
        client = window->client;
        sizeType = (window->style & WS_MINIMIZE)   ? SIZE_MINIMIZED
                   : (window->style & WS_MAXIMIZE) ? SIZE_MAXIMIZED
                                                   : SIZE_RESTORED;
    }
    if (!(pos->flags & SWP_NOCLIENTMOVE)) SendMessageW(hwnd, WM_MOVE, 0, MAKELPARAM(client.left, client.top));
    if (!(pos->flags & SWP_NOCLIENTSIZE)) {
        SendMessageW(hwnd, WM_SIZE, sizeType,
                     MAKELPARAM(client.right - client.left, client.bottom - client.top));
    }
}

thread_local bool tAltAlone = false;  // Alt went down and no other key since

// The top-level window's menu answers the menu keys of any window inside it.
void keyMenu(HWND hwnd, char16_t key) {
    HWND top = GetAncestor(hwnd, GA_ROOT);
    if (top && GetMenu(top)) SendMessageW(top, WM_SYSCOMMAND, SC_KEYMENU, key);
}

// A press on the frame: the menu bar opens its menu, the caption's buttons ask for their command.
LRESULT nonClientPress(HWND hwnd, WPARAM hit, LPARAM lParam) {
    switch (hit) {
        case HTMENU:
            SendMessageW(hwnd, WM_SYSCOMMAND, SC_MOUSEMENU, lParam);
            break;
        case HTCLOSE:
            SendMessageW(hwnd, WM_SYSCOMMAND, SC_CLOSE, lParam);
            break;
        case HTMINBUTTON:
            SendMessageW(hwnd, WM_SYSCOMMAND, SC_MINIMIZE, lParam);
            break;
        default:
            break;
    }
    return 0;
}

LRESULT setText(HWND hwnd, LPCWSTR text) {
    {
        Guard guard(stateLock());
        auto window = findWindowLocked(hwnd);
        if (!window) return FALSE;
        window->text = textOf(text);
    }
    notifyWindowChanged(hwnd);
    return TRUE;
}

}  // namespace
}  // namespace hv::win32::user

using namespace hv::win32;
using namespace hv::win32::user;

extern "C" LRESULT DefWindowProcW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case WM_NCCREATE: {
            auto* cs = reinterpret_cast<CREATESTRUCTW*>(lParam);
            if (cs && cs->lpszName && !IS_INTRESOURCE(cs->lpszName)) {
                Guard guard(stateLock());
                if (auto window = findWindowLocked(hwnd)) window->text = cs->lpszName;
            }
            return TRUE;
        }
        case WM_NCCALCSIZE: {
            RECT* rect = wParam ? &reinterpret_cast<NCCALCSIZE_PARAMS*>(lParam)->rgrc[0]
                                : reinterpret_cast<RECT*>(lParam);
            if (!rect) return 0;
            Guard guard(stateLock());
            auto window = findWindowLocked(hwnd);
            if (!window) return 0;
            if (window->style & WS_MINIMIZE) {
                rect->right = rect->left;
                rect->bottom = rect->top;
                return 0;
            }
            const bool menu = !(window->style & WS_CHILD) && window->id != 0;
            FrameSize f = clientFrameFor(window->style, window->exStyle, menu);
            rect->left += f.left;
            rect->top += f.top;
            rect->right = std::max(rect->left, rect->right - f.right);
            rect->bottom = std::max(rect->top, rect->bottom - f.bottom);
            return 0;
        }
        case WM_SETTEXT:
            return setText(hwnd, reinterpret_cast<LPCWSTR>(lParam));
        case WM_GETTEXT: {
            auto* buffer = reinterpret_cast<WCHAR*>(lParam);
            if (!buffer || wParam == 0) return 0;
            Guard guard(stateLock());
            auto window = findWindowLocked(hwnd);
            if (!window) return 0;
            size_t n = std::min(window->text.size(), static_cast<size_t>(wParam) - 1);
            std::copy_n(window->text.begin(), n, buffer);
            buffer[n] = u'\0';
            return static_cast<LRESULT>(n);
        }
        case WM_GETTEXTLENGTH: {
            Guard guard(stateLock());
            auto window = findWindowLocked(hwnd);
            return window ? static_cast<LRESULT>(window->text.size()) : 0;
        }
        case WM_CLOSE:
            DestroyWindow(hwnd);
            return 0;
        case WM_PAINT: {
            PAINTSTRUCT paint;
            if (BeginPaint(hwnd, &paint)) EndPaint(hwnd, &paint);
            return 0;
        }
        case WM_ERASEBKGND:
            return eraseWithClassBrush(hwnd, reinterpret_cast<HDC>(wParam));
        case WM_WINDOWPOSCHANGING:
            limitToTrackSize(hwnd, reinterpret_cast<WINDOWPOS*>(lParam));
            return 0;
        case WM_WINDOWPOSCHANGED:
            reportMoveAndSize(hwnd, reinterpret_cast<const WINDOWPOS*>(lParam));
            return 0;
        case WM_ACTIVATE:
            if (LOWORD(wParam) != WA_INACTIVE && !HIWORD(wParam)) SetFocus(hwnd);
            return 0;
        case WM_NCACTIVATE:
            return TRUE;
        case WM_MOUSEACTIVATE: {
            HWND parent = GetParent(hwnd);
            if (parent && (GetWindowLongW(hwnd, GWL_STYLE) & WS_CHILD)) {
                LRESULT answer = SendMessageW(parent, WM_MOUSEACTIVATE, wParam, lParam);
                if (answer) return answer;
            }
            return MA_ACTIVATE;
        }
        case WM_SETCURSOR: {
            HWND parent = GetParent(hwnd);
            if (parent && (GetWindowLongW(hwnd, GWL_STYLE) & WS_CHILD) &&
                SendMessageW(parent, WM_SETCURSOR, wParam, lParam)) {
                return TRUE;
            }
            if (LOWORD(lParam) == HTCLIENT) {
                HCURSOR cursor = reinterpret_cast<HCURSOR>(GetClassLongPtrW(hwnd, GCLP_HCURSOR));
                if (cursor) SetCursor(cursor);
            }
            return FALSE;
        }
        case WM_NCHITTEST:
            return hitTest(hwnd,
                           POINT{static_cast<SHORT>(LOWORD(lParam)), static_cast<SHORT>(HIWORD(lParam))});
        case WM_NCLBUTTONDOWN:
            return nonClientPress(hwnd, wParam, lParam);
        case WM_SYSCOMMAND:
            switch (wParam & 0xFFF0) {
                case SC_MOUSEMENU:
                    trackMenuBarAt(
                        hwnd, POINT{static_cast<SHORT>(LOWORD(lParam)), static_cast<SHORT>(HIWORD(lParam))});
                    break;
                case SC_KEYMENU:
                    trackMenuBarByKey(hwnd, static_cast<char16_t>(lParam));
                    break;
                case SC_CLOSE:
                    SendMessageW(hwnd, WM_CLOSE, 0, 0);
                    break;
                case SC_MINIMIZE:
                    ShowWindow(hwnd, SW_MINIMIZE);
                    break;
                case SC_MAXIMIZE:
                    ShowWindow(hwnd, SW_MAXIMIZE);
                    break;
                case SC_RESTORE:
                    ShowWindow(hwnd, SW_RESTORE);
                    break;
                default:
                    break;
            }
            return 0;
        case WM_SYSKEYDOWN:
            tAltAlone = wParam == VK_MENU && !(lParam & (1 << 30));
            if (wParam == VK_F4 && (lParam & (1 << 29))) {
                HWND top = GetAncestor(hwnd, GA_ROOT);
                if (top) SendMessageW(top, WM_SYSCOMMAND, SC_CLOSE, 0);
            }
            return 0;
        case WM_KEYDOWN:
            tAltAlone = false;
            return 0;
        case WM_SYSKEYUP:
            // F10, or Alt pressed and released alone, selects the menu bar.
            if (wParam == VK_F10 || (wParam == VK_MENU && tAltAlone)) keyMenu(hwnd, 0);
            tAltAlone = false;
            return 0;
        case WM_SYSCHAR:
            if (wParam != u' ') keyMenu(hwnd, static_cast<char16_t>(wParam));
            return 0;
        case WM_GETICON: {
            Guard guard(stateLock());
            auto window = findWindowLocked(hwnd);
            if (!window) return 0;
            if (wParam == ICON_BIG) return reinterpret_cast<LRESULT>(window->bigIcon);
            if (wParam == ICON_SMALL) return reinterpret_cast<LRESULT>(window->smallIcon);
            HICON small = window->smallIcon ? window->smallIcon : window->cls->iconSmall;
            return reinterpret_cast<LRESULT>(small ? small : window->bigIcon);
        }
        case WM_SETICON: {
            HICON old;
            {
                Guard guard(stateLock());
                auto window = findWindowLocked(hwnd);
                if (!window) return 0;
                HICON& slot = wParam == ICON_BIG ? window->bigIcon : window->smallIcon;
                old = slot;
                slot = reinterpret_cast<HICON>(lParam);
            }
            notifyWindowChanged(hwnd);  // the display shows the new icon
            return reinterpret_cast<LRESULT>(old);
        }
        case WM_CANCELMODE:
            if (GetCapture() == hwnd) ReleaseCapture();
            return 0;
        case WM_QUERYENDSESSION:
        case WM_QUERYOPEN:
        case WM_DEVICECHANGE:
            return TRUE;
        default:
            return 0;
    }
}
