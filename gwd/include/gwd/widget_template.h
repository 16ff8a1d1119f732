// The intermediate base of the library's widgets: holds the widget's painter and a function run
// at the end of its update step. Either is skipped when empty.
#pragma once

#include <gwd/panel_painting.h>
#include <gwd/widget.h>

#include <boost/function.hpp>

namespace HV::GWD {

template <class T>
class WidgetTemplate : public Widget {
public:
    using Painter = boost::function<void(const T&, PaintContext&)>;
    using PostUpdate = boost::function<void(T&)>;

    void paint(PaintContext& context) override {
        if (painter) painter(static_cast<const T&>(*this), context);
    }
    void onUpdated() override {
        if (postUpdate) postUpdate(static_cast<T&>(*this));
    }

    Painter painter;
    PostUpdate postUpdate;

protected:
    // The painter becomes the styled panel (background, then foreground, over the whole widget)
    // with a drawer of its own.
    void bindPanelPainter(FrameIndexHook frameIndexHook = {}) {
        painter = [drawer = BoundPanelDrawer(std::move(frameIndexHook))](
                      const T& widget, PaintContext& context) mutable { drawer.draw(widget, context); };
    }
};

}  // namespace HV::GWD
