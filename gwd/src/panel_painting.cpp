/*
 * Holds one process-wide factory and lets each bound drawer create its paint lazily on first
 * request.
 */
#include <gwd/panel_painting.h>

namespace HV::GWD {

namespace {
PanelPaintMaker gMaker = nullptr;
}

void setPanelPaintMaker(PanelPaintMaker maker) {
    gMaker = maker;
}

PanelPaint* BoundPanelDrawer::get() {
    if (!paint_ && gMaker) paint_ = gMaker(hook_);
    return paint_.get();
}

}  // namespace HV::GWD
