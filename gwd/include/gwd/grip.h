// A handle dragged with the left button within its parent's content box, along one axis or both,
// and the decoration drawn in its middle that passes every mouse event on to it.
#pragma once

#include <gwd/widget_template.h>

#include <uia/events.h>

#include <gp/rect.h>

#include <boost/shared_ptr.hpp>
#include <boost/signals2/signal.hpp>

#include <cstdint>

namespace HV::GWD {

class GripLabel : public WidgetTemplate<GripLabel> {
public:
    GripLabel();
    ~GripLabel() override;
    const char16_t* getClass() const override { return u"GripLabel"; }
    void onMouse(std::uint32_t code, const UIA::MouseEventData& data) override;
};

class Grip : public WidgetTemplate<Grip> {
public:
    using MouseSignal = boost::signals2::signal<void(const UIA::MouseEventData*)>;
    enum eDirection : std::int32_t { kHorizontal = 1, kVertical = 2 };

    Grip();
    ~Grip() override;
    const char16_t* getClass() const override { return u"Grip"; }
    void layoutChildren() override;
    void onMouse(std::uint32_t code, const UIA::MouseEventData& data) override;
    void applyStyle() override;

    Grip& init(std::int32_t dragDirection, const char* styleClass);
    // The parent's content box inset by the move borders, in the parent's content coordinates.
    GP::Rect moveArea() const;

    MouseSignal pressed;
    boost::signals2::signal<void()> moved;
    MouseSignal released;
    MouseSignal doubleClicked;
    MouseSignal secondaryClicked;
    std::int32_t direction = kHorizontal;
    Margins moveBorder{};
    boost::shared_ptr<GripLabel> label;

private:
    void dragTo(const GP::Point& pointer);
};

}  // namespace HV::GWD
