// A UI-layer window that is also the pane of a widget tree: T is the window kind (a standalone
// window or a child window of a dialog). It paints on the UI layer's idle tick into its back
// buffer; the paint message only copies the back buffer to the screen.
//
// What T must offer (the UI layer's window classes): handleEvent, getSize(SIZE&, bool client)
// (0, 0 without a system window), invalidate(), invalidateRects(region), isVisible(), isLayered(),
// isTransparent() and presentLayered(picture), and the idle timers of UIA::EventTarget.
#pragma once

#include <gwd/pane.h>
#include <gwd/widget_window_core.h>

#include <uia/device_context.h>
#include <uia/events.h>
#include <uia/idle_timer.h>

#include <win32/windows.h>

namespace HV::GWD {

template <class T>
class Window : public T, public Pane, private WindowSurface {
public:
    static constexpr int kIdleTimerPriority = -10;

    Window() : core_(*this, *this) {}
    ~Window() override {
        if (idleTimer_) this->stopTimer(idleTimer_);
    }

    bool handleEvent(std::uint32_t code, void* data, std::uintptr_t extra) override {
        if (code == UIA::Event::kWindowDestroyed && idleTimer_) {
            this->stopTimer(idleTimer_);
            idleTimer_ = nullptr;
        }
        const bool base = T::handleEvent(code, data, extra);
        switch (code) {
            case UIA::Event::kIdleTick:
                core_.tick();
                return true;
            case UIA::Event::kWindowCreated:
                this->invalidate();
                idleTimer_ = this->startTimer(0, kIdleTimerPriority);
                [[fallthrough]];
            case UIA::Event::kSizeChanged: {
                SIZE size{};
                this->getSize(size, true);
                core_.resized(int(size.cx), int(size.cy));
                return true;
            }
            case UIA::Event::kPaint:
                core_.paintMessage(*static_cast<UIA::DeviceContext*>(data));
                return true;
            case UIA::Event::kSizeLimits:
            case UIA::Event::kZoomSize:
                return base;
            case UIA::Event::kAboutToShow:
                core_.firstShown();
                return true;
            default:
                return dispatchEvent(code, data) || base;
        }
    }

    UIA::WindowBase* window() const override { return const_cast<Window*>(this); }
    void flushDirtyRegion() { core_.flushDirtyRegion(); }
    BackgroundDrawingCanvas& canvas() { return core_.canvas(); }
    UIA::IdleTimerEntry* idleTimer() const { return idleTimer_; }

    using Pane::setSize;
    // Both: focusing a widget, and focusing the window itself.
    using Pane::setFocus;
    using T::setFocus;

private:
    void invalidateArea(const GP::Region& region) override { this->invalidateRects(region); }
    bool surfaceVisible() const override { return this->isVisible(); }
    bool surfaceLayered() const override { return this->isLayered(); }
    bool surfaceTransparent() const override { return this->isTransparent(); }
    void presentPicture(const UIA::Picture& picture) override { this->presentLayered(picture); }

    UIA::IdleTimerEntry* idleTimer_ = nullptr;
    WidgetWindowCore core_;
};

}  // namespace HV::GWD
