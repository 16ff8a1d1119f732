// What a widget window does on its tick, resize, first showing and paint message, apart from the
// window it lives in: it owns the back buffer and the dirty region of its pane. Paint happens on
// the tick; the paint message only copies the back buffer.
#pragma once

#include <gwd/background_drawing_canvas.h>

#include <gp/region.h>

namespace HV::UIA {
class DeviceContext;
class Picture;
}  // namespace HV::UIA

namespace HV::GWD {

class Pane;

// The window side the core needs.
class WindowSurface {
public:
    virtual void invalidateArea(const GP::Region& region) = 0;
    virtual bool surfaceVisible() const = 0;
    virtual bool surfaceLayered() const = 0;
    virtual bool surfaceTransparent() const = 0;
    virtual void presentPicture(const UIA::Picture& picture) = 0;

protected:
    ~WindowSurface() = default;
};

class WidgetWindowCore {
public:
    WidgetWindowCore(Pane& pane, WindowSurface& surface) : pane_(pane), surface_(surface) {}
    WidgetWindowCore(const WidgetWindowCore&) = delete;
    WidgetWindowCore& operator=(const WidgetWindowCore&) = delete;

    // The idle tick: timers, update passes, repaint collection, painting of the dirty areas.
    void tick();
    // Update passes and repaint collection; the collected areas are invalidated in the window.
    void flushDirtyRegion();
    // The window's client size changed (also right after creation).
    void resized(int width, int height);
    void firstShown();
    // The paint message: a copy of the back buffer, never painting.
    void paintMessage(UIA::DeviceContext& context);

    BackgroundDrawingCanvas& canvas() { return canvas_; }
    const GP::Region& dirtyRegion() const { return dirtyRegion_; }

private:
    void paint(const GP::Region& region);
    void present();

    Pane& pane_;
    WindowSurface& surface_;
    BackgroundDrawingCanvas canvas_;
    GP::Region dirtyRegion_;
    // The back buffer holds a whole paint at the pane's size, kept up by the ticks since.
    bool wholePainted_ = false;
};

}  // namespace HV::GWD
