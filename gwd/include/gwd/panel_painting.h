// The styled panel every widget paints: background, picture, dye mask and, for text widgets, the
// text. The drawing belongs to the style-sheet engine, which links against this library, so the
// engine installs the maker of its drawers here; a widget's painter makes its drawer at its first
// paint, and paints nothing of its own while no engine is installed.
#pragma once

#include <gwd/paint_context.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace HV::GWD {

class Widget;

// Called with the picture frame about to be drawn; may change it.
using FrameIndexHook = std::function<void(std::int32_t&)>;

class PanelPaint {
public:
    virtual ~PanelPaint() = default;
    // Background, then foreground, over the whole widget rectangle.
    virtual void draw(const Widget& widget, PaintContext& context) = 0;
    virtual void drawText(const Widget& widget, const std::u16string& text, PaintContext& context,
                          int rotation) = 0;
};

using PanelPaintMaker = std::unique_ptr<PanelPaint> (*)(const FrameIndexHook& hook);

void setPanelPaintMaker(PanelPaintMaker maker);

// The drawer a widget's painter holds, made by the installed maker at the first paint.
class BoundPanelDrawer {
public:
    explicit BoundPanelDrawer(FrameIndexHook hook = {}) : hook_(std::move(hook)) {}

    void draw(const Widget& widget, PaintContext& context) {
        if (PanelPaint* paint = get()) paint->draw(widget, context);
    }
    void drawWithText(const Widget& widget, const std::u16string& text, PaintContext& context, int rotation) {
        if (PanelPaint* paint = get()) {
            paint->draw(widget, context);
            paint->drawText(widget, text, context, rotation);
        }
    }

private:
    PanelPaint* get();

    FrameIndexHook hook_;
    std::shared_ptr<PanelPaint> paint_;
};

}  // namespace HV::GWD
