#include <gwd/button.h>
#include <gwd/pane.h>
#include <gwd/widget_flags.h>

namespace HV::GWD {

namespace {

// Pane settings: ticks before the first auto-repeat, ticks between repeats.
constexpr int kFirstRepeatSetting = 0;
constexpr int kNextRepeatSetting = 1;
constexpr int kDefaultRepeatTicks[] = {5, 1};

}  // namespace

Button::~Button() = default;

Button& Button::init(const std::u16string& newText, const char* styleClass) {
    setHoverTracking(true);
    bindTextPainter();
    requestUpdate(0);
    setStyleClass(styleClass);
    if (newText != text) {
        text = newText;
        requestUpdate(0);
    }
    fitToText();
    return *this;
}

int Button::repeatSetting(int index) const {
    return pane() ? pane()->getSetting(index) : kDefaultRepeatTicks[index];
}

void Button::cutHoverWait() {
    if (!hoverPending) return;
    hoverPending = false;
    hoverEnd();
}

// A press, or the second press of a double click: ends the hover wait, arms the auto-repeat and
// reports with the pointer position.
Button::tSignalData Button::press(const UIA::MouseEventData& data, bool secondOfDouble) {
    inDoubleClick = secondOfDouble;
    cutHoverWait();
    setTimer(repeatSetting(kFirstRepeatSetting));
    const tSignalData signalData{data.modifiers, true, secondOfDouble};
    pressed(&signalData, GP::Point{data.x, data.y});
    return signalData;
}

void Button::onMouse(std::uint32_t code, const UIA::MouseEventData& data) {
    switch (code) {
        case WidgetMouse::kEnter:
            entered();
            if (hoverDelay > 0) {
                hoverPending = true;
                setTimer(hoverDelay);
            }
            break;
        case WidgetMouse::kLeave:
            left();
            inDoubleClick = false;
            if (hoverPending) {
                hoverPending = false;
                setTimer(0);
            }
            break;
        case WidgetMouse::kDown + WidgetMouse::kLeftButton:
            press(data, false);
            break;
        case WidgetMouse::kReleased + WidgetMouse::kLeftButton:
            cutHoverWait();
            setTimer(0);
            inDoubleClick = false;
            released();
            break;
        case WidgetMouse::kClicked + WidgetMouse::kLeftButton: {
            cutHoverWait();
            setTimer(0);
            const tSignalData signalData{data.modifiers, true, inDoubleClick};
            inDoubleClick = false;
            clicked(&signalData);
            break;
        }
        case WidgetMouse::kClicked + WidgetMouse::kRightButton:
            secondaryClicked(&data);
            break;
        case WidgetMouse::kDoubleClick + WidgetMouse::kLeftButton: {
            const tSignalData signalData = press(data, true);
            if (emitsDoubleClicked)
                doubleClicked(&signalData);
            else
                clicked(&signalData);
            break;
        }
        default:
            break;
    }
}

// Return is always consumed, whatever keyAction says, so it does not travel on to an ancestor.
bool Button::onKey(std::uint32_t code, const UIA::KeyEventData& data) {
    if (!isKeyDown(code, data, UIA::Key::kEnter)) return false;
    const tSignalData signalData{
        static_cast<std::int32_t>(static_cast<std::uint32_t>(data.key) & 0xFF000000u), data.firstPress,
        false};
    if (keyAction == kKeyClicked)
        clicked(&signalData);
    else if (keyAction == kKeyDoubleClicked)
        doubleClicked(&signalData);
    return true;
}

// One timer serves both the hover wait and the auto-repeat; arming one replaces the other.
void Button::onTimer() {
    if (hoverPending) {
        hoverPending = false;
        hoverEnd();
        return;
    }
    autoRepeat();
    setTimer(repeatSetting(kNextRepeatSetting));
}

}  // namespace HV::GWD
