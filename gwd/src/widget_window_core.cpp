#include <gwd/widget_window_core.h>

#include <gwd/pane.h>

namespace HV::GWD {

void WidgetWindowCore::tick() {
    pane_.tickTimers();
    flushDirtyRegion();
    if (dirtyRegion_.isEmpty()) return;
    paint(dirtyRegion_);
    dirtyRegion_.clear();
    if (surface_.surfaceVisible()) present();
}

void WidgetWindowCore::flushDirtyRegion() {
    pane_.layout(dirtyRegion_);
    if (!dirtyRegion_.isEmpty()) surface_.invalidateArea(dirtyRegion_);
}

// A window is told its size more than once on the way to the screen (at creation and by the
// size message): when the back buffer already holds a whole paint at that size, only what changed
// is painted again.
void WidgetWindowCore::resized(int width, int height) {
    const bool sameSize = wholePainted_ && pane_.size() == WidgetSize{width, height};
    pane_.setSize(WidgetSize{width, height});
    canvas_.resize(CanvasSize{pane_.size().width, pane_.size().height});
    pane_.layout(dirtyRegion_);
    if (!dirtyRegion_.isEmpty()) surface_.invalidateArea(dirtyRegion_);
    wholePainted_ = pane_.size().width >= 1 && pane_.size().height >= 1;
    if (!wholePainted_) {
        dirtyRegion_.clear();
        return;
    }
    if (!sameSize)
        paint(GP::Region());
    else if (!dirtyRegion_.isEmpty())
        paint(dirtyRegion_);
    dirtyRegion_.clear();
    present();
}

// The back buffer was painted whole at the last resize: only what changed since is painted
// again, and the tick does not paint it a second time.
void WidgetWindowCore::firstShown() {
    flushDirtyRegion();
    if (pane_.size().width < 1 || pane_.size().height < 1) return;
    if (!dirtyRegion_.isEmpty()) paint(dirtyRegion_);
    dirtyRegion_.clear();
    present();
}

void WidgetWindowCore::paintMessage(UIA::DeviceContext& context) {
    if (surface_.surfaceLayered()) return;
    canvas_.blit(context, surface_.surfaceTransparent());
}

void WidgetWindowCore::paint(const GP::Region& region) {
    pane_.draw(canvas_, region, Pane::kDrawAll);
}

void WidgetWindowCore::present() {
    if (surface_.surfaceLayered()) surface_.presentPicture(*canvas_.getPicture());
}

}  // namespace HV::GWD
