/*
 * Cycles an integer value through first..first+count-1 and shows it as text whose animation frame
 * is shifted by the value. A click or Enter steps forward and wraps from the last value to the
 * first. Internal changes use store, which always emits valueChanged; setValue emits only when
 * asked. The range is stored as given, and only init clamps the current value into it.
 */
#include <gwd/switcher.h>
#include <gwd/widget_flags.h>

namespace HV::GWD {

Switcher::~Switcher() = default;

Switcher& Switcher::init(const std::u16string& newText, std::int32_t newFirst, std::int32_t newCount,
                         const char* styleClass) {
    setHoverTracking(true);
    setText(newText);
    first = newFirst;
    count = newCount;
    const std::int32_t last = first + count - 1;
    // For example, first 1 and count 3 turn a value of 0 into 1 and a value of 7 into 3, and both
    // emit valueChanged.
    if (value < first)
        store(first);
    else if (value > last)
        store(last);
    bindTextPainter([this](std::int32_t& frameIndex) { shiftFrame(frameIndex); });
    requestUpdate(0);
    setStyleClass(styleClass);
    // Changes nothing the second time but fits the size again after the class's reset.
    setText(newText);
    return *this;
}

void Switcher::store(std::int32_t newValue) {
    value = newValue;
    // Unlike setValue, this always emits and does not skip an unchanged value.
    valueChanged(value);
    requestUpdate(0);
}

void Switcher::setValue(std::int32_t newValue, bool notify) {
    if (newValue == value) return;
    value = newValue;
    if (notify) valueChanged(value);
    requestUpdate(0);
}

// Wraps only from the exact last value.
void Switcher::step() {
    // For example, first 1 and count 3 step 1 → 2 → 3 → 1. With count 1 the next value equals the
    // current one, so nothing is stored or emitted.
    const std::int32_t next = value == first + count - 1 ? first : value + 1;
    if (next != value) store(next);
}

void Switcher::shiftFrame(std::int32_t& frameIndex) const {
    // The value's place in the range picks a frame offset. For example, 8 frames, first 0, count 4
    // and value 2 give 8 * 2 / 4 = 4.
    if (framesForRange >= 1 && count > 0) frameIndex += framesForRange * (value - first) / count;
}

void Switcher::applyStyle() {
    framesForRange = getStyleLength("animations_for_range", framesForRange);
    TextPanel::applyStyle();
}

// The first click of a double click has already stepped; the double click only reports.
void Switcher::onMouse(std::uint32_t code, const UIA::MouseEventData& data) {
    if (code == WidgetMouse::kClicked + WidgetMouse::kLeftButton)
        step();
    else if (code == WidgetMouse::kClicked + WidgetMouse::kRightButton)
        secondaryClicked(&data);
    else if (code == WidgetMouse::kDoubleClick + WidgetMouse::kLeftButton)
        doubleClicked(&data);
}

bool Switcher::onKey(std::uint32_t code, const UIA::KeyEventData& data) {
    if (!isKeyDown(code, data, UIA::Key::kEnter)) return false;
    step();
    return true;
}

}  // namespace HV::GWD
