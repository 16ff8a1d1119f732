// A widget shown beside an anchor above everything else in the pane: it lives in the pane's
// popup layer, sizes itself to its content, picks the side of the anchor where it fits best,
// and can close itself when a mouse button is pressed anywhere outside it.
#pragma once

#include <gwd/widget_template.h>

#include <uia/events.h>

#include <gp/rect.h>

#include <boost/function.hpp>
#include <boost/signals2/signal.hpp>

#include <cstdint>

namespace HV::GWD {

class Popup : public WidgetTemplate<Popup> {
public:
    enum eSide : std::int32_t { kBelow = 0, kAbove = 1, kRight = 2, kLeft = 3 };

    explicit Popup(bool closeOnOutsidePress);
    ~Popup() override;

    const char16_t* getClass() const override { return u"Popup"; }
    void layoutChildren() override;
    void onAttach(bool attached) override;
    // Asked by the pane for every mouse event while nothing holds the capture; true consumes it.
    virtual bool onOutsideMouse(Widget* under, std::uint32_t code, const UIA::MouseEventData& data);
    virtual void place();

    Popup& init(const char* styleClass);
    // The anchor is in the coordinates of the parent's box; call it after adding the popup.
    void setAnchor(const GP::Rect& rect, std::int32_t preferredSide);
    void setConsumeParentPress(bool on) { consumeParentPress = on; }
    // The parent removes the popup; the detach that follows emits closed.
    void close();
    void connectClosed(const boost::function<void()>& slot) { closed.connect(slot); }

    // The part of the pane on one side of the anchor grown by the outer margins, in pane
    // coordinates.
    GP::Rect freeArea(std::int32_t onSide) const;
    std::int32_t chooseSide() const;

    boost::signals2::signal<void()> closed;
    GP::Rect anchor{};
    std::int32_t side = kBelow;
    bool closeOnOutsidePress;
    bool consumeParentPress = false;

private:
    GP::Point parentPosition() const;
};

}  // namespace HV::GWD
