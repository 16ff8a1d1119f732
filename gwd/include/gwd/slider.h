// The value control: count positions of which page are visible at once, a value from 0 to
// count - page, and a draggable thumb inside a track that shows it. Presses on the track page
// towards the pointer, repeating while the button is held.
#pragma once

#include <gwd/grip.h>
#include <gwd/widget_template.h>

#include <uia/events.h>

#include <boost/shared_ptr.hpp>
#include <boost/signals2/signal.hpp>

#include <cstdint>
#include <optional>

namespace HV::GWD {

class Slider : public WidgetTemplate<Slider> {
public:
    using MouseSignal = boost::signals2::signal<void(const UIA::MouseEventData*)>;

    Slider();
    ~Slider() override;
    const char16_t* getClass() const override { return u"Slider"; }
    void layoutChildren() override { updateThumb(); }
    void applyStyle() override;
    void onMouse(std::uint32_t code, const UIA::MouseEventData& data) override;
    void onWheel(const WheelData& data, int unit) override;
    void onTimer() override;
    std::optional<bool> isHorizontal() const override { return horizontal; }

    Slider& init(bool isHorizontal, std::int32_t newCount, std::int32_t newPage, const char* styleClass);
    void setRange(std::int32_t newCount, std::int32_t newPage, bool notify);
    bool setValue(std::int32_t newValue, bool notify);
    void setValueAndPlace(std::int32_t newValue, bool notify);
    void stepBy(std::int32_t steps);
    std::int32_t valueFromThumb() const;
    void updateThumb();

    std::int32_t greatestValue() const { return count > page ? count - page : 0; }
    // The value's share of count - 1; 0 while there is at most one position.
    float fractionOf(std::int32_t v) const;

    boost::signals2::signal<void(int, float)> valueChanged;
    MouseSignal released;
    boost::signals2::signal<void()> thumbUpdated;
    MouseSignal doubleClicked;
    MouseSignal secondaryClicked;
    std::int32_t count = 0;
    std::int32_t page = 1;
    std::int32_t value = 0;
    std::int32_t step = 1;
    bool horizontal = false;
    boost::shared_ptr<Grip> thumb;
    std::int32_t repeatState = 0;
    std::int32_t pointerOnTrack = 0;

private:
    enum eRepeat : std::int32_t { kIdle = 0, kFirstDelay = 1, kRepeating = 2 };

    void thumbMoved();
    void pageTowardsPointer();
    // Stores a new value and tells the listeners; false when it is the current one.
    bool storeValue(std::int32_t v, bool notify);
    void fitLimitsToThumb();
    std::int32_t trackStart() const;
    std::int32_t trackLength() const;
    std::int32_t thumbPosition() const;
    std::int32_t thumbLength() const;
    int repeatSetting(int index, int fallback) const;
};

}  // namespace HV::GWD
