// The platform-independent side of a window: it receives UI events and owns the implementation
// object that holds the Win32 window. Only what the application object needs is here; the window
// classes build the rest on it.
#pragma once

#include <uia/EventTarget.h>

#include <win32/windows.h>

namespace HV::UIA {

namespace DETAIL {

// The implementation behind a window object: owns the Win32 window handle.
class WindowImpl {
public:
    WindowImpl() = default;
    WindowImpl(const WindowImpl&) = delete;
    WindowImpl& operator=(const WindowImpl&) = delete;
    virtual ~WindowImpl() = default;

    virtual HWND windowHandle() const = 0;
    // Destroys the Win32 window when there is one.
    virtual void destroy() = 0;
};

}  // namespace DETAIL

class WindowBase : public EventTarget {
public:
    WindowBase() = default;
    // Deletes the implementation, not the Win32 window: let the Win32 window go first.
    ~WindowBase() override;

    // Null without an implementation.
    HWND getWindowHandle() const;
    void destroy();

    DETAIL::WindowImpl* implementation() const { return impl_; }
    // Takes ownership; the previous implementation, if any, is deleted.
    void setImplementation(DETAIL::WindowImpl* impl);

protected:
    DETAIL::WindowImpl* impl_ = nullptr;
    WindowBase* parent_ = nullptr;
    bool autoDelete_ = false;
    bool layered_ = false;
    bool transparent_ = false;
};

}  // namespace HV::UIA
