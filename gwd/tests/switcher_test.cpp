// Switcher: stepping through its range with clicks and Return, wrapping from the last value, the
// range correction of init, and the picture frame that follows the value.
#include <gwd/switcher.h>

#include "gwd_test_support.h"

namespace HV::GWD::test {
namespace {

using Values = std::vector<int>;

// A switcher 40 x 20 at (10, 10) of a 100 x 100 pane, its notifications recorded.
class SwitcherEvents : public ::testing::Test {
protected:
    void SetUp() override {
        host.create(100, 100);
        switcher->setFloating(true);
        switcher->setPosition({10, 10});
        switcher->setSize({40, 20});
        root->addChild(switcher, u"switch");
        host.setRootWidget(root, u"root");
        switcher->connectValueChanged([this](int value) { changes.push_back(value); });
        switcher->doubleClicked.connect([this](const UIA::MouseEventData*) { ++doubleClicks; });
        switcher->secondaryClicked.connect([this](const UIA::MouseEventData*) { ++secondaryClicks; });
    }
    void TearDown() override { host.setRootWidget(nullptr, u""); }

    void button(int which, int action) {
        UIA::MouseEventData data;
        data.x = 20;
        data.y = 20;
        data.button = which;
        data.action = action;
        host.dispatchEvent(UIA::Event::kMouseButton, &data);
    }
    void click(int which = 1) {
        button(which, 1);
        button(which, 2);
    }

    HeadlessHost host;
    boost::shared_ptr<TestWidget> root = makeWidget("root");
    boost::shared_ptr<Switcher> switcher = boost::make_shared<Switcher>();
    Values changes;
    int doubleClicks = 0;
    int secondaryClicks = 0;
};

TEST_F(SwitcherEvents, ClicksStepAndWrapFromTheLastValue) {
    struct Case {
        std::int32_t first, count, start;
        Values steps;
    };
    const std::vector<Case> cases = {
        {0, 2, 0, {1, 0, 1}},    {1, 3, 1, {2, 3, 1, 2}},
        {5, 1, 5, {}},            // one position: stepping changes nothing
        {0, 2, 7, {8, 9, 10}},    // put outside the range: counts on upwards
        {0, 2, -3, {-2, -1, 0}},  // below the range: reaches it and then wraps
    };
    for (const Case& c : cases) {
        switcher->init(u"", c.first, c.count, nullptr);
        switcher->setValue(c.start, false);
        changes.clear();
        for (std::size_t i = 0; i < std::max<std::size_t>(c.steps.size(), 2); ++i) click();
        EXPECT_EQ(changes, c.steps) << c.first << "/" << c.count << " from " << c.start;
        EXPECT_EQ(switcher->value, c.steps.empty() ? c.start : c.steps.back());
    }
}

TEST_F(SwitcherEvents, ADoubleClickStepsOnceAndReportsIt) {
    switcher->init(u"", 0, 2, nullptr);
    click();
    button(1, 3);
    button(1, 2);
    EXPECT_EQ(changes, (Values{1}));
    EXPECT_EQ(doubleClicks, 1);
    click(2);
    EXPECT_EQ(secondaryClicks, 1);
    EXPECT_EQ(changes, (Values{1})) << "the right button does not step";
}

TEST_F(SwitcherEvents, ReturnStepsWhenFocusedAndOtherKeysPassOn) {
    switcher->init(u"", 0, 2, nullptr);
    switcher->setFocusable(true);
    switcher->focus();
    UIA::KeyEventData key;
    key.key = UIA::Key::kEnter;
    key.firstPress = false;
    EXPECT_TRUE(host.dispatchEvent(UIA::Event::kKeyDown, &key));
    key.key = UIA::Key::kSpace;
    EXPECT_FALSE(host.dispatchEvent(UIA::Event::kKeyDown, &key));
    EXPECT_EQ(changes, (Values{1}));
}

TEST_F(SwitcherEvents, InitBringsTheValueIntoTheRangeWithANotification) {
    switcher->init(u"", 1, 3, nullptr);
    EXPECT_EQ(switcher->value, 1);
    switcher->setValue(9, false);
    switcher->init(u"", 1, 3, nullptr);
    EXPECT_EQ(switcher->value, 3);
    switcher->init(u"", 1, 3, nullptr);
    EXPECT_EQ(changes, (Values{1, 3})) << "a value inside the range is left alone";
}

TEST_F(SwitcherEvents, SetValueNotifiesOnlyWhenAskedAndRepaintsOnChange) {
    switcher->init(u"", 0, 2, nullptr);
    host.tick();
    switcher->setValue(0, true);
    EXPECT_EQ(switcher->repaintFlags(), 0u);
    switcher->setValue(1, false);
    EXPECT_NE(switcher->repaintFlags(), 0u);
    switcher->setValue(0, true);
    EXPECT_EQ(changes, (Values{0}));
}

TEST(SwitcherFrames, TheFrameMovesByTheValuesShareOfTheRange) {
    struct Case {
        std::int32_t frames, first, count, value, expected;
    };
    const std::vector<Case> cases = {
        {2, 0, 2, 0, 3},  {2, 0, 2, 1, 4}, {4, 0, 2, 1, 5},
        {4, 1, 2, 2, 5},  {3, 0, 2, 1, 4},  // 3 * 1 / 2 truncates to 1
        {2, 0, 2, -1, 2},                   // a value below first shifts backwards
        {0, 0, 2, 1, 3},                    // no frames for the range: the picture does not follow
        {2, 0, 0, 1, 3},                    // no positions: no shift
    };
    for (const Case& c : cases) {
        Switcher switcher;
        switcher.framesForRange = c.frames;
        switcher.first = c.first;
        switcher.count = c.count;
        switcher.value = c.value;
        std::int32_t frame = 3;
        switcher.shiftFrame(frame);
        EXPECT_EQ(frame, c.expected) << c.frames << " frames, " << c.first << "+" << c.count << ", value "
                                     << c.value;
    }
}

TEST(SwitcherFrames, TheStyleGivesTheFramesForTheRange) {
    HeadlessHost host;
    host.create(100, 100);
    auto switcher = boost::make_shared<Switcher>();
    host.setRootWidget(switcher, u"switch");
    switcher->init(u"", 0, 2, nullptr);
    FakeStyleSheet::active().perWidget[switcher.get()]["animations_for_range"] = pixels(4);
    host.tick();
    EXPECT_EQ(switcher->framesForRange, 4);
    FakeStyleSheet::active().perWidget.erase(switcher.get());
    switcher->restyle();
    host.tick();
    EXPECT_EQ(switcher->framesForRange, 4) << "kept when the style gives none";
    host.setRootWidget(nullptr, u"");
}

}  // namespace
}  // namespace HV::GWD::test
