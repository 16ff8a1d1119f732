// What a widget's paint is given: the canvas, the dirty region being painted, the widget's clip
// rectangle (pane coordinates) and the phase: 1 before the children, 2 after them.
#pragma once

#include <gp/region.h>

namespace HV::GWD {

class Canvas;

struct PaintContext {
    enum ePhase : int { kBeforeChildren = 1, kAfterChildren = 2 };

    Canvas* canvas = nullptr;
    const GP::Region* dirtyRegion = nullptr;
    const GP::Rect* clipRect = nullptr;
    int phase = kBeforeChildren;
};

}  // namespace HV::GWD
