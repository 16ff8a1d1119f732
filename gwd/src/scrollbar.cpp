/*
 * Combines a decrease button, a slider and an increase button into one bar, where the slider holds
 * the position and the page size. The buttons, the wheel and the public calls all move the value
 * through the slider, and each of them then runs updateVisibility. With auto-hide on, the whole
 * bar hides when the page covers the count. Slider value changes are passed on through
 * valueChanged, and thumb presses and releases through the matching handlers.
 */
#include <gwd/scrollbar.h>

#include <boost/make_shared.hpp>

namespace HV::GWD {

namespace {
// The button scrolls once when pressed and once more at every auto-repeat.
boost::shared_ptr<Button> makeStepButton(Scrollbar& bar, std::int32_t steps) {
    auto button = boost::make_shared<Button>();
    // The lambdas hold the bar by reference, so the button must not outlive the bar. The steps
    // value is -1 for the decrease button and 1 for the increase button.
    button->connectPressed(
        [&bar, steps](const Button::tSignalData*, const GP::Point&) { bar.scrollBy(steps); });
    button->autoRepeat.connect([&bar, steps] { bar.scrollBy(steps); });
    button->setFocusable(false);
    return button;
}
}  // namespace

Scrollbar::Scrollbar()
    : decButton(makeStepButton(*this, -1)),
      incButton(makeStepButton(*this, 1)),
      slider(boost::make_shared<Slider>()) {
    // Children are added in layout order: decrease, slider, increase. The slider is the flexible
    // child, so it takes the spare length along the axis.
    addChild(decButton, u"dec");
    addChild(slider, u"value");
    slider->thumb->pressed.connect([this](const UIA::MouseEventData* data) { thumbPressed(data); });
    slider->valueChanged.connect([this](int value, float) { valueChanged(value); });
    slider->thumb->released.connect([this](const UIA::MouseEventData* data) { thumbReleased(data); });
    slider->setFocusable(false);
    addChild(incButton, u"inc");
    setFocusable(false);
    setFlexibleChild(slider);
    postUpdate = &Bar::fitCrossLimits;
    invalidate();
    updateVisibility();
}

Scrollbar::~Scrollbar() = default;

Scrollbar& Scrollbar::init(bool horizontal, std::int32_t count, std::int32_t page, const char* styleClass) {
    Bar::init(horizontal ? kLeftToRight : kTopToBottom, styleClass);
    slider->init(horizontal, count, page, styleClass);
    decButton->init(u"", styleClass);
    incButton->init(u"", styleClass);
    const WidgetSize& thumbMin = slider->thumb->minSize();
    // Along the axis, the minimum is the thumb's minimum plus both buttons plus two spacings. For
    // example, thumb 16, buttons 12 each and spacing 2 give 16 + 4 + 24 = 44. The cross axis keeps
    // its own minimum.
    if (horizontal)
        setMinSize(
            WidgetSize{thumbMin.width + 2 * spacing + incButton->size().width + decButton->size().width,
                       minSize().height});
    else
        setMinSize(WidgetSize{minSize().width, thumbMin.height + 2 * spacing + incButton->size().height +
                                                   decButton->size().height});
    updateVisibility();
    return *this;
}

void Scrollbar::setAutoHide(bool on) {
    autoHide = on;
    updateVisibility();
}

void Scrollbar::setRange(std::int32_t count, std::int32_t page) {
    slider->setRange(count, page, true);
    updateVisibility();
}

void Scrollbar::scrollBy(std::int32_t steps) {
    slider->stepBy(steps);
    updateVisibility();
}

void Scrollbar::ensureVisible(std::int32_t position) {
    if (position < 0) return;
    // With value 10 and page 5, position 7 scrolls to 7 and position 20 scrolls to 16, so that
    // rows 16 to 20 show. Positions 10 to 14 change nothing.
    if (position < getValue())
        setValue(position, true);
    else if (position >= getValue() + getPageSize())
        setValue(position - getPageSize() + 1, true);
}

void Scrollbar::updateVisibility() {
    const bool needed = getPageSize() < getCount();
    // With count 8 and page 10 the bar is not needed. Then it hides only under auto-hide; without
    // auto-hide its own visibility is left as it was.
    if (!needed && autoHide) {
        setVisible(false);
        return;
    }
    decButton->setVisible(true);
    incButton->setVisible(true);
    slider->setVisible(true);
    if (needed && autoHide) setVisible(true);
}

void Scrollbar::onWheel(const WheelData& data, int) {
    // Axis 0 is taken for a row (horizontal) bar and axis 1 for a column. Each notch is one step.
    if (data.axis != (isRow() ? 0 : 1)) return;
    slider->stepBy(data.notches);
    updateVisibility();
}

}  // namespace HV::GWD
