// A window is two objects: WindowBase, which receives UI events and which the widget library and
// the programs derive from, and the implementation behind it (DETAIL::WindowImpl), which owns the
// Win32 window and turns requests into calls and messages into events. UI thread only.
#pragma once

#include <uia/event_target.h>
#include <uia/placement.h>

#include <gp/rect.h>

#include <win32/windows.h>

#include <cstdint>

namespace HV::GP {
class Region;
}

namespace HV::UIA {

class HMenu;
class Picture;
class WindowBase;

namespace DETAIL {

class DialogImplWin32;
class WindowImplBaseWin32;
class WindowImplWin32;

// The implementation behind a window object. Operations that the base class implements work
// through the pure ones; the Win32 classes do the rest.
class WindowImpl {
public:
    explicit WindowImpl(WindowBase* owner) : owner_(owner) {}
    WindowImpl(const WindowImpl&) = delete;
    WindowImpl& operator=(const WindowImpl&) = delete;
    virtual ~WindowImpl() = default;

    virtual bool presentLayered(const Picture& picture) = 0;
    virtual bool isVisible() = 0;
    virtual void setTitle(const char16_t* text) = 0;
    virtual void setMenu(const HMenu& menu) = 0;
    virtual void setIcon(HINSTANCE module, int iconId) = 0;
    virtual void setCursor(HCURSOR cursor) = 0;
    virtual void resetCursor() = 0;
    virtual void show(bool show) = 0;
    virtual void bringToTop() = 0;
    virtual void destroy() = 0;
    virtual void maximize() {}
    virtual void minimize() {}
    virtual void restore() {}
    virtual void zoom();
    virtual bool isMaximized() { return false; }
    virtual bool isMinimized() { return false; }
    virtual bool isNormal() { return !isMinimized() && !isMaximized(); }
    virtual bool isZoomed();
    virtual void invalidate() = 0;
    virtual void invalidateRect(const GP::Rect& rect) = 0;
    virtual void invalidateRects(const GP::Region& region);
    virtual void update() = 0;
    virtual void getRect(GP::Rect& out, bool client) = 0;
    virtual void setRect(const GP::Rect& rect, bool client) = 0;
    virtual void getPosition(POINT& out, bool client);
    virtual void setPosition(POINT point, bool client);
    virtual void getSize(SIZE& out, bool client);
    virtual void setSize(SIZE size, bool client);
    virtual void getNormalRect(GP::Rect& out, bool client) { getRect(out, client); }
    virtual void setNormalRect(const GP::Rect& rect, bool client) { setRect(rect, client); }
    virtual void getPlacement(Placement& out) = 0;
    virtual void setPlacement(const Placement& placement) = 0;
    virtual void clientRectToScreen(GP::Rect& rect) = 0;
    virtual void clientToScreen(POINT& point) = 0;
    virtual void screenToClient(POINT& point) = 0;
    virtual void setFocus() = 0;
    // Whether the window may be used at all; always true for the windows of this layer.
    virtual bool isUsable() = 0;
    // A hook for the window's owner to be told its settings changed; nothing here.
    virtual void refresh() = 0;
    virtual void setTitleModified(bool modified) = 0;
    // The owner window first; when it leaves the event unhandled and toApplication is set, the
    // running application.
    virtual bool sendEvent(std::uint32_t code, void* data, bool toApplication);

    WindowBase* owner() const { return owner_; }
    void setAutoDelete(bool autoDelete) { autoDelete_ = autoDelete; }
    bool autoDelete() const { return autoDelete_; }
    int nesting() const { return nesting_; }

    // Holds the nesting count raised for a message dispatch or an application call, so that the
    // implementation outlives it.
    class Nesting {
    public:
        explicit Nesting(WindowImpl* impl) : impl_(impl) { ++impl_->nesting_; }
        ~Nesting() { --impl_->nesting_; }
        Nesting(const Nesting&) = delete;
        Nesting& operator=(const Nesting&) = delete;

    private:
        WindowImpl* impl_;
    };

protected:
    WindowBase* owner_;
    bool autoDelete_ = false;
    std::int32_t nesting_ = 0;
};

}  // namespace DETAIL

class WindowBase : public EventTarget {
public:
    WindowBase() = default;
    // Deletes the implementation, not the Win32 window: let the Win32 window go first.
    ~WindowBase() override;

    virtual void setCursor(HCURSOR cursor);
    virtual void resetCursor();
    // Sees each keyboard message before it is translated; true swallows it.
    virtual bool filterMessage(UINT message, WPARAM wParam, LPARAM lParam);

    // Each answers false, zero or null, or does nothing, without an implementation.
    HWND getWindowHandle() const;
    bool isVisible() const;
    // Showing a hidden window first sends it event 1000013 through processEvent.
    void setVisible(bool show);
    void bringToTop();
    void destroy();
    void setFocus();
    void invalidate();
    void invalidateRects(const GP::Region& region);
    // All zero without an implementation.
    void getRect(GP::Rect& out, bool client) const;
    // (-1, -1) without an implementation.
    void getPosition(POINT& out, bool client) const;
    // (0, 0) without an implementation.
    void getSize(SIZE& out, bool client) const;
    // Only when the size differs from getSize's answer.
    void setSize(SIZE size, bool client);
    void clientToScreen(POINT& point) const;
    void setIcon(HINSTANCE module, int iconId);
    // False unless the window was created layered.
    bool presentLayered(const Picture& picture);
    bool isLayered() const { return layered_; }
    bool isTransparent() const { return transparent_; }
    // Delete this object when its Win32 window is destroyed.
    void setAutoDelete(bool autoDelete);
    bool getAutoDelete() const { return autoDelete_; }
    WindowBase* getParent() const { return parent_; }

    DETAIL::WindowImpl* implementation() const { return impl_; }
    // Takes ownership; the previous implementation, if any, is deleted.
    void setImplementation(DETAIL::WindowImpl* impl);

protected:
    friend class DETAIL::WindowImpl;
    friend class DETAIL::WindowImplBaseWin32;
    friend class DETAIL::WindowImplWin32;
    friend class DETAIL::DialogImplWin32;

    DETAIL::WindowImpl* impl_ = nullptr;
    WindowBase* parent_ = nullptr;
    bool autoDelete_ = false;
    bool layered_ = false;
    bool transparent_ = false;
};

}  // namespace HV::UIA
