// Button: the notifications of scripted mouse, key and timer sequences through a pane, the hover
// wait and the auto-repeat sharing one timer.
#include <gwd/button.h>

#include "gwd_test_support.h"

namespace HV::GWD::test {
namespace {

using Lines = std::vector<std::string>;

// Formats the three signal fields as "(modifiers,byMouse,inDoubleClick)". The flags print as 0 or
// 1.
std::string describe(const Button::tSignalData* data) {
    return "(" + std::to_string(data->modifiers) + "," + std::to_string(data->byMouse) + "," +
           std::to_string(data->inDoubleClick) + ")";
}

// The button's every notification becomes a line.
class ButtonEvents : public WidgetInPane<Button> {
protected:
    // The button is labelled and ticked once before any signal is connected, so nothing from that
    // first tick reaches the log.
    void SetUp() override {
        WidgetInPane::SetUp();
        widget->init(u"OK", nullptr);
        ticks(1);
        // The logged point is relative to the button. A press at pane (20, 20) on the button at
        // (10, 10) logs "@10,10".
        widget->connectPressed([this](const Button::tSignalData* data, const GP::Point& at) {
            log.push_back("pressed" + describe(data) + "@" + std::to_string(at.x) + "," +
                          std::to_string(at.y));
        });
        widget->connectClicked(
            [this](const Button::tSignalData* data) { log.push_back("clicked" + describe(data)); });
        widget->doubleClicked.connect(
            [this](const Button::tSignalData* data) { log.push_back("doubleClicked" + describe(data)); });
        widget->connectEntered([this] { log.push_back("entered"); });
        widget->secondaryClicked.connect(
            [this](const UIA::MouseEventData*) { log.push_back("secondaryClicked"); });
        widget->autoRepeat.connect([this] { log.push_back("autoRepeat"); });
        widget->connectHoverEnd([this] { log.push_back("hoverEnd"); });
        widget->left.connect([this] { log.push_back("left"); });
        widget->released.connect([this] { log.push_back("released"); });
    }

    void moveTo(int x, int y) { mouse(UIA::Event::kMouseMove, x, y); }
    // Uses button 1 (left). The default action 1 is a press, and action 3 asks for a double click.
    void press(int x, int y, int action = 1, int modifiers = 0) { button(x, y, 1, action, modifiers); }
    void release(int x, int y) { button(x, y, 1, 2); }
    // The lines logged since the last call.
    Lines take() { return std::exchange(log, {}); }

    Lines log;
};

// With a delay of 7 the first six ticks produce only "entered", and the seventh ends the wait.
TEST_F(ButtonEvents, HoverWaitEndsAfterItsTicksOrSilentlyOnLeaving) {
    widget->hoverDelay = 7;
    moveTo(20, 20);
    ticks(6);
    EXPECT_EQ(take(), (Lines{"entered"}));
    ticks(1);
    EXPECT_EQ(take(), (Lines{"hoverEnd"}));
    ticks(10);
    EXPECT_EQ(take(), Lines{}) << "the hover timer is not re-armed";

    // The mouse is still over the button, so the first move out logs "left" before the re-entry.
    moveTo(80, 80);
    moveTo(20, 20);
    ticks(3);
    moveTo(80, 80);
    ticks(10);
    EXPECT_EQ(take(), (Lines{"left", "entered", "left"})) << "leaving ends the wait without hoverEnd";
    EXPECT_FALSE(widget->hoverPending);
}

// Four ticks after the press give no repeat, and the next six give one each, so repeating starts
// on the fifth tick.
TEST_F(ButtonEvents, HoldingRepeatsFromTheFifthTickUntilTheRelease) {
    moveTo(20, 20);
    take();
    press(20, 20, 1, UIA::Modifier::kShift);
    ticks(4);
    EXPECT_EQ(take(), (Lines{"pressed(" + std::to_string(UIA::Modifier::kShift) + ",1,0)@10,10"}));
    ticks(6);
    EXPECT_EQ(take(), Lines(6, "autoRepeat"));
    release(20, 20);
    ticks(10);
    // The release event carries no modifiers, so the click reports 0 although the press had Shift.
    EXPECT_EQ(take(), (Lines{"released", "clicked(0,1,0)"}));
}

// Pressing after two hover ticks emits hoverEnd at once. Five more ticks reach the fifth-tick
// repeat exactly once.
TEST_F(ButtonEvents, APressDuringTheHoverWaitEndsItAndStartsTheRepeat) {
    widget->hoverDelay = 7;
    moveTo(20, 20);
    ticks(2);
    press(20, 20);
    ticks(5);
    release(20, 20);
    EXPECT_EQ(take(), (Lines{"entered", "hoverEnd", "pressed(0,1,0)@10,10", "autoRepeat", "released",
                             "clicked(0,1,0)"}));
}

TEST_F(ButtonEvents, ReleasingOffTheButtonGivesNoClick) {
    press(20, 20);
    mouse(UIA::Event::kMouseDrag, 90, 90);
    release(90, 90);
    ticks(10);
    const Lines lines = take();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "released"), 1);
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.starts_with("clicked"); }),
              0);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "autoRepeat"), 0) << "the release stopped the timer";
}

// A press with action 3 logs a plain press and then one with inDoubleClick set. Its release emits
// the click before "released", the reverse of the single click's order.
TEST_F(ButtonEvents, DoubleClickSequence) {
    moveTo(20, 20);
    take();
    press(20, 20);
    release(20, 20);
    press(20, 20, 3);
    release(20, 20);
    EXPECT_EQ(take(), (Lines{"pressed(0,1,0)@10,10", "released", "clicked(0,1,0)", "pressed(0,1,0)@10,10",
                             "pressed(0,1,1)@10,10", "clicked(0,1,1)", "released"}));
    EXPECT_FALSE(widget->inDoubleClick) << "the release clears it";

    // With this flag on, the double-click release emits doubleClicked in place of clicked.
    widget->emitsDoubleClicked = true;
    press(20, 20, 3);
    release(20, 20);
    EXPECT_EQ(take(),
              (Lines{"pressed(0,1,0)@10,10", "pressed(0,1,1)@10,10", "doubleClicked(0,1,1)", "released"}));
}

// Button 2 is the right button and button 4 the middle. Only the right button's press and release
// produce a line.
TEST_F(ButtonEvents, RightClickIsReportedAndOtherButtonsIgnored) {
    moveTo(20, 20);
    take();
    for (int other : {2, 4}) {
        button(20, 20, other, 1);
        button(20, 20, other, 2);
    }
    ticks(10);
    EXPECT_EQ(take(), (Lines{"secondaryClicked"}));
}

TEST_F(ButtonEvents, ReturnFollowsTheKeyActionAndIsAlwaysConsumed) {
    widget->setFocusable(true);
    widget->focus();
    // The Return key is combined with Ctrl and keypad bits, but only Ctrl appears among the logged
    // modifiers.
    const int returnWithCtrl = int{UIA::Key::kEnter} | UIA::Modifier::kCtrl | UIA::Modifier::kKeypad;
    struct Case {
        std::int32_t action;
        bool firstPress;
        Lines expected;
    };
    // The middle field follows firstPress for keys. kKeyNothing still consumes the key but logs
    // nothing.
    const std::vector<Case> cases = {
        {Button::kKeyNothing, true, {}},
        {Button::kKeyClicked, true, {"clicked(" + std::to_string(UIA::Modifier::kCtrl) + ",1,0)"}},
        {Button::kKeyClicked, false, {"clicked(" + std::to_string(UIA::Modifier::kCtrl) + ",0,0)"}},
        {Button::kKeyDoubleClicked,
         true,
         {"doubleClicked(" + std::to_string(UIA::Modifier::kCtrl) + ",1,0)"}},
    };
    for (const Case& c : cases) {
        widget->keyAction = c.action;
        EXPECT_TRUE(keyDown(returnWithCtrl, c.firstPress)) << c.action;
        EXPECT_EQ(take(), c.expected) << c.action;
    }
    widget->keyAction = Button::kKeyClicked;
    // Keys other than Return are not consumed, even with a key action set.
    EXPECT_FALSE(keyDown(UIA::Key::kEsc));
    EXPECT_FALSE(keyDown('a'));
    EXPECT_EQ(take(), Lines{});
}

}  // namespace
}  // namespace HV::GWD::test
