// Running a dialog: binding its window on the first message to the dialog procedure, the
// subclass procedure that turns the window's messages into events, and the detachment after
// the window's last message.
#include <uia/dialog_impl_win32.h>
#include <uia/events.h>

#include "library_parts.h"

namespace HV::UIA::DETAIL {

namespace {

// The dialog implementation whose window is being created (at most one; UI thread only).
DialogImplWin32* gPendingDialog = nullptr;

// Left as the dialog procedure once the implementation is gone, so that late messages reach
// nothing that was deleted.
INT_PTR CALLBACK answerFalse(HWND, UINT, WPARAM, LPARAM) {
    return FALSE;
}

}  // namespace

bool DialogImplWin32::run(const WindowDescriptor& descriptor) {
    WindowBase* parent = (descriptor.flags & WindowDescriptor::kParentGiven) ? descriptor.parent : nullptr;
    if (gPendingDialog) return false;
    if (owner_->getAutoDelete()) autoDelete_ = true;
    owner_->parent_ = parent;
    HWND owner = parent ? parent->getWindowHandle() : nullptr;
    threadId_ = GetCurrentThreadId();
    if (!owner || !IsWindow(owner)) owner = findDialogOwner(threadId_, owner);
    if (owner && !IsWindow(owner)) return false;

    gPendingDialog = this;
    POINT parentOrigin{0, 0};
    if (parent) parent->getPosition(parentOrigin, true);
    const std::vector<WORD> words = buildDialogTemplate(descriptor, GetDialogBaseUnits(), parentOrigin);
    const INT_PTR result = DialogBoxIndirectParamW(
        moduleInstance(), reinterpret_cast<const DLGTEMPLATE*>(words.data()), owner, dialogProc, 0);
    // Anything but -1: the dialog ran and this object went with its window.
    if (result != -1) return true;
    hwnd_ = nullptr;
    if (gPendingDialog == this) gPendingDialog = nullptr;
    return false;
}

INT_PTR CALLBACK DialogImplWin32::dialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    DialogImplWin32* impl = nullptr;
    if (reinterpret_cast<WNDPROC>(GetWindowLongPtrW(hwnd, GWLP_WNDPROC)) == subclassProc) {
        impl = reinterpret_cast<DialogImplWin32*>(GetWindowLongPtrW(hwnd, DWLP_USER));
        if (!impl || impl->hwnd_ != hwnd) return FALSE;
    } else {
        impl = gPendingDialog;
        if (!impl) return FALSE;
        gPendingDialog = nullptr;
        impl->attachWindow(hwnd);
        impl->previousProc_ = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(hwnd, GWLP_WNDPROC));
        SetWindowLongPtrW(hwnd, DWLP_USER, reinterpret_cast<LONG_PTR>(impl));
        SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(subclassProc));
    }
    return impl->handleDialogMessage(hwnd, message, wParam, lParam);
}

LRESULT CALLBACK DialogImplWin32::subclassProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* impl = reinterpret_cast<DialogImplWin32*>(GetWindowLongPtrW(hwnd, DWLP_USER));
    if (!impl) return DefDlgProcW(hwnd, message, wParam, lParam);
    LRESULT result;
    {
        Nesting nesting(impl);
        result = impl->handleWindowMessage(hwnd, message, wParam, lParam);
        if (message == WM_NCDESTROY) impl->onNcDestroy(hwnd);
    }
    impl->deleteIfDestroyed();
    return result;
}

void DialogImplWin32::onNcDestroy(HWND hwnd) {
    SetWindowLongPtrW(hwnd, DWLP_USER, 0);
    SetWindowLongPtrW(hwnd, DWLP_DLGPROC, reinterpret_cast<LONG_PTR>(answerFalse));
    if (previousProc_) SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previousProc_));
    previousProc_ = nullptr;
    if (!hwnd_) return;
    if (owner_->impl_ == this) owner_->impl_ = nullptr;
    hwnd_ = nullptr;
    destroyed_ = true;
}

bool DialogImplWin32::send(std::uint32_t code, void* data) {
    // A dialog's events stay with the dialog.
    return sendEvent(code, data, false);
}

INT_PTR DialogImplWin32::handleDialogMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_INITDIALOG:
            send(Event::kWindowCreated);
            return FALSE;
        case WM_SHOWWINDOW:
            if (wParam && GetFocus() != hwnd) SetFocus(hwnd);
            return FALSE;
        case WM_CLOSE: {
            bool mayClose = true;
            if (send(Event::kCloseQuery, &mayClose) && mayClose) EndDialog(hwnd, 1);
            SetWindowLongPtrW(hwnd, DWLP_MSGRESULT, 0);
            return TRUE;
        }
        case WM_COMMAND: {
            if (lParam != 0 || wParam != IDCANCEL) return FALSE;
            bool mayEnd = true;
            if (send(Event::kDialogCancel, &mayEnd) && mayEnd) EndDialog(hwnd, 1);
            return TRUE;
        }
        default:
            return FALSE;
    }
}

LRESULT DialogImplWin32::previous(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (previousProc_) return CallWindowProcW(previousProc_, hwnd, message, wParam, lParam);
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

LRESULT DialogImplWin32::handleWindowMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_DESTROY:
            send(Event::kWindowDestroyed);
            break;
        case WM_SIZE: {
            const LRESULT result = previous(hwnd, message, wParam, lParam);
            int type = 0;
            send(Event::kSizeChanged, &type);
            return result;
        }
        case WM_ACTIVATE:
            // Dialogs send no activation events, and keep the focus where it was on deactivation.
            if (wParam == 0) return 0;
            break;
        case WM_SETFOCUS:
            send(Event::kFocusGained);
            break;
        case WM_KILLFOCUS:
            send(Event::kFocusLost);
            break;
        case WM_CANCELMODE:
            send(Event::kCaptureCancelled);
            send(Event::kFocusLost);
            break;
        case WM_CAPTURECHANGED:
            send(Event::kCaptureCancelled);
            break;
        case WM_GETMINMAXINFO: {
            MinMaxSizeQuery query{};
            if (send(Event::kSizeLimits, &query))
                applySizeLimits(hwnd, query, reinterpret_cast<MINMAXINFO*>(lParam));
            previous(hwnd, message, wParam, lParam);
            return 0;
        }
        default:
            break;
    }
    return previous(hwnd, message, wParam, lParam);
}

}  // namespace HV::UIA::DETAIL
