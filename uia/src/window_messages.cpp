// The common handling of a window's messages: each becomes a UI event for the window object
// (commands and menu queries go on to the application when the window leaves them), and what
// is left goes to the previous window procedure.
#include <uia/application.h>
#include <uia/drop_target_impl_win32.h>
#include <uia/events.h>
#include <uia/menu.h>
#include <uia/monitors.h>
#include <uia/window_impl_win32.h>

#include <algorithm>

namespace HV::UIA::DETAIL {

WindowImplWin32::~WindowImplWin32() {
    detachDropTarget();
}

void WindowImplWin32::detachDropTarget() {
    if (!dropTarget_) return;
    // The member is cleared before detach, so a call back into detachDropTarget during detach
    // finds nothing to do.
    DropTargetImplWin32* target = dropTarget_;
    dropTarget_ = nullptr;
    target->detach();
}

void WindowImplWin32::attachWindow(HWND hwnd) {
    if (hwnd == hwnd_) return;
    // The drop target is dropped only when the window goes away, not when one window replaces
    // another.
    if (!hwnd) detachDropTarget();
    // Every change of window releases the old device context; a fresh one is made only for a
    // non-null window.
    dc_.reset();
    if (hwnd) dc_ = std::make_unique<DeviceContext>();
    hwnd_ = hwnd;
}

LRESULT WindowImplWin32::defaultProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // Messages not taken here go to the procedure the window had before this object took it over.
    return previousProc_(hwnd_, message, wParam, lParam);
}

bool WindowImplWin32::send(std::uint32_t code, void* data, bool toApplication) {
    return sendEvent(code, data, toApplication);
}

void WindowImplWin32::onNcDestroy() {
    // The window's user data no longer refers to this object once the Win32 window is gone.
    SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
    // Clearing hwnd_ here is one of the conditions deleteIfDestroyed waits for.
    attachWindow(nullptr);
    if (brush_) {
        DeleteObject(brush_);
        brush_ = nullptr;
    }
    // The owner's pointer is cleared only if it still refers to this object.
    if (owner_ && owner_->impl_ == this) owner_->impl_ = nullptr;
    destroyed_ = true;
}

namespace {

// The window size of a client size, with the window's current style, extended style and menu.
SIZE windowSizeOf(HWND hwnd, int width, int height) {
    // Only the edge differences are returned, so the starting offset does not affect the result. A
    // 400x300 client becomes a window size that includes the frame, caption and menu bar.
    RECT r{50, 50, 50 + width, 50 + height};
    AdjustWindowRectEx(&r, static_cast<DWORD>(GetWindowLongW(hwnd, GWL_STYLE)), GetMenu(hwnd) != nullptr,
                       static_cast<DWORD>(GetWindowLongW(hwnd, GWL_EXSTYLE)));
    return SIZE{r.right - r.left, r.bottom - r.top};
}

}  // namespace

void applySizeLimits(HWND hwnd, const MinMaxSizeQuery& query, MINMAXINFO* info) {
    // Bit 2 asks for a maximum and bit 1 for a minimum. The maximum can only lower the system
    // track size and the minimum can only raise it, so a system maximum of 1920 and a wanted
    // window width of 800 give 800.
    if (query.flags & 2) {
        const SIZE most = windowSizeOf(hwnd, query.maxWidth, query.maxHeight);
        info->ptMaxTrackSize.x = std::min<LONG>(info->ptMaxTrackSize.x, most.cx);
        info->ptMaxTrackSize.y = std::min<LONG>(info->ptMaxTrackSize.y, most.cy);
    }
    if (query.flags & 1) {
        const SIZE least = windowSizeOf(hwnd, query.minWidth, query.minHeight);
        info->ptMinTrackSize.x = std::max<LONG>(info->ptMinTrackSize.x, least.cx);
        info->ptMinTrackSize.y = std::max<LONG>(info->ptMinTrackSize.y, least.cy);
    }
}

LRESULT WindowImplWin32::handleMinMaxInfo(UINT message, WPARAM wParam, LPARAM lParam) {
    MinMaxSizeQuery query{};
    if (send(Event::kSizeLimits, &query))
        applySizeLimits(hwnd_, query, reinterpret_cast<MINMAXINFO*>(lParam));
    // The default procedure still runs after the limits are applied, and the message always
    // returns 0.
    defaultProc(message, wParam, lParam);
    return 0;
}

LRESULT WindowImplWin32::handlePaint(UINT message, WPARAM wParam, LPARAM lParam) {
    // The drag image is kept off the picture the window paints.
    if (dropTarget_) dropTarget_->showDragImage(false);
    PAINTSTRUCT paint{};
    HDC hdc = BeginPaint(hwnd_, &paint);
    bool handled = false;
    // Without a device context no paint event is sent, yet BeginPaint and EndPaint still pair so
    // the update region is validated.
    if (dc_) {
        dc_->attach(hdc);
        dc_->setPaintStruct(&paint);
        handled = send(Event::kPaint, dc_.get());
        // The device context may be gone when the handler destroyed the window.
        if (dc_) {
            dc_->setPaintStruct(nullptr);
            dc_->detach();
        }
    }
    EndPaint(hwnd_, &paint);
    const LRESULT result = handled ? 0 : defaultProc(message, wParam, lParam);
    if (dropTarget_) dropTarget_->showDragImage(true);
    return result;
}

LRESULT WindowImplWin32::handleMenuPopup(UINT message, WPARAM wParam, LPARAM lParam) {
    auto popupHandle = reinterpret_cast<HMENU>(wParam);
    HMenu popup(popupHandle);
    PopupMenuInitData init{-1, &popup};
    // A handler that takes the popup-init event takes over the whole menu, and no per-item queries
    // follow.
    if (send(Event::kPopupMenuInit, &init, true)) return 0;
    const int count = GetMenuItemCount(popupHandle);
    if (count <= 0) return 0;
    bool lastLeftOver = false;
    for (int position = 0; position < count; ++position) {
        const UINT state = GetMenuState(popupHandle, static_cast<UINT>(position), MF_BYPOSITION);
        // Submenus, separators and positions whose state can't be read are skipped.
        if (state == static_cast<UINT>(-1) || (state & (MF_POPUP | MF_SEPARATOR))) continue;
        const int id = static_cast<int>(GetMenuItemID(popupHandle, position));
        MenuCommandState query{id, &popup};
        // The flag is reset for each queried item, so only the last one decides. If item A is left
        // unanswered and item B is answered, the result is 0 without the default procedure.
        lastLeftOver = false;
        if (send(Event::kMenuItemQuery, &query, true)) continue;
        if (id == Command::kZoomWindow)
            query.setEnabled(isNormal());
        else
            lastLeftOver = true;
    }
    return lastLeftOver ? defaultProc(message, wParam, lParam) : 0;
}

LRESULT WindowImplWin32::handleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_CREATE:
            send(Event::kWindowCreated);
            return defaultProc(message, wParam, lParam);
        case WM_DESTROY:
            send(Event::kWindowDestroyed);
            return defaultProc(message, wParam, lParam);
        case WM_CLOSE: {
            bool mayClose = true;
            send(Event::kCloseQuery, &mayClose);
            // A close-query handler may set the flag to false to keep the window; then the default
            // procedure never sees WM_CLOSE.
            return mayClose ? defaultProc(message, wParam, lParam) : 0;
        }
        case WM_SIZE: {
            // 2 means minimized and 1 maximized. Restored and every other wParam value give 0.
            int type = wParam == SIZE_MINIMIZED ? 2 : wParam == SIZE_MAXIMIZED ? 1 : 0;
            return send(Event::kSizeChanged, &type) ? 0 : defaultProc(message, wParam, lParam);
        }
        case WM_ACTIVATE:
            send(LOWORD(wParam) == WA_INACTIVE ? Event::kDeactivated : Event::kActivated);
            return defaultProc(message, wParam, lParam);
        case WM_CHILDACTIVATE:
            send(Event::kActivated);
            return defaultProc(message, wParam, lParam);
        case WM_GETMINMAXINFO:
            return handleMinMaxInfo(message, wParam, lParam);
        case WM_WINDOWPOSCHANGED: {
            const LRESULT result = defaultProc(message, wParam, lParam);
            const auto* pos = reinterpret_cast<const WINDOWPOS*>(lParam);
            // The default procedure runs first; kRaised is sent only for moves that changed the
            // z-order to the top.
            if (pos && !(pos->flags & SWP_NOZORDER) && pos->hwndInsertAfter == HWND_TOP) send(Event::kRaised);
            return result;
        }
        case WM_PAINT:
            return handlePaint(message, wParam, lParam);
        case WM_ERASEBKGND:
            if (brush_) {
                RECT clip{};
                GetClipBox(reinterpret_cast<HDC>(wParam), &clip);
                FillRect(reinterpret_cast<HDC>(wParam), &clip, brush_);
            }
            // The background always counts as erased, even with no brush, so painting covers the
            // whole client area.
            return 1;
        case WM_ACTIVATEAPP:
            // Application activation goes straight to the application, not through the owner.
            if (Application* application = Application::instance())
                application->processEvent(
                    wParam ? Event::kApplicationActivated : Event::kApplicationDeactivated, nullptr, 0);
            return defaultProc(message, wParam, lParam);
        case WM_DISPLAYCHANGE:
            if (rebuildMonitorTableIfBuilt()) {
                if (Application* application = Application::instance())
                    application->processEvent(Event::kDisplayChanged, nullptr, 0);
                // When the monitor table was rebuilt, the application is told and the default
                // procedure is skipped.
                return 1;
            }
            return defaultProc(message, wParam, lParam);
        case WM_LBUTTONDOWN:
        case WM_RBUTTONDOWN:
        case WM_MBUTTONDOWN:
        case WM_LBUTTONUP:
        case WM_RBUTTONUP:
        case WM_MBUTTONUP:
        case WM_LBUTTONDBLCLK:
        case WM_RBUTTONDBLCLK:
        case WM_MBUTTONDBLCLK:
            return handleMouseButton(message, wParam, lParam);
        case WM_MOUSEMOVE:
            return handleMouseMove(message, wParam, lParam);
        case WM_MOUSEWHEEL:
        case WM_MOUSELEAVE:
        case WM_CAPTURECHANGED:
        case WM_CANCELMODE:
        case WM_SETCURSOR:
            return handleMouse(message, wParam, lParam);
        case WM_SETFOCUS:
            send(Event::kFocusGained);
            return defaultProc(message, wParam, lParam);
        case WM_KILLFOCUS:
            send(Event::kFocusLost);
            return defaultProc(message, wParam, lParam);
        case WM_DRAWITEM:
        case WM_MEASUREITEM:
        case WM_DELETEITEM:
        case WM_VKEYTOITEM:
        case WM_CHARTOITEM:
        case WM_COMPAREITEM:
            // The message goes to the control whose identifier is in wParam and then still to the
            // default procedure.
            if (HWND control = GetDlgItem(hwnd_, static_cast<int>(wParam)))
                SendMessageW(control, message, wParam, lParam);
            return defaultProc(message, wParam, lParam);
        case WM_GETDLGCODE:
            // Dialog navigation leaves every key to this window.
            return DLGC_WANTALLKEYS;
        case WM_COMMAND: {
            // Only the low word of wParam, the command identifier, is passed on.
            CommandEventData command{LOWORD(wParam)};
            return send(Event::kCommand, &command, true) ? 0 : defaultProc(message, wParam, lParam);
        }
        case WM_SYSCOMMAND: {
            const int command = static_cast<int>(LOWORD(wParam));
            if (command == Command::kZoomWindow) {
                // The zoom command never reaches the default procedure, even when the window isn't
                // in the normal state.
                if (isNormal()) zoom();
                return 0;
            }
            if (command == Command::kShowToolbar) {
                CommandEventData toolbar{Command::kShowToolbar};
                // The toolbar command becomes an ordinary command event, sent with the default
                // routing.
                send(Event::kCommand, &toolbar);
                return 0;
            }
            return defaultProc(message, wParam, lParam);
        }
        case WM_INITMENUPOPUP:
            return handleMenuPopup(message, wParam, lParam);
        case WM_INPUTLANGCHANGE:
        case WM_KEYDOWN:
        case WM_KEYUP:
        case WM_CHAR:
        case WM_DEADCHAR:
        case WM_SYSKEYDOWN:
        case WM_SYSKEYUP:
        case WM_SYSCHAR:
        case WM_SYSDEADCHAR:
        case WM_IME_KEYDOWN:
        case WM_IME_KEYUP:
        case WM_IME_CHAR:
            return handleKeyboard(message, wParam, lParam);
        default:
            return defaultProc(message, wParam, lParam);
    }
}

}  // namespace HV::UIA::DETAIL
