// A multi-position switch: a click or Return steps its value through a range, wrapping from the
// last value back to the first; its style picture shows the position by shifting the frame.
#pragma once

#include <gwd/text_panel.h>

#include <uia/events.h>

#include <boost/function.hpp>
#include <boost/signals2/signal.hpp>

#include <cstdint>
#include <string>

namespace HV::GWD {

class Switcher : public TextPanel<Switcher> {
public:
    Switcher() = default;
    ~Switcher() override;

    const char16_t* getClass() const override { return u"Switcher"; }
    void onMouse(std::uint32_t code, const UIA::MouseEventData& data) override;
    bool onKey(std::uint32_t code, const UIA::KeyEventData& data) override;
    void applyStyle() override;

    // Brings the value into first .. first + count - 1, with a notification when it moves.
    Switcher& init(const std::u16string& text, std::int32_t first, std::int32_t count,
                   const char* styleClass);
    // No range check: a value outside the range keeps counting upwards when stepped.
    void setValue(std::int32_t newValue, bool notify);
    void step();
    void connectValueChanged(const boost::function<void(int)>& slot) { valueChanged.connect(slot); }
    // Moves the picture frame about to be drawn by the value's share of framesForRange.
    void shiftFrame(std::int32_t& frameIndex) const;

    boost::signals2::signal<void(int)> valueChanged;
    boost::signals2::signal<void(const UIA::MouseEventData*)> doubleClicked;
    boost::signals2::signal<void(const UIA::MouseEventData*)> secondaryClicked;

    std::int32_t value = 0;
    std::int32_t first = 0;
    std::int32_t count = 2;
    // Picture frames spread over the whole range; below 1 the picture does not follow the value.
    std::int32_t framesForRange = 0;

private:
    void store(std::int32_t newValue);
};

}  // namespace HV::GWD
