// The Win32 implementations of windows: the handle and what is kept beside it, the creation of
// the Win32 window, and the window procedures that turn messages into events.
#pragma once

#include <uia/device_context.h>
#include <uia/events.h>
#include <uia/window_base.h>
#include <uia/window_descriptor.h>

#include <memory>
#include <string>

namespace HV::UIA::DETAIL {

class DropTargetImplWin32;

class WindowImplBaseWin32 : public WindowImpl {
public:
    using WindowImpl::WindowImpl;
    ~WindowImplBaseWin32() override = default;

    bool presentLayered(const Picture& picture) override;
    bool isVisible() override;
    void setTitle(const char16_t* text) override;
    void setMenu(const HMenu& menu) override;
    void setIcon(HINSTANCE module, int iconId) override;
    void setCursor(HCURSOR cursor) override;
    void resetCursor() override;
    void show(bool show) override;
    void bringToTop() override;
    void destroy() override;
    void maximize() override;
    void minimize() override;
    void restore() override;
    bool isMaximized() override;
    bool isMinimized() override;
    bool isNormal() override;
    void invalidate() override;
    void invalidateRect(const GP::Rect& rect) override;
    void update() override;
    void getRect(GP::Rect& out, bool client) override;
    void setRect(const GP::Rect& rect, bool client) override;
    void setPosition(POINT point, bool client) override;
    void setSize(SIZE size, bool client) override;
    void getNormalRect(GP::Rect& out, bool client) override;
    void setNormalRect(const GP::Rect& rect, bool client) override;
    void getPlacement(Placement& out) override;
    void setPlacement(const Placement& placement) override;
    void clientRectToScreen(GP::Rect& rect) override;
    void clientToScreen(POINT& point) override;
    void screenToClient(POINT& point) override;
    void setFocus() override;
    bool isUsable() override { return true; }
    void refresh() override {}
    void setTitleModified(bool modified) override;
    virtual void attachWindow(HWND hwnd) { hwnd_ = hwnd; }

    HWND getWindowHandle() const { return hwnd_; }
    // SetCapture unless the window holds the capture already.
    void captureMouse();
    // ReleaseCapture only when this window holds the capture; whether it did.
    bool releaseMouse();
    // After every dispatched message: deletes the owner (with autoDelete) and this object once
    // the Win32 window is gone and no dispatch or application call for it is running.
    void deleteIfDestroyed();

    HCURSOR heldCursor() const { return cursor_; }
    HMENU attachedMenu() const { return menu_; }
    bool isMouseCaptured() const { return mouseCaptured_; }
    bool isTitleModified() const { return titleModified_; }

protected:
    // A client request turned into a window request with the window's current frame.
    GP::Rect clientToWindowRect(const GP::Rect& rect);
    // The top-left the placement reports: the maximised or icon position, else the normal one.
    POINT placementPosition();
    void showTitle();

    HWND hwnd_ = nullptr;
    HCURSOR cursor_ = nullptr;
    HMENU menu_ = nullptr;
    bool destroyed_ = false;
    bool mouseCaptured_ = false;
    bool titleModified_ = false;
    std::u16string title_;
};

class WindowImplWin32 : public WindowImplBaseWin32 {
public:
    using WindowImplBaseWin32::WindowImplBaseWin32;
    ~WindowImplWin32() override;

    void attachWindow(HWND hwnd) override;
    virtual LRESULT defaultProc(UINT message, WPARAM wParam, LPARAM lParam);

    // Creates the Win32 window of a kind (0 normal, 1 frameless, 2 child, 3 plug-in child). A
    // top-level window gets its menu bar with it, so a client size given is the one it starts with.
    void create(const WindowDescriptor& descriptor, int kind, DWORD style, DWORD extendedStyle,
                HMENU menu = nullptr);
    // The class names of the four kinds, from the module instance; once, before registering.
    static void className();
    static const char16_t* classNameOf(int kind);

    // The common handling of a message; what it does not handle goes to defaultProc.
    LRESULT handleMessage(UINT message, WPARAM wParam, LPARAM lParam);

    DeviceContext* deviceContext() const { return dc_.get(); }
    HBRUSH backgroundBrush() const { return brush_; }
    bool isMouseInside() const { return mouseInside_; }
    POINT pointerOffset() const { return offset_; }
    // Present only for a window created to accept drops.
    DropTargetImplWin32* dropTarget() const { return dropTarget_; }

private:
    friend LRESULT dispatchMessage(HWND, UINT, WPARAM, LPARAM, WNDPROC);

    LRESULT handleMouseButton(UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT handleMouseMove(UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT handleMouse(UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT handleMinMaxInfo(UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT handlePaint(UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT handleMenuPopup(UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT handleKeyboard(UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT keyDown(UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT keyUp(UINT message, WPARAM wParam, LPARAM lParam);
    // Event 1103 when the modifier mask differs from the one last sent.
    void sendModifierChange();
    // Sends an event; true when handled.
    bool send(std::uint32_t code, void* data = nullptr, bool toApplication = false);
    void onNcDestroy();
    void detachDropTarget();

    std::unique_ptr<DeviceContext> dc_;
    HBRUSH brush_ = nullptr;
    WNDPROC previousProc_ = DefWindowProcW;
    bool mouseInside_ = false;
    DropTargetImplWin32* dropTarget_ = nullptr;  // owned; see DropTargetImplWin32::detach
    int lastModifiers_ = 0;
    POINT offset_{0, 0};
};

class MainWindowImplWin32 : public WindowImplWin32 {
public:
    using WindowImplWin32::WindowImplWin32;
    LRESULT defaultProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    virtual bool onSize(int width, int height) = 0;

protected:
    WindowBase* companion_ = nullptr;
};

class StandaloneWindowImpl : public MainWindowImplWin32 {
public:
    using MainWindowImplWin32::MainWindowImplWin32;
    // Keeps a visible companion window as wide as this one; there is none in this system.
    bool onSize(int width, int height) override;
};

// Narrows the track sizes to the client limits a window answered, in window terms.
void applySizeLimits(HWND hwnd, const MinMaxSizeQuery& query, MINMAXINFO* info);

// The window procedures of the layer's classes.
LRESULT dispatchMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, WNDPROC fallback);
LRESULT CALLBACK windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK framelessWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace HV::UIA::DETAIL
