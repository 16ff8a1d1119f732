// Creating child and standalone windows, and what a main window does with its events.
#include <uia/application.h>
#include <uia/events.h>
#include <uia/menu.h>
#include <uia/window.h>
#include <uia/window_impl_win32.h>

namespace HV::UIA {

void ChildWindow::create(const WindowDescriptor& descriptor) {
    WindowDescriptor d = descriptor;
    const std::uint32_t placed = WindowDescriptor::kSizeGiven | WindowDescriptor::kPositionGiven;
    // Unless both size and position are given, the child fills the parent's client area from the
    // origin. Without a parent, that area is 0 by 0, and the low four flag bits are replaced by
    // the two placement bits.
    if ((d.flags & placed) != placed) {
        GP::Rect parentClient{};
        if (d.parent) d.parent->getRect(parentClient, true);
        d.rect = GP::Rect{0, 0, parentClient.x1 - parentClient.x0, parentClient.y1 - parentClient.y0};
        d.flags = (d.flags & ~0x0Fu) | placed;
    }
    auto* impl = new DETAIL::WindowImplWin32(this);
    setImplementation(impl);
    // Kind 2 with WS_CHILD makes a visible, tab-stop child.
    impl->create(d, 2, WS_CHILD | WS_VISIBLE | WS_TABSTOP, WS_EX_CONTROLPARENT);
}

namespace {

// Holds the implementation's nesting count across a call into the application, which may
// destroy the window; when no message dispatch is running for it, the objects go at the end. The
// members go in reverse order: the count drops before the implementation looks whether to go.
class ApplicationCall {
public:
    explicit ApplicationCall(DETAIL::WindowImpl* impl)
        : finish_{static_cast<DETAIL::WindowImplBaseWin32*>(impl)}, nesting_(impl) {}

private:
    struct DeleteIfDestroyed {
        DETAIL::WindowImplBaseWin32* impl;
        // Runs when the call ends and deletes the objects only if the window was destroyed
        // meanwhile.
        ~DeleteIfDestroyed() { impl->deleteIfDestroyed(); }
    };
    DeleteIfDestroyed finish_;
    DETAIL::WindowImpl::Nesting nesting_;
};

// On destruction, the application is told to quit unless it already is. A close query becomes a
// quit query carrying the window, and its answer is written back. Codes 1300 to 1399 go to the
// application, and all other codes return false.
bool answerApplication(Application* application, MainWindow* window, std::uint32_t code, void* data) {
    if (code == Event::kWindowDestroyed) {
        if (!application->isQuitting()) application->quit();
        return false;
    }
    if (code == Event::kCloseQuery) {
        bool allowed = true;
        application->sendEvent(Event::kQuitQuery, &allowed, reinterpret_cast<std::uintptr_t>(window));
        *static_cast<bool*>(data) = allowed;
        return true;
    }
    if (code >= 1300 && code <= 1399)
        return application->sendEvent(code, data, reinterpret_cast<std::uintptr_t>(window));
    return false;
}

}  // namespace

bool MainWindow::handleEvent(std::uint32_t code, void* data, std::uintptr_t) {
    Application* application = Application::instance();
    if (!application) return false;
    // Without an implementation there is no nesting to hold, so the call is made directly.
    if (!impl_) return answerApplication(application, this, code, data);
    ApplicationCall call(impl_);
    return answerApplication(application, this, code, data);
}

void StandaloneWindow::create(const WindowDescriptor& descriptor) {
    auto* impl = new DETAIL::StandaloneWindowImpl(this);
    setImplementation(impl);
    int kind = 0;
    DWORD style;
    // Frameless windows become popups of kind 1. A fixed frame drops the sizing border and
    // maximize box, and any other style gets the full overlapped frame.
    if (descriptor.style & WindowDescriptor::kFrameless) {
        kind = 1;
        style = WS_POPUP;
    } else {
        style = (descriptor.style & WindowDescriptor::kFixedFrame)
                    ? (WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX)
                    : WS_OVERLAPPEDWINDOW;
    }
    Application* application = Application::instance();
    impl->create(descriptor, kind, style, 0, application ? application->getMenuBar()->handle() : nullptr);
    // The window becomes the application's main window only after creation.
    if (application) application->setMainWindow(this);
}

namespace DETAIL {

LRESULT MainWindowImplWin32::defaultProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // On a size change that isn't a minimize, onSize may take the message before the default
    // procedure.
    if (message == WM_SIZE && wParam != SIZE_MINIMIZED && onSize(LOWORD(lParam), HIWORD(lParam))) return 0;
    return WindowImplWin32::defaultProc(message, wParam, lParam);
}

bool StandaloneWindowImpl::onSize(int width, int) {
    // Without a visible companion, nothing is done and the message goes on.
    if (!companion_ || !companion_->isVisible()) return false;
    SIZE own;
    companion_->getSize(own, false);
    // The companion follows the window's width and keeps its own window height.
    SetWindowPos(companion_->getWindowHandle(), nullptr, 0, 0, width, own.cy,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    int restored = 0;
    // The owner alone gets a size change of type 0, and true skips the default procedure.
    sendEvent(Event::kSizeChanged, &restored, false);
    return true;
}

}  // namespace DETAIL

}  // namespace HV::UIA
