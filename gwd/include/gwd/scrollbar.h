// The scroll bar: a decrement button, a slider holding the scroll position and an increment
// button in a row or a column. Count, page and value are the slider's; with auto-hide the bar
// shows itself only while there is something to scroll.
#pragma once

#include <gwd/bar.h>
#include <gwd/button.h>
#include <gwd/slider.h>

#include <boost/shared_ptr.hpp>
#include <boost/signals2/signal.hpp>

#include <cstdint>

namespace HV::GWD {

class Scrollbar : public Bar {
public:
    using MouseSignal = boost::signals2::signal<void(const UIA::MouseEventData*)>;

    Scrollbar();
    ~Scrollbar() override;
    const char16_t* getClass() const override { return u"Scrollbar"; }
    void onWheel(const WheelData& data, int unit) override;

    Scrollbar& init(bool horizontal, std::int32_t count, std::int32_t page, const char* styleClass);
    void setAutoHide(bool on);
    void setRange(std::int32_t count, std::int32_t page);
    void setValue(std::int32_t value, bool notify) { slider->setValueAndPlace(value, notify); }
    void scrollBy(std::int32_t steps);
    // Scrolls as little as needed for the position to lie within the page; negative: nothing.
    void ensureVisible(std::int32_t position);

    std::int32_t getCount() const { return slider->count; }
    std::int32_t getPageSize() const { return slider->page; }
    std::int32_t getValue() const { return slider->value; }
    std::int32_t getMaxValue() const { return slider->greatestValue(); }

    MouseSignal thumbPressed;
    boost::signals2::signal<void(int)> valueChanged;
    MouseSignal thumbReleased;
    boost::shared_ptr<Button> decButton;
    boost::shared_ptr<Button> incButton;
    boost::shared_ptr<Slider> slider;
    bool autoHide = false;

private:
    void updateVisibility();
};

}  // namespace HV::GWD
