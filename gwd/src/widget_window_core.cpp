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

void WidgetWindowCore::resized(int width, int height) {
    pane_.setSize(WidgetSize{width, height});
    canvas_.resize(CanvasSize{pane_.size().width, pane_.size().height});
    pane_.layout(dirtyRegion_);
    if (!dirtyRegion_.isEmpty()) surface_.invalidateArea(dirtyRegion_);
    dirtyRegion_.clear();
    if (pane_.size().width < 1 || pane_.size().height < 1) return;
    paint(GP::Region());
    present();
}

void WidgetWindowCore::firstShown() {
    flushDirtyRegion();
    if (pane_.size().width < 1 || pane_.size().height < 1) return;
    paint(dirtyRegion_);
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
