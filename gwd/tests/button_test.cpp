// Button: the notifications of scripted mouse, key and timer sequences through a pane, the hover
// wait and the auto-repeat sharing one timer.
#include <gwd/button.h>

#include "gwd_test_support.h"

namespace HV::GWD::test {
namespace {

using Lines = std::vector<std::string>;

std::string describe(const Button::tSignalData* data) {
    return "(" + std::to_string(data->modifiers) + "," + std::to_string(data->byMouse) + "," +
           std::to_string(data->inDoubleClick) + ")";
}

// A button 40 x 20 at (10, 10) of a 100 x 100 pane; every notification becomes a line.
class ButtonEvents : public ::testing::Test {
protected:
    void SetUp() override {
        host.create(100, 100);
        button->setFloating(true);
        button->setPosition({10, 10});
        button->setSize({40, 20});
        root->addChild(button, u"button");
        host.setRootWidget(root, u"root");
        button->init(u"OK", nullptr);
        host.tick();

        button->connectPressed([this](const Button::tSignalData* data, const GP::Point& at) {
            log.push_back("pressed" + describe(data) + "@" + std::to_string(at.x) + "," +
                          std::to_string(at.y));
        });
        button->connectClicked(
            [this](const Button::tSignalData* data) { log.push_back("clicked" + describe(data)); });
        button->doubleClicked.connect(
            [this](const Button::tSignalData* data) { log.push_back("doubleClicked" + describe(data)); });
        button->connectEntered([this] { log.push_back("entered"); });
        button->secondaryClicked.connect(
            [this](const UIA::MouseEventData*) { log.push_back("secondaryClicked"); });
        button->autoRepeat.connect([this] { log.push_back("autoRepeat"); });
        button->connectHoverEnd([this] { log.push_back("hoverEnd"); });
        button->left.connect([this] { log.push_back("left"); });
        button->released.connect([this] { log.push_back("released"); });
    }
    void TearDown() override { host.setRootWidget(nullptr, u""); }

    void send(std::uint32_t code, int x, int y, int button = 0, int action = 0, int modifiers = 0) {
        UIA::MouseEventData data;
        data.x = x;
        data.y = y;
        data.button = button;
        data.action = action;
        data.modifiers = modifiers;
        host.dispatchEvent(code, &data);
    }
    void moveTo(int x, int y) { send(UIA::Event::kMouseMove, x, y); }
    void press(int x, int y, int action = 1, int modifiers = 0) {
        send(UIA::Event::kMouseButton, x, y, 1, action, modifiers);
    }
    void release(int x, int y) { send(UIA::Event::kMouseButton, x, y, 1, 2); }
    void ticks(int count) {
        for (int i = 0; i < count; ++i) host.tick();
    }
    // The lines logged since the last call.
    Lines take() { return std::exchange(log, {}); }
    bool key(int keyWord, bool firstPress = true) {
        UIA::KeyEventData data;
        data.key = keyWord;
        data.firstPress = firstPress;
        return host.dispatchEvent(UIA::Event::kKeyDown, &data);
    }

    Lines log;
    HeadlessHost host;
    boost::shared_ptr<TestWidget> root = makeWidget("root");
    boost::shared_ptr<Button> button = boost::make_shared<Button>();
};

TEST_F(ButtonEvents, HoverWaitEndsAfterItsTicksOrSilentlyOnLeaving) {
    button->hoverDelay = 7;
    moveTo(20, 20);
    ticks(6);
    EXPECT_EQ(take(), (Lines{"entered"}));
    ticks(1);
    EXPECT_EQ(take(), (Lines{"hoverEnd"}));
    ticks(10);
    EXPECT_EQ(take(), Lines{}) << "the hover timer is not re-armed";

    moveTo(80, 80);
    moveTo(20, 20);
    ticks(3);
    moveTo(80, 80);
    ticks(10);
    EXPECT_EQ(take(), (Lines{"left", "entered", "left"})) << "leaving ends the wait without hoverEnd";
    EXPECT_FALSE(button->hoverPending);
}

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
    EXPECT_EQ(take(), (Lines{"released", "clicked(0,1,0)"}));
}

TEST_F(ButtonEvents, APressDuringTheHoverWaitEndsItAndStartsTheRepeat) {
    button->hoverDelay = 7;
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
    send(UIA::Event::kMouseDrag, 90, 90);
    release(90, 90);
    ticks(10);
    const Lines lines = take();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "released"), 1);
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.starts_with("clicked"); }),
              0);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "autoRepeat"), 0) << "the release stopped the timer";
}

TEST_F(ButtonEvents, DoubleClickSequence) {
    moveTo(20, 20);
    take();
    press(20, 20);
    release(20, 20);
    press(20, 20, 3);
    release(20, 20);
    EXPECT_EQ(take(), (Lines{"pressed(0,1,0)@10,10", "released", "clicked(0,1,0)", "pressed(0,1,0)@10,10",
                             "pressed(0,1,1)@10,10", "clicked(0,1,1)", "released"}));
    EXPECT_FALSE(button->inDoubleClick) << "the release clears it";

    button->emitsDoubleClicked = true;
    press(20, 20, 3);
    release(20, 20);
    EXPECT_EQ(take(),
              (Lines{"pressed(0,1,0)@10,10", "pressed(0,1,1)@10,10", "doubleClicked(0,1,1)", "released"}));
}

TEST_F(ButtonEvents, RightClickIsReportedAndOtherButtonsIgnored) {
    moveTo(20, 20);
    take();
    for (int other : {2, 4}) {
        send(UIA::Event::kMouseButton, 20, 20, other, 1);
        send(UIA::Event::kMouseButton, 20, 20, other, 2);
    }
    ticks(10);
    EXPECT_EQ(take(), (Lines{"secondaryClicked"}));
}

TEST_F(ButtonEvents, ReturnFollowsTheKeyActionAndIsAlwaysConsumed) {
    button->setFocusable(true);
    button->focus();
    const int returnWithCtrl = int{UIA::Key::kEnter} | UIA::Modifier::kCtrl | UIA::Modifier::kKeypad;
    struct Case {
        std::int32_t action;
        bool firstPress;
        Lines expected;
    };
    const std::vector<Case> cases = {
        {Button::kKeyNothing, true, {}},
        {Button::kKeyClicked, true, {"clicked(" + std::to_string(UIA::Modifier::kCtrl) + ",1,0)"}},
        {Button::kKeyClicked, false, {"clicked(" + std::to_string(UIA::Modifier::kCtrl) + ",0,0)"}},
        {Button::kKeyDoubleClicked,
         true,
         {"doubleClicked(" + std::to_string(UIA::Modifier::kCtrl) + ",1,0)"}},
    };
    for (const Case& c : cases) {
        button->keyAction = c.action;
        EXPECT_TRUE(key(returnWithCtrl, c.firstPress)) << c.action;
        EXPECT_EQ(take(), c.expected) << c.action;
    }
    button->keyAction = Button::kKeyClicked;
    EXPECT_FALSE(key(UIA::Key::kEsc));
    EXPECT_FALSE(key('a'));
    EXPECT_EQ(take(), Lines{});
}

}  // namespace
}  // namespace HV::GWD::test
