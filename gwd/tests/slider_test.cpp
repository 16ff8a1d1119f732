// Slider: the range model and its notifications, the thumb's length and place on the track,
// dragging the thumb, paging towards a held press, the wheel and the size limits taken from the
// thumb.
#include <gwd/slider.h>

#include "gwd_test_support.h"
#include "pointer_script.h"
#include "tree_builders.h"

namespace HV::GWD::test {
namespace {

using Changes = std::vector<std::pair<int, float>>;

// A vertical slider of 20 x 100 at (10, 10) in a 200 x 200 pane; its thumb has no minimum size.
struct SliderFixture {
    HeadlessHost host;
    PointerScript pointer{host};
    boost::shared_ptr<TestWidget> root = makeWidget("root");
    boost::shared_ptr<Slider> slider = boost::make_shared<Slider>();
    Changes changes;

    SliderFixture(int count, int page, bool horizontal = false) {
        host.create(200, 200);
        root->addChild(slider, u"slider");
        slider->init(horizontal, count, page, nullptr);
        slider->thumb->setMinSize({0, 0});
        floatAt(*slider, {10, 10}, horizontal ? WidgetSize{100, 20} : WidgetSize{20, 100});
        slider->valueChanged.connect([this](int v, float fraction) { changes.emplace_back(v, fraction); });
        host.setRootWidget(root, u"root");
        host.tick();
    }
    ~SliderFixture() { host.setRootWidget(nullptr, u""); }

    int thumbY() const { return slider->thumb->position().y; }
    int thumbHeight() const { return slider->thumb->size().height; }
};

TEST(SliderRange, ValueIsClampedAndReportedWithItsFraction) {
    Slider slider;
    Changes changes;
    slider.valueChanged.connect([&](int v, float f) { changes.emplace_back(v, f); });
    slider.setRange(10, 4, true);
    EXPECT_EQ(slider.greatestValue(), 6);
    slider.stepBy(10);
    EXPECT_EQ(slider.value, 6);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].first, 6);
    EXPECT_FLOAT_EQ(changes[0].second, 0.6666667f);
    EXPECT_TRUE(slider.isEffectivelyEnabled());

    EXPECT_FALSE(slider.setValue(6, true));
    EXPECT_TRUE(slider.setValue(-3, false));
    EXPECT_EQ(slider.value, 0);
    EXPECT_EQ(changes.size(), 1u) << "setValue without notification";

    slider.setRange(10, 0, true);
    EXPECT_EQ(slider.page, 1);
    slider.setRange(-5, 4, true);
    EXPECT_EQ(slider.count, 0);
    EXPECT_FALSE(slider.hasFlags(WidgetFlag::kEnabled));
}

TEST(SliderRange, ShrinkingTheRangeClampsTheValueAndFractionOfOnePositionIsZero) {
    Slider slider;
    Changes changes;
    slider.valueChanged.connect([&](int v, float f) { changes.emplace_back(v, f); });
    slider.setRange(10, 1, true);
    slider.setValue(9, true);
    slider.setRange(5, 1, true);
    EXPECT_EQ(slider.value, 4);
    slider.setRange(1, 1, true);
    EXPECT_EQ(changes, (Changes{{9, 1.0f}, {4, 1.0f}, {0, 0.0f}}));
    EXPECT_EQ(slider.fractionOf(0), 0.0f);
    slider.setRange(0, 1, true);
    EXPECT_EQ(slider.fractionOf(0), 0.0f);
}

TEST(SliderThumb, LengthAndPlaceFollowTheRangeAndTheValue) {
    SliderFixture f(10, 4);
    EXPECT_EQ(f.thumbHeight(), 40);
    EXPECT_EQ(f.slider->thumb->size().width, 20);
    f.slider->setValueAndPlace(3, true);
    EXPECT_EQ(f.thumbY(), 30);

    // Dragged to 45: 45 x 6 / 60 = 4; the release puts the thumb where value 4 belongs.
    f.pointer.press(20, 45);
    f.pointer.drag(20, 60);
    EXPECT_EQ(f.thumbY(), 45);
    EXPECT_EQ(f.slider->value, 4);
    f.pointer.release(20, 60);
    EXPECT_EQ(f.thumbY(), 40);
}

TEST(SliderThumb, LimitsOfTheThumbDecideItsLength) {
    struct Case {
        const char* what;
        int count;
        int page;
        WidgetSize thumbMin;
        WidgetSize thumbMax;
        int value;
        int length;
        int y;
    };
    const std::vector<Case> cases = {
        // count <= page: at least the track's length, at the track start.
        {"count below page", 3, 5, {0, 0}, {0, 0}, 0, 166, 0},
        // A thumb longer than computed keeps its minimum; positions use it: 6 x (100 - 30) / 18.
        {"minimum wins", 20, 2, {0, 30}, {0, 0}, 6, 30, 23},
    };
    for (const Case& c : cases) {
        SliderFixture f(c.count, c.page);
        f.slider->thumb->setMinSize(c.thumbMin);
        f.slider->setValueAndPlace(c.value, false);
        f.slider->updateThumb();
        EXPECT_EQ(f.thumbHeight(), c.length) << c.what;
        EXPECT_EQ(f.thumbY(), c.y) << c.what;
    }
    // A thumb whose maximum is shorter than the track keeps its position when count <= page.
    SliderFixture f(3, 5);
    f.slider->thumb->setMaxSize({0, 50});
    f.slider->thumb->setPosition({0, 12});
    f.slider->updateThumb();
    EXPECT_EQ(f.thumbHeight(), 50);
    EXPECT_EQ(f.thumbY(), 12);
    EXPECT_FALSE(f.slider->hasFlags(WidgetFlag::kEnabled));
}

TEST(SliderPaging, HeldPressPagesAtOnceAfterTheDelayThenEveryTickUntilTheThumbCoversIt) {
    // count 20, page 2 on a 100 track: a 10 long thumb at 5 x value.
    SliderFixture f(20, 2);
    f.pointer.press(20, 105);
    std::vector<int> values{f.slider->value};
    for (int tick = 0; tick < 13; ++tick) {
        f.host.tick();
        values.push_back(f.slider->value);
    }
    EXPECT_EQ(values, (std::vector<int>{2, 2, 2, 2, 2, 4, 6, 8, 10, 12, 14, 16, 18, 18}));
    EXPECT_EQ(f.thumbY(), 90);
    EXPECT_GT(f.host.timerCount(f.slider.get()), 0) << "the timer runs until the release";
    f.pointer.release(20, 105);
    EXPECT_EQ(f.slider->repeatState, 0);
    EXPECT_LE(f.host.timerCount(f.slider.get()), 0);

    // Before the thumb pages back; on the thumb nothing happens.
    f.pointer.press(20, 20);
    EXPECT_EQ(f.slider->value, 16);
    f.pointer.release(20, 20);
    f.pointer.press(20, 95);
    EXPECT_EQ(f.slider->value, 16);
    EXPECT_EQ(f.slider->repeatState, 0);
    f.pointer.release(20, 95);
}

TEST(SliderWheel, TakesOnlyItsOwnAxis) {
    SliderFixture vertical(20, 2);
    vertical.pointer.wheel(20, 105, 3);
    EXPECT_EQ(vertical.slider->value, 3);
    vertical.pointer.wheel(20, 105, 3, false);
    EXPECT_EQ(vertical.slider->value, 3);

    SliderFixture horizontal(20, 2, true);
    horizontal.pointer.wheel(105, 20, 2, false);
    EXPECT_EQ(horizontal.slider->value, 2);
    horizontal.pointer.wheel(105, 20, 2);
    EXPECT_EQ(horizontal.slider->value, 2);
}

TEST(SliderLimits, MinimumAndCrossMaximumComeFromTheThumb) {
    SliderFixture f(10, 4);
    f.slider->setMinSize({5, 5});
    f.slider->setMaxSize({0, 0});
    f.slider->thumb->setMinSize({12, 30});
    f.slider->thumb->setMaxSize({16, 0});
    f.slider->invalidate();
    f.host.tick();
    EXPECT_EQ(f.slider->minSize(), (WidgetSize{12, 30}));
    EXPECT_EQ(f.slider->maxSize(), (WidgetSize{16, 0})) << "the length along the track stays free";
}

}  // namespace
}  // namespace HV::GWD::test
