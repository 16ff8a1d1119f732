// Size limits, the base style application, row and column arrangement, the update passes, the
// dirty regions (against pixman), painting order and the hit test.
#include "gwd_test_support.h"
#include "tree_builders.h"

#include <uia/picture.h>

namespace HV::GWD::test {
namespace {

TEST(WidgetGeometry, SizeLimitsPerDimension) {
    struct Case {
        WidgetSize minSize, maxSize, request, expected;
    };
    const Case cases[] = {
        {{0, 0}, {0, 0}, {500, 7}, {500, 7}},    // 0 maximum: no limit
        {{20, 20}, {0, 0}, {10, 10}, {20, 20}},  // minimum wins
        {{0, 0}, {30, 0}, {50, 50}, {30, 50}},   // maximum per dimension
        {{40, 0}, {30, 0}, {10, 10}, {30, 10}},  // the maximum is applied last
    };
    // Minimum first, then maximum: a minimum of 40 and a maximum of 30 with a request of 10 end at
    // 30 wide.
    for (const Case& c : cases) {
        auto widget = makeWidget();
        widget->setMinSize(c.minSize);
        widget->setMaxSize(c.maxSize);
        widget->setSize(c.request);
        EXPECT_EQ(widget->size(), c.expected) << c.request.width << "x" << c.request.height;
    }
}

class StyledTree : public ::testing::Test {
protected:
    // One child under the root in a 200 x 100 pane; the tick settles it so the tests see only what
    // style() changes.
    void SetUp() override {
        host.create(200, 100);
        host.setRootWidget(root, u"root");
        root->addChild(child, u"child");
        host.tick();
    }
    // The fake sheet is shared by every test, so the properties set for this child are dropped
    // here.
    void TearDown() override { FakeStyleSheet::active().perWidget.clear(); }
    // Replaces the child's properties, marks it for restyling and ticks, which applies the style.
    void style(std::map<std::string, StyleSheet::tPropertyValue> values) {
        FakeStyleSheet::active().perWidget[child.get()] = std::move(values);
        child->restyle();
        host.tick();
    }

    HeadlessHost host;
    boost::shared_ptr<TestWidget> root = makeWidget("root");
    boost::shared_ptr<TestWidget> child = makeWidget("child");
};

TEST_F(StyledTree, WidthFixesBothLimitsAndFourSidedMarginsCombine) {
    style({{"width", pixels(100)},
           {"margin", pixels(4)},
           {"margin-left", pixels(0)},
           {"outer-margin-top", pixels(3)}});
    // width fixes both width limits, so a request of 50 still gives 100.
    EXPECT_EQ(child->minSize().width, 100);
    EXPECT_EQ(child->maxSize().width, 100);
    child->setSize({50, 20});
    EXPECT_EQ(child->size().width, 100);
    // margin sets all four sides to 4 and margin-left then overrides the left; only
    // outer-margin-top is given, so the other outer sides stay 0.
    EXPECT_EQ(child->margin(), (Margins{0, 4, 4, 4}));
    EXPECT_EQ(child->outerMargin(), (Margins{0, 3, 0, 0}));
    EXPECT_FALSE(child->hasFlags(WidgetFlag::kStyleDirty));
}

TEST_F(StyledTree, DrawForegroundPositionAndZIndex) {
    // draw_foreground true moves painting after the children, x places the child at 7 and makes it
    // float, and z-index sets 3; false moves painting back before the children.
    style({{"draw_foreground", boolean(true)}, {"x", pixels(7)}, {"z-index", pixels(3)}});
    EXPECT_TRUE(child->hasFlags(WidgetFlag::kPaintAfterChildren));
    EXPECT_FALSE(child->hasFlags(WidgetFlag::kPaintBeforeChildren));
    EXPECT_EQ(child->position(), (GP::Point{7, 0}));
    EXPECT_TRUE(child->hasFlags(WidgetFlag::kFloating));
    EXPECT_EQ(child->zIndex(), 3);
    style({{"draw_foreground", boolean(false)}});
    EXPECT_TRUE(child->hasFlags(WidgetFlag::kPaintBeforeChildren));
    EXPECT_FALSE(child->hasFlags(WidgetFlag::kPaintAfterChildren));
}

TEST_F(StyledTree, AFixedSizePictureSetsTheSizeWithOrWithoutTheMargins) {
    UIA::Picture picture;
    ASSERT_TRUE(picture.resize(30, 40, true));
    picture.setFrameCount(2);  // stacked: frames 30 x 20
    picture.setVerticallyScalable(true);
    // Two stacked frames of 30 x 20 plus margins of 2 on each side fix the width at 30 + 2 + 2 =
    // 34; being vertically scalable, the picture sets no maximum height, which stays 0.
    style({{"picture", {&picture, Property::kPicture}}, {"margin", pixels(2)}});
    EXPECT_EQ(child->minSize().width, 34);
    EXPECT_EQ(child->maxSize().width, 34);
    EXPECT_EQ(child->maxSize().height, 0) << "vertically scalable: height left alone";
    style({{"picture", {&picture, Property::kPicture}},
           {"margin", pixels(2)},
           {"picture-includes-margin", boolean(true)}});
    // With the margin counted inside the picture the width is the frame's 30.
    EXPECT_EQ(child->minSize().width, 30);
    // A word in place of a picture leaves the limits from the previous style.
    style({{"picture", word("no")}, {"margin", pixels(2)}});
    EXPECT_EQ(child->minSize().width, 30) << "no picture changes nothing";
}

TEST_F(StyledTree, StyleGettersGiveTheDefaultOrTheKindsEmptyValue) {
    style({{"size", pixels(12)},
           {"flag", boolean(true)},
           {"off", word("no")},
           {"colour", {0xFF00FF00u, Property::kColour}}});
    // A length is found for a number or for the word no, which gives 0; a colour is not a length,
    // so the default 1 comes back with found false, as for an absent property with default 9.
    bool found = false;
    EXPECT_EQ(child->getStyleLength("size", 1, &found), 12);
    EXPECT_TRUE(found);
    EXPECT_EQ(child->getStyleLength("off", 1, &found), 0);
    EXPECT_TRUE(found);
    EXPECT_EQ(child->getStyleLength("colour", 1, &found), 1);
    EXPECT_FALSE(found);
    EXPECT_EQ(child->getStyleLength("absent", 9, &found), 9);
    EXPECT_FALSE(found);
    // no also reads as boolean false; a length is not a picture, so the picture getter returns the
    // default nullptr.
    EXPECT_TRUE(child->getStyleBool("flag", false, &found));
    EXPECT_FALSE(child->getStyleBool("off", true, &found));
    EXPECT_TRUE(found);
    EXPECT_EQ(child->getStylePicture("size", nullptr, &found), nullptr);
    EXPECT_FALSE(found);
    auto loose = makeWidget();
    // A widget outside any pane has no sheet, so the getter returns its default.
    EXPECT_EQ(loose->getStyleLength("size", 5, &found), 5) << "no pane, no sheet";
    EXPECT_FALSE(found);
}

TEST(WidgetLayout, RowsAndColumnsInEveryOrientation) {
    struct Case {
        int orientation;
        GP::Point first, second;
        WidgetSize firstSize, secondSize;
    };
    // Parent 100 x 80, margins 3, 5, 7, 5; children 10 x 10 and 20 x 20 with outer margins 1;
    // spacing 2.
    const Case cases[] = {
        {1, {1, 1}, {15, 1}, {10, 68}, {20, 68}},    {16, {1, 1}, {1, 15}, {88, 10}, {88, 20}},
        {256, {1, 64}, {1, 40}, {88, 10}, {88, 20}}, {4096, {82, 1}, {58, 1}, {10, 68}, {20, 68}},
        {2, {0, 0}, {0, 0}, {10, 10}, {20, 20}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.orientation);
        HeadlessHost host;
        host.create(100, 80);
        auto root = makeWidget("root");
        root->setMargin(3, 5, 7, 5);
        root->arrangeOrientation = c.orientation;
        root->arrangeSpacing = 2;
        auto first = makeWidget("first");
        auto second = makeWidget("second");
        auto floating = makeWidget("floating");
        auto hidden = makeWidget("hidden");
        for (auto* w : {first.get(), second.get(), floating.get(), hidden.get()})
            w->setOuterMargin({1, 1, 1, 1});
        first->setSize({10, 10});
        second->setSize({20, 20});
        floating->setFloating(true);
        hidden->setVisible(false);
        root->addChild(first, u"1");
        root->addChild(floating, u"f");
        root->addChild(hidden, u"h");
        // second is added after floating and hidden, yet sits right after first: floating and
        // hidden children are neither placed nor given room, and stay at {0, 0}.
        root->addChild(second, u"2");
        host.setRootWidget(root, u"root");
        host.tick();
        EXPECT_EQ(first->position(), c.first);
        EXPECT_EQ(second->position(), c.second);
        EXPECT_EQ(first->size(), c.firstSize);
        EXPECT_EQ(second->size(), c.secondSize);
        EXPECT_EQ(floating->position(), (GP::Point{0, 0}));
        EXPECT_EQ(hidden->position(), (GP::Point{0, 0}));
        if (c.orientation == 256) {
            // Kept as built: the bottom-up column starts at the box's bottom less the bottom
            // margin but is placed from the content origin, so it sits one top margin lower.
            EXPECT_EQ(first->absolutePosition().y + first->size().height + 1, 80);
        }
    }
}

TEST(WidgetUpdate, ALayoutThatAlwaysAsksAgainRunsFivePassesPerTick) {
    HeadlessHost host;
    host.create(50, 50);
    auto root = makeWidget("root");
    host.setRootWidget(root, u"root");
    host.tick();
    // Every layout of this root asks for another, so a tick stops after five passes and the next
    // tick runs five more.
    root->relayoutForever = true;
    root->invalidate();
    const int before = root->layouts;
    host.tick();
    EXPECT_EQ(root->layouts - before, 5);
    host.tick();
    EXPECT_EQ(root->layouts - before, 10) << "picked up again at the next tick";
}

TEST(WidgetUpdate, AnIdleTickPaintsAndInvalidatesNothing) {
    HeadlessHost host;
    EventLog log;
    host.create(50, 50);
    auto root = makeWidget("root", &log);
    host.setRootWidget(root, u"root");
    host.tick();
    // Two ticks settle the tree; the two after must neither invalidate nor paint.
    host.tick();
    const int invalidations = host.invalidations;
    log.clear();
    host.tick();
    host.tick();
    EXPECT_EQ(host.invalidations, invalidations);
    EXPECT_TRUE(log.empty());
}

TEST(WidgetUpdate, ResizingFromNothingPaintsEverything) {
    HeadlessHost host;
    EventLog log;
    auto root = makeWidget("root", &log);
    host.setRootWidget(root, u"root");
    // A zero-sized pane paints nothing; growing to 60 x 40 sizes the root to the pane, paints it
    // once and invalidates all of it.
    host.create(0, 0);
    EXPECT_EQ(std::count(log.begin(), log.end(), "root:paint1"), 0);
    host.create(60, 40);
    EXPECT_EQ(std::count(log.begin(), log.end(), "root:paint1"), 1);
    EXPECT_EQ(root->size(), (WidgetSize{60, 40}));
    EXPECT_TRUE(samePixels(host.invalidated, PixmanRegion().add(GP::Rect{0, 0, 60, 40})));
    // From a zero size again, a layered pane counts one presentation after its paint.
    host.layered = true;
    host.create(0, 0);
    host.create(30, 30);
    EXPECT_EQ(host.presented, 1) << "a layered window is presented after the paint";
}

// After each operation on a settled tree, the region the next tick invalidates.
TEST(WidgetUpdate, DirtyRegionsAgainstPixman) {
    struct Case {
        const char* name;
        std::function<void(TestWidget& root, TestWidget& floating, TestWidget& flowing)> op;
        std::vector<GP::Rect> expected;
    };
    // Rectangles are left, top, right, bottom, so the floating child covers {10, 10, 30, 30}.
    // Moving it dirties the old and new places, growing to 30 x 25 gives {10, 10, 40, 35}, which
    // holds the old, a place outside the 100-wide window adds only the old, and resizing a flowing
    // child dirties the whole root.
    const Case cases[] = {
        {"repaint request",
         [](TestWidget&, TestWidget& f, TestWidget&) { f.requestUpdate(0); },
         {{10, 10, 30, 30}}},
        {"selected",
         [](TestWidget&, TestWidget& f, TestWidget&) { f.setSelected(true); },
         {{10, 10, 30, 30}}},
        {"move a floating child",
         [](TestWidget&, TestWidget& f, TestWidget&) {
             f.setPosition({30, 5});
         },
         {{10, 10, 30, 30}, {30, 5, 50, 25}}},
        {"grow a floating child",
         [](TestWidget&, TestWidget& f, TestWidget&) {
             f.setSize({30, 25});
         },
         {{10, 10, 40, 35}}},
        {"move it out of the window",
         [](TestWidget&, TestWidget& f, TestWidget&) {
             f.setPosition({150, 10});
         },
         {{10, 10, 30, 30}}},
        {"resize a child in the flow",
         [](TestWidget&, TestWidget&, TestWidget& c) {
             c.setSize({5, 5});
         },
         {{0, 0, 100, 80}}},
        {"hide", [](TestWidget&, TestWidget& f, TestWidget&) { f.setDisplayed(false); }, {{10, 10, 30, 30}}},
        {"nothing", [](TestWidget&, TestWidget&, TestWidget&) {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HeadlessHost host;
        host.create(100, 80);
        auto root = makeWidget("root");
        auto floating = makeWidget("floating");
        auto flowing = makeWidget("flowing");
        floating->setFloating(true);
        floating->setPosition({10, 10});
        floating->setSize({20, 20});
        flowing->setSize({8, 8});
        flowing->setPosition({60, 60});
        root->addChild(floating, u"f");
        root->addChild(flowing, u"c");
        host.setRootWidget(root, u"root");
        host.tick();
        // Two ticks settle layout and painting; clearing then leaves only what the operation
        // dirties.
        host.tick();
        host.invalidated.clear();
        c.op(*root, *floating, *flowing);
        host.tick();
        PixmanRegion expected;
        for (const GP::Rect& rect : c.expected) expected.add(rect);
        EXPECT_TRUE(samePixels(host.invalidated, expected));
    }
}

TEST(WidgetPaint, OrderPhasesAndOriginsThroughARecordingCanvas) {
    HeadlessHost host;
    EventLog log;
    auto root = makeWidget("root", &log);
    // a at {10, 10} and b at {20, 20}, both 30 x 30 and floating, and inner at {1, 1} within a.
    auto [a, b] = addChildren(*root, {{"a", {10, 10}, {30, 30}}, {"b", {20, 20}, {30, 30}}}, &log);
    auto [inner] = addChildren(*a, {{"inner", {1, 1}, {5, 5}}}, &log);
    auto painter = [&log](const TestWidget& w, PaintContext& context) {
        context.canvas->fillRect(GP::Rect{0, 0, 1, 1}, 0);
        log.push_back(w.name + " origin " + std::to_string(context.canvas->getOrigin().x) + "," +
                      std::to_string(context.canvas->getOrigin().y));
    };
    for (auto* w : {root.get(), a.get(), b.get(), inner.get()}) w->painter = painter;
    root->setFloating(true);
    // The root's margin shifts the children's drawing origins by 2 and 3: a draws at 12,13, inner
    // at 12 + 1 = 13 and 13 + 1 = 14, b at 22,23.
    root->setMargin(2, 3, 0, 0);
    showInPane(host, root, 100, 100);
    // draw_foreground on a puts its paint after its children, logged as paint2, so inner comes
    // before a.
    FakeStyleSheet::active().perWidget[a.get()] = {{"draw_foreground", boolean(true)}};
    a->restyle();
    host.tick();
    FakeStyleSheet::active().perWidget.clear();
    RecordingCanvas canvas;
    log.clear();
    host.draw(canvas, GP::Region(), Pane::kDrawAll);
    EXPECT_EQ(log, (EventLog{"root:paint1", "root origin 0,0", "inner:paint1", "inner origin 13,14",
                             "a:paint2", "a origin 12,13", "b:paint1", "b origin 22,23"}));
    EXPECT_EQ(canvas.origin, (GP::Point{0, 0})) << "the origin is reset after each paint";
    // Equal z-indexes draw in child order; raising a widget draws it last and hits it first.
    EXPECT_EQ(host.widgetAt({30, 30}), b);
    a->raiseToTop();
    host.tick();
    log.clear();
    // Only {25, 25, 35, 35} is drawn: inner spans x 13 to 17 and y 14 to 18 and is skipped, and
    // after raiseToTop a paints after b.
    host.draw(canvas, GP::Region(GP::Rect{25, 25, 35, 35}), Pane::kDrawAll);
    EXPECT_EQ(log, (EventLog{"root:paint1", "root origin 0,0", "b:paint1", "b origin 22,23", "a:paint2",
                             "a origin 12,13"}))
        << "inner lies outside the dirty region";
    EXPECT_EQ(host.widgetAt({30, 30}), a);
}

TEST(WidgetHitTest, ExclusiveEdgesDisabledWidgetsAndHitFunctions) {
    HeadlessHost host;
    auto root = makeWidget("root");
    auto [child] = addChildren(*root, {{"child", {10, 10}, {10, 10}}});
    auto [grandchild] = addChildren(*child, {{"grandchild", {0, 0}, {4, 4}}});
    showInPane(host, root, 100, 100);
    struct Probe {
        GP::Point point;
        Widget* expected;
    };
    // child covers 10 to 19 on each axis: the edges at 20 are outside, so {20, 20} falls to root,
    // and {100, 5} lies past the 100-wide pane, giving nullptr; grandchild covers 10 to 13 and
    // wins at {10, 10}.
    const Probe plain[] = {{{10, 10}, grandchild.get()},
                           {{19, 19}, child.get()},
                           {{20, 20}, root.get()},
                           {{9, 9}, root.get()},
                           {{100, 5}, nullptr}};
    for (const Probe& p : plain)
        EXPECT_EQ(host.widgetAt(p.point).get(), p.expected) << p.point.x << "," << p.point.y;
    child->setEnabled(false);
    host.tick();
    EXPECT_EQ(host.widgetAt({10, 10}).get(), root.get()) << "a disabled subtree lets the pointer through";
    child->setEnabled(true);
    host.tick();
    std::vector<GP::Point> asked;
    // The function gets points relative to the child: {13, 17} becomes {3, 7}, and 3 < 5 is a hit;
    // {16, 17} becomes {6, 7}, a miss, so root is hit. The 4 x 4 grandchild does not reach y 7.
    child->hitTestFunction = [&asked](const GP::Point& p) {
        asked.push_back(p);
        return p.x < 5;
    };
    EXPECT_EQ(host.widgetAt({13, 17}).get(), child.get());
    EXPECT_EQ(host.widgetAt({16, 17}).get(), root.get());
    EXPECT_EQ(asked, (std::vector<GP::Point>{{3, 7}, {6, 7}})) << "asked with widget-relative points";
}

}  // namespace
}  // namespace HV::GWD::test
