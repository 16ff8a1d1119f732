// Switcher: stepping through its range with clicks and Return, wrapping from the last value, the
// range correction of init, and the picture frame that follows the value.
#include <gwd/switcher.h>

#include "gwd_test_support.h"

namespace HV::GWD::test {
namespace {

using Values = std::vector<int>;

// The switcher's notifications recorded.
class SwitcherEvents : public WidgetInPane<Switcher> {
protected:
    // Every value notification is appended to changes in order; double and secondary clicks are
    // only counted.
    void SetUp() override {
        WidgetInPane::SetUp();
        widget->connectValueChanged([this](int value) { changes.push_back(value); });
        widget->doubleClicked.connect([this](const UIA::MouseEventData*) { ++doubleClicks; });
        widget->secondaryClicked.connect([this](const UIA::MouseEventData*) { ++secondaryClicks; });
    }
    // Button phases 1 then 2 at (20, 20), which the tests below treat as a single click of button
    // `which`.
    void click(int which = 1) {
        button(20, 20, which, 1);
        button(20, 20, which, 2);
    }

    Values changes;
    int doubleClicks = 0;
    int secondaryClicks = 0;
};

TEST_F(SwitcherEvents, ClicksStepAndWrapFromTheLastValue) {
    struct Case {
        std::int32_t first, count, start;
        Values steps;
    };
    // The range runs from first to first + count - 1: from 1 in 1..3 the steps go 2, 3, then wrap
    // to 1 and reach 2; a value above the range such as 7 is never the last value, so it never
    // wraps.
    const std::vector<Case> cases = {
        {0, 2, 0, {1, 0, 1}},    {1, 3, 1, {2, 3, 1, 2}},
        {5, 1, 5, {}},            // one position: stepping changes nothing
        {0, 2, 7, {8, 9, 10}},    // put outside the range: counts on upwards
        {0, 2, -3, {-2, -1, 0}},  // below the range: reaches it and then wraps
    };
    for (const Case& c : cases) {
        widget->init(u"", c.first, c.count, nullptr);
        // init may itself notify when it moves the value into range, so the record is emptied
        // next; setValue with false adds nothing.
        widget->setValue(c.start, false);
        changes.clear();
        // At least two clicks, so the one-position case is really clicked and still reports
        // nothing; otherwise one click per expected step.
        for (std::size_t i = 0; i < std::max<std::size_t>(c.steps.size(), 2); ++i) click();
        EXPECT_EQ(changes, c.steps) << c.first << "/" << c.count << " from " << c.start;
        EXPECT_EQ(widget->value, c.steps.empty() ? c.start : c.steps.back());
    }
}

TEST_F(SwitcherEvents, ADoubleClickStepsOnceAndReportsIt) {
    widget->init(u"", 0, 2, nullptr);
    click();
    // The phase 3 press and its release make a double click, which is counted but, as changes
    // shows, steps no further.
    button(20, 20, 1, 3);
    button(20, 20, 1, 2);
    EXPECT_EQ(changes, (Values{1}));
    EXPECT_EQ(doubleClicks, 1);
    click(2);
    EXPECT_EQ(secondaryClicks, 1);
    EXPECT_EQ(changes, (Values{1})) << "the right button does not step";
}

TEST_F(SwitcherEvents, ReturnStepsWhenFocusedAndOtherKeysPassOn) {
    widget->init(u"", 0, 2, nullptr);
    widget->setFocusable(true);
    widget->focus();
    // Return is consumed and steps 0 to 1; Space is not consumed and changes nothing.
    EXPECT_TRUE(keyDown(UIA::Key::kEnter, false));
    EXPECT_FALSE(keyDown(UIA::Key::kSpace));
    EXPECT_EQ(changes, (Values{1}));
}

TEST_F(SwitcherEvents, InitBringsTheValueIntoTheRangeWithANotification) {
    // The starting value 0 lies below 1..3 and becomes 1; later 9 lies above and becomes the last
    // value, 3; each move notifies.
    widget->init(u"", 1, 3, nullptr);
    EXPECT_EQ(widget->value, 1);
    widget->setValue(9, false);
    widget->init(u"", 1, 3, nullptr);
    EXPECT_EQ(widget->value, 3);
    widget->init(u"", 1, 3, nullptr);
    EXPECT_EQ(changes, (Values{1, 3})) << "a value inside the range is left alone";
}

TEST_F(SwitcherEvents, SetValueNotifiesOnlyWhenAskedAndRepaintsOnChange) {
    widget->init(u"", 0, 2, nullptr);
    // The tick leaves no repaint pending; setting the current value again neither repaints nor
    // notifies, and a notification needs both a change and true, so only the final 0 is recorded.
    host.tick();
    widget->setValue(0, true);
    EXPECT_EQ(widget->repaintFlags(), 0u);
    widget->setValue(1, false);
    EXPECT_NE(widget->repaintFlags(), 0u);
    widget->setValue(0, true);
    EXPECT_EQ(changes, (Values{0}));
}

TEST(SwitcherFrames, TheFrameMovesByTheValuesShareOfTheRange) {
    struct Case {
        std::int32_t frames, first, count, value, expected;
    };
    // The frame moves by framesForRange * (value - first) / count: 4 * (2 - 1) / 2 = 2 takes 3 to
    // 5, and 2 * -1 / 2 = -1 takes it to 2; a count of 0 gives no shift at all.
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
        // shiftFrame adds to the frame passed in, so every case starts from 3.
        std::int32_t frame = 3;
        switcher.shiftFrame(frame);
        EXPECT_EQ(frame, c.expected) << c.frames << " frames, " << c.first << "+" << c.count << ", value "
                                     << c.value;
    }
}

TEST_F(SwitcherEvents, TheStyleGivesTheFramesForTheRange) {
    widget->init(u"", 0, 2, nullptr);
    // The property is read at the next tick; once the style no longer gives it, the last value
    // stays.
    FakeStyleSheet::active().perWidget[widget.get()]["animations_for_range"] = pixels(4);
    ticks(1);
    EXPECT_EQ(widget->framesForRange, 4);
    FakeStyleSheet::active().perWidget.erase(widget.get());
    widget->restyle();
    ticks(1);
    EXPECT_EQ(widget->framesForRange, 4) << "kept when the style gives none";
}

}  // namespace
}  // namespace HV::GWD::test
