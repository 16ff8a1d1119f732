// Grip: dragging within the move area, the move borders from the style, the label's placement
// and the label passing its mouse events to the grip.
#include <gwd/grip.h>

#include "gwd_test_support.h"
#include "pointer_script.h"
#include "tree_builders.h"

namespace HV::GWD::test {
namespace {

// A 40 x 100 track at (10, 10) of a 200 x 200 pane holding one 20 x 20 grip at (0, 40).
struct GripFixture {
    // The grip's moved and pressed signals are counted from construction on.
    HeadlessHost host;
    PointerScript pointer{host};
    boost::shared_ptr<TestWidget> root = makeWidget("root");
    boost::shared_ptr<TestWidget> track = makeWidget("track");
    boost::shared_ptr<Grip> grip = boost::make_shared<Grip>();
    int moves = 0;
    int presses = 0;

    // The style is set before the root is attached, so the first tick applies it to the grip.
    explicit GripFixture(int direction, std::map<std::string, StyleSheet::tPropertyValue> style = {},
                         WidgetSize gripSize = {20, 20}) {
        host.create(200, 200);
        floatAt(*track, {10, 10}, {40, 100});
        root->addChild(track, u"track");
        track->addChild(grip, u"thumb");
        grip->init(direction, nullptr);
        grip->setMinSize({0, 0});
        grip->setSize(gripSize);
        grip->setPosition({0, 40});
        FakeStyleSheet::active().perWidget[grip.get()] = std::move(style);
        grip->moved.connect([this] { ++moves; });
        grip->pressed.connect([this](const UIA::MouseEventData*) { ++presses; });
        host.setRootWidget(root, u"root");
        // Pane coordinates: the track covers (10..50, 10..110) and the grip (10..30, 50..70).
        host.tick();
    }
    // The grip's style entry is removed and the root detached, so the shared fake sheet holds no
    // entry for a dead widget.
    ~GripFixture() {
        FakeStyleSheet::active().perWidget.erase(grip.get());
        host.setRootWidget(nullptr, u"");
    }
    // Presses at a pane point and drags by the offsets one after the other, all from the press.
    void drag(GP::Point from, const std::vector<GP::Point>& offsets) {
        pointer.press(from.x, from.y);
        for (const GP::Point& by : offsets) pointer.drag(from.x + by.x, from.y + by.y);
        pointer.release(from.x + offsets.back().x, from.y + offsets.back().y);
    }
};

// The move area is the 40 x 100 track less 3 at the top and bottom: y 3..97. The drags from y 40
// by -200 and -300 clamp to 3, +500 and +600 clamp to 97 - 20 = 77, and +10 gives 50. The repeated
// 3 and 77 are not reported again, and the x offset of 30 is ignored.
TEST(GripDrag, VerticalDragStopsAtTheMoveBordersAndReportsOnlyChanges) {
    GripFixture f(Grip::kVertical, {{"move-border-top", pixels(3)}, {"move-border-bottom", pixels(3)}});
    EXPECT_EQ(f.grip->moveArea(), (GP::Rect{0, 3, 40, 97}));
    std::vector<int> ys;
    f.grip->moved.connect([&] { ys.push_back(f.grip->position().y); });
    f.drag({20, 55}, {{30, -200}, {0, -300}, {0, 500}, {0, 600}, {0, 10}});
    EXPECT_EQ(ys, (std::vector<int>{3, 77, 50}));
    EXPECT_EQ(f.grip->position().x, 0) << "a vertical grip keeps its x";
    EXPECT_EQ(f.presses, 1);
}

TEST(GripDrag, BothAxesAndAnAreaNarrowerThanTheGrip) {
    // The grip moves by (5, 7) from (0, 40). The label is not displayed.
    GripFixture both(Grip::kHorizontal | Grip::kVertical);
    both.drag({20, 55}, {{5, 7}});
    EXPECT_EQ(both.grip->position(), (GP::Point{5, 47}));
    EXPECT_FALSE(both.grip->label->hasFlags(WidgetFlag::kDisplayed));

    // A 50 wide grip in a 40 wide area: from the area's start on it goes to 40 - 50.
    GripFixture narrow(Grip::kHorizontal, {}, {50, 20});
    narrow.drag({20, 55}, {{5, 0}});
    EXPECT_EQ(narrow.grip->position().x, -10);
    // From -10 a drag by -5 would give -15, but the result is 0, the area's start.
    narrow.drag({15, 55}, {{-5, 0}});
    EXPECT_EQ(narrow.grip->position().x, 0);
}

TEST(GripStyle, MoveBorderForAllSidesThenEachSide) {
    GripFixture f(Grip::kVertical, {{"move-border", pixels(4)}, {"move-border-left", pixels(0)}});
    // The first field is the left border: the all-sides value 4 is set first, then the left-only 0
    // replaces it.
    EXPECT_EQ(f.grip->moveBorder, (Margins{0, 4, 4, 4}));
}

TEST(GripLabelPlacement, ShownCentredOnlyWhenShorterThanTheGripAlongItsAxis) {
    struct Case {
        int direction;
        WidgetSize label;
        bool displayed;
        GP::Point position;
    };
    // The grip is 20 x 20. A label 20 long on the grip's axis is hidden, 19 shows at offset (20 -
    // 19) / 2 = 0, and 6 shows at (20 - 6) / 2 = 7. The cross size, 30 in the horizontal case,
    // does not matter.
    const std::vector<Case> cases = {
        {Grip::kVertical, {10, 20}, false, {0, 0}},  {Grip::kVertical, {10, 19}, true, {0, 0}},
        {Grip::kVertical, {10, 6}, true, {0, 7}},    {Grip::kHorizontal, {6, 30}, true, {7, 0}},
        {Grip::kHorizontal, {20, 6}, false, {0, 0}},
    };
    for (const Case& c : cases) {
        GripFixture f(c.direction);
        f.grip->label->setSize(c.label);
        f.grip->layoutChildren();
        EXPECT_EQ(f.grip->label->hasFlags(WidgetFlag::kDisplayed), c.displayed) << c.label.height;
        if (c.displayed) {
            EXPECT_EQ(f.grip->label->position(), c.position) << c.label.height;
        }
    }
}

TEST(GripLabelPlacement, PressingAndDraggingTheLabelDragsTheGrip) {
    GripFixture f(Grip::kVertical);
    f.grip->label->setSize({10, 6});
    // The new label size only affects the placement after the grip is invalidated and the pane
    // ticks.
    f.grip->invalidate();
    f.host.tick();
    // The label sits at (0, 7) in the grip: pane (10..20, 57..63).
    ASSERT_EQ(f.host.widgetAt({12, 60}).get(), f.grip->label.get());
    // The press lands on the label, yet the grip counts one press and one move and ends at 40 + 10
    // = 50.
    f.drag({12, 60}, {{0, 10}});
    EXPECT_EQ(f.presses, 1);
    EXPECT_EQ(f.grip->position().y, 50);
    EXPECT_EQ(f.moves, 1);
}

}  // namespace
}  // namespace HV::GWD::test
