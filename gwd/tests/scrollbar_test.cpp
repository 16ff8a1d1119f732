// Scrollbar: auto-hide, ensureVisible, stepping by the buttons (with auto-repeat) and the wheel,
// and its minimum length.
#include <gwd/scrollbar.h>

#include "gwd_test_support.h"
#include "pointer_script.h"

namespace HV::GWD::test {
namespace {

bool shown(const Widget& widget) {
    return widget.hasFlags(WidgetFlag::kVisible);
}

// With auto-hide on, the bar hides while count does not exceed page (10 of 10) and shows from 11
// on, together with both buttons and the slider; without auto-hide a count of 5 below a page of 10
// still leaves everything shown.
TEST(ScrollbarVisibility, AutoHideFollowsTheNeedToScroll) {
    Scrollbar bar;
    bar.init(false, 128, 1, nullptr);
    bar.setAutoHide(true);
    bar.setRange(10, 10);
    EXPECT_FALSE(shown(bar));
    bar.setRange(11, 10);
    EXPECT_TRUE(shown(bar));
    EXPECT_TRUE(shown(*bar.decButton) && shown(*bar.slider) && shown(*bar.incButton));

    Scrollbar kept;
    kept.init(false, 5, 10, nullptr);
    EXPECT_TRUE(shown(kept));
    EXPECT_TRUE(shown(*kept.decButton) && shown(*kept.slider) && shown(*kept.incButton));
}

TEST(ScrollbarValue, EnsureVisibleScrollsAsLittleAsNeeded) {
    struct Case {
        int value;
        int position;
        int expected;
    };
    // Each case is value, position, expected with page 10: position 15 becomes the last visible
    // row, so 15 - 10 + 1 = 6; position 3 before value 5 becomes the first row; 14 is already
    // inside 5..14; -1 leaves the value at 5.
    for (const Case& c : std::vector<Case>{{0, 15, 6}, {5, 3, 3}, {5, -1, 5}, {5, 14, 5}, {5, 5, 5}}) {
        Scrollbar bar;
        bar.init(false, 100, 10, nullptr);
        bar.setValue(c.value, false);
        std::vector<int> seen;
        bar.valueChanged.connect([&](int v) { seen.push_back(v); });
        bar.ensureVisible(c.position);
        EXPECT_EQ(bar.getValue(), c.expected) << c.position;
        // The signal fires exactly once when the value moves and not at all when it stays.
        EXPECT_EQ(seen.size(), c.expected == c.value ? 0u : 1u) << c.position;
    }
}

TEST(ScrollbarValue, ScrollingBeforeTheStartStaysSilent) {
    Scrollbar bar;
    bar.init(false, 100, 10, nullptr);
    int emitted = 0;
    bar.valueChanged.connect([&](int) { ++emitted; });
    // At 0 a step back is clamped and emits nothing; a large step forward stops at count - page =
    // 100 - 10 = 90.
    bar.scrollBy(-1);
    EXPECT_EQ(bar.getValue(), 0);
    EXPECT_EQ(emitted, 0);
    bar.scrollBy(200);
    EXPECT_EQ(bar.getValue(), bar.getMaxValue());
    EXPECT_EQ(bar.getMaxValue(), 90);
}

// A vertical scrollbar of 20 x 200 at the pane's top left, count 100 and page 10.
struct ScrollbarFixture {
    HeadlessHost host;
    PointerScript pointer{host};
    boost::shared_ptr<TestWidget> root = makeWidget("root");
    boost::shared_ptr<Scrollbar> bar = boost::make_shared<Scrollbar>();

    ScrollbarFixture() {
        host.create(200, 200);
        root->addChild(bar, u"scrollbar");
        bar->init(false, 100, 10, nullptr);
        bar->setFloating(true);
        bar->setSize({20, 200});
        host.setRootWidget(root, u"root");
        host.tick();
    }
    ~ScrollbarFixture() { host.setRootWidget(nullptr, u""); }
};

TEST(ScrollbarStepping, HeldIncrementRepeatsAndTheWheelTakesOnlyItsAxis) {
    ScrollbarFixture f;
    // The trace below is only meaningful if the bottom point hits the increment button.
    ASSERT_EQ(f.host.widgetAt({5, 195}).get(), f.bar->incButton.get());
    f.pointer.press(5, 195);
    std::vector<int> values{f.bar->getValue()};
    for (int tick = 0; tick < 7; ++tick) {
        f.host.tick();
        values.push_back(f.bar->getValue());
    }
    f.pointer.release(5, 195);
    // The press steps once at once, four ticks pass before the repeat starts, then each tick steps
    // one more.
    EXPECT_EQ(values, (std::vector<int>{1, 1, 1, 1, 1, 2, 3, 4}));

    f.pointer.wheel(5, 100, 3);
    // Three wheel steps from 4 give 7.
    EXPECT_EQ(f.bar->getValue(), 7);
    f.pointer.wheel(5, 100, 3, false);
    EXPECT_EQ(f.bar->getValue(), 7) << "Shift with the wheel over a vertical scrollbar";
    f.pointer.click(5, 5);
    // A click on the decrement button at the top steps one back, from 7 to 6.
    EXPECT_EQ(f.bar->getValue(), 6);
}

TEST(ScrollbarSize, MinimumLengthHoldsTheButtonsAndTheThumb) {
    Scrollbar bar;
    bar.spacing = 2;
    bar.init(false, 100, 10, nullptr);
    const int buttons = bar.decButton->size().height + bar.incButton->size().height;
    // The spacing of 2 is counted twice, once beside each button, giving the 4 added to the
    // thumb's minimum and both button heights.
    EXPECT_EQ(bar.minSize().height, bar.slider->thumb->minSize().height + 4 + buttons);
}

}  // namespace
}  // namespace HV::GWD::test
