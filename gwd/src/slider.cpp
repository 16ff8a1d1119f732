/*
 * Keeps a value in 0..greatestValue() with a count and a page size, and draws it as a floating
 * grip whose length is the page's share of the track. The value and the thumb are kept in step
 * both ways: updateThumb places the thumb from the value, and thumbMoved reads the value back from
 * a dragged thumb. Pressing on the track pages towards the pointer, and a timer repeats this after
 * a first delay until the button is released. Every stored change requests an update, and a
 * notified change emits valueChanged with the value and its fraction of the range.
 */
#include <gwd/pane.h>
#include <gwd/slider.h>

#include <boost/make_shared.hpp>

#include <algorithm>

namespace HV::GWD {

Slider::Slider() : thumb(boost::make_shared<Grip>()) {
    addChild(thumb, u"thumb");
    thumb->init(Grip::kVertical, nullptr);
    thumb->moved.connect([this] { thumbMoved(); });
    thumb->released.connect([this](const UIA::MouseEventData*) { updateThumb(); });
    // After each update, the slider's size limits are widened to fit the thumb.
    postUpdate = [](Slider& slider) { slider.fitLimitsToThumb(); };
    invalidate();
    thumb->setFloating(true);
    thumb->setFocusable(false);
}

Slider::~Slider() = default;

Slider& Slider::init(bool isHorizontal, std::int32_t newCount, std::int32_t newPage, const char* styleClass) {
    setHoverTracking(true);
    // The thumb's direction and placement are redone only when the orientation actually changes.
    if (isHorizontal != horizontal) {
        horizontal = isHorizontal;
        thumb->direction = horizontal ? Grip::kHorizontal : Grip::kVertical;
        updateThumb();
        requestUpdate(0);
    }
    setRange(newCount, newPage, true);
    bindPanelPainter();
    requestUpdate(0);
    setStyleClass(styleClass);
    thumb->init(horizontal ? Grip::kHorizontal : Grip::kVertical, nullptr);
    return *this;
}

// With count 1 or 0 the value can only be 0; a fraction of 0 keeps listeners away from a division
// by zero (0 / 0) or a negative range.
float Slider::fractionOf(std::int32_t v) const {
    if (count <= 1) return 0.0f;
    return static_cast<float>(v) / static_cast<float>(count - 1);
}

void Slider::setRange(std::int32_t newCount, std::int32_t newPage, bool notify) {
    // Equal values return early, so the value is not re-clamped and the thumb is not resized.
    // Otherwise a negative count becomes 0 and a page below 1 becomes 1.
    if (newCount == count && newPage == page) return;
    count = std::max(newCount, 0);
    page = newPage >= 1 ? newPage : 1;
    setValueAndPlace(value, notify);
    // The slider is enabled only when there is something to scroll. For example, count 100 with
    // page 10 is enabled, and count 10 with page 10 is not.
    setEnabled(count - page > 0);
    requestUpdate(0);
    updateThumb();
}

bool Slider::storeValue(std::int32_t v, bool notify) {
    if (v == value) return false;
    value = v;
    if (notify) valueChanged(v, fractionOf(v));
    requestUpdate(0);
    return true;
}

bool Slider::setValue(std::int32_t newValue, bool notify) {
    // A negative value becomes 0, and anything above greatestValue() becomes greatestValue().
    return storeValue(newValue < 0 ? 0 : std::min(newValue, greatestValue()), notify);
}

void Slider::setValueAndPlace(std::int32_t newValue, bool notify) {
    if (setValue(newValue, notify)) updateThumb();
}

void Slider::stepBy(std::int32_t steps) {
    // Each step moves the value by the step member, not by 1.
    setValueAndPlace(value + steps * step, true);
}

std::int32_t Slider::trackStart() const {
    const GP::Rect track = thumb->moveArea();
    return horizontal ? track.x0 : track.y0;
}

std::int32_t Slider::trackLength() const {
    const GP::Rect track = thumb->moveArea();
    return horizontal ? track.x1 - track.x0 : track.y1 - track.y0;
}

std::int32_t Slider::thumbPosition() const {
    return horizontal ? thumb->position().x : thumb->position().y;
}

std::int32_t Slider::thumbLength() const {
    return horizontal ? thumb->size().width : thumb->size().height;
}

std::int32_t Slider::valueFromThumb() const {
    const std::int64_t travel = trackLength() - thumbLength();
    if (count <= page || travel <= 0) return 0;
    // This inverts updateThumb. For example, track start 0, track 200, thumb 20 and count 100 with
    // page 10 give a thumb at 90 → 90 * 90 / 180 = 45.
    return static_cast<std::int32_t>(std::int64_t(thumbPosition() - trackStart()) * (count - page) / travel);
}

void Slider::updateThumb() {
    const std::int32_t track = trackLength();
    const std::int32_t wanted =
        count != 0 ? static_cast<std::int32_t>(std::int64_t(page) * track / count) : track;
    const Margins& m = margin();
    if (horizontal)
        thumb->setSize(WidgetSize{wanted, size().height - m.top - m.bottom});
    else
        thumb->setSize(WidgetSize{size().width - m.left - m.right, wanted});
    // The thumb's own limits may have given it another length; positions use the one it got.
    const std::int32_t length = thumbLength();
    std::optional<std::int32_t> along;
    // For example, value 45, track 200, length 20, count 100 and page 10 give 45 * 180 / 90 = 90.
    // When the thumb fills the track it sits at 0. When count ≤ page and the thumb is shorter than
    // the track, its position is left unchanged.
    if (track <= length)
        along = 0;
    else if (count > page)
        along = static_cast<std::int32_t>(std::int64_t(value) * (track - length) / (count - page));
    if (along) {
        const std::int32_t at = *along + trackStart();
        thumb->setPosition(horizontal ? GP::Point{at, 0} : GP::Point{0, at});
    }
    thumbUpdated();
}

void Slider::applyStyle() {
    Widget::applyStyle();
    updateThumb();
}

void Slider::thumbMoved() {
    storeValue(std::clamp(valueFromThumb(), 0, greatestValue()), true);
    thumbUpdated();
}

int Slider::repeatSetting(int index, int fallback) const {
    return pane() ? pane()->getSetting(index) : fallback;
}

void Slider::pageTowardsPointer() {
    std::int32_t target = value;
    // Pointer positions before the thumb page down and those after it page up. A pointer on the
    // thumb does nothing and starts no timer.
    if (pointerOnTrack < thumbPosition())
        target = value - page;
    else if (pointerOnTrack > thumbPosition() + thumbLength())
        target = value + page;
    else
        return;
    if (storeValue(std::clamp(target, 0, greatestValue()), true)) updateThumb();
    // Only the first page of a press starts the timer, using the first-delay setting (5 without a
    // pane). Later timer ticks re-arm the timer themselves.
    if (repeatState == kIdle) {
        setTimer(repeatSetting(0, 5));
        repeatState = kFirstDelay;
    }
}

// Event positions are relative to the slider's box while the thumb's are relative to its content:
// with margins the two are compared as they come.
void Slider::onMouse(std::uint32_t code, const UIA::MouseEventData& data) {
    pointerOnTrack = horizontal ? data.x : data.y;
    switch (code) {
        case WidgetMouse::kDown + 1:
            pageTowardsPointer();
            break;
        case WidgetMouse::kDoubleClick + 1:
            pageTowardsPointer();
            doubleClicked(&data);
            break;
        case WidgetMouse::kReleased + 1:
            // Setting the timer to 0 and returning to idle ends the repeat started by the press.
            setTimer(0);
            repeatState = kIdle;
            released(&data);
            break;
        case WidgetMouse::kClicked + 2:
            secondaryClicked(&data);
            break;
        default:
            break;
    }
}

void Slider::onTimer() {
    // After the first delay, repeats use the second setting (1 without a pane). A release during
    // the wait has already set the state back to idle, so the timer is not re-armed.
    if (repeatState == kFirstDelay) repeatState = kRepeating;
    pageTowardsPointer();
    if (repeatState != kIdle) setTimer(repeatSetting(1, 1));
}

void Slider::onWheel(const WheelData& data, int) {
    if (data.axis == (horizontal ? 0 : 1)) stepBy(data.notches);
}

void Slider::fitLimitsToThumb() {
    const WidgetSize& own = minSize();
    const WidgetSize& thumbMin = thumb->minSize();
    // The minimum is raised to the thumb's minimum in both axes. The maximum is raised only across
    // the axis, so the thumb can always fill the slider's thickness.
    setMinSize(WidgetSize{own.width, std::max(own.height, thumbMin.height)});
    setMinSize(WidgetSize{std::max(minSize().width, thumbMin.width), minSize().height});
    WidgetSize limit = maxSize();
    if (horizontal)
        limit.height = std::max(limit.height, thumb->maxSize().height);
    else
        limit.width = std::max(limit.width, thumb->maxSize().width);
    setMaxSize(limit);
}

}  // namespace HV::GWD
