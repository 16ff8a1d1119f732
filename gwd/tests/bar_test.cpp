// Bar layout: the flexible child, the four directions, which children count where, the fit
// functions, and the contradictions between a fitting Bar and its style.
#include <gwd/bar.h>
#include <gwd/error_handlers.h>

#include "gwd_test_support.h"

namespace HV::GWD::test {
namespace {

// One child for a fixture: its starting size and whether it is hidden (setVisible false),
// floating, undisplayed (setDisplayed false) or plain.
struct Kid {
    int width;
    int height;
    enum Kind { kNormal, kHidden, kFloating, kUndisplayed } kind = kNormal;
};

// A Bar of the given size, margins and spacing with one TestWidget per entry, outside any pane.
struct BarFixture {
    // The Bar is created first and initialised in the constructor with the given orientation and
    // no style owner.
    boost::shared_ptr<Bar> bar = boost::make_shared<Bar>();
    std::vector<boost::shared_ptr<TestWidget>> kids;

    // The margin is applied to all four sides, so the cross extent left for the children is the
    // bar's cross size minus twice the margin.
    BarFixture(int orientation, WidgetSize size, int margin, int spacing, const std::vector<Kid>& list) {
        bar->init(orientation, nullptr);
        bar->setSize(size);
        bar->setMargin(margin, margin, margin, margin);
        bar->spacing = spacing;
        for (std::size_t i = 0; i < list.size(); ++i) {
            auto kid = makeWidget("k" + std::to_string(i));
            bar->addChild(kid, u"k" + std::u16string(1, char16_t(u'0' + i)));
            // Each child is sized after it is added. The kind flags are set last, so the bar sees
            // the plain size first.
            kid->setSize({list[i].width, list[i].height});
            if (list[i].kind == Kid::kHidden) kid->setVisible(false);
            if (list[i].kind == Kid::kFloating) kid->setFloating(true);
            if (list[i].kind == Kid::kUndisplayed) kid->setDisplayed(false);
            kids.push_back(kid);
        }
    }
    // Takes the x of every child in fixture order, including children the layout never moved.
    // Those stay at 0.
    std::vector<int> xs() const {
        std::vector<int> out;
        for (const auto& kid : kids) out.push_back(kid->position().x);
        return out;
    }
    std::vector<int> ys() const {
        std::vector<int> out;
        for (const auto& kid : kids) out.push_back(kid->position().y);
        return out;
    }
};

// Cases share a 300 x 40 bar with margin 10 and spacing 5. For the plain case the flexible child
// gets 300 - 2 x 10 - 50 - 70 - 2 x 5 = 150. The positions run 0, 0 + 50 + 5 = 55, and 55 + 150 +
// 5 = 210.
TEST(BarLayout, FlexibleChildTakesWhatIsLeft) {
    struct Case {
        const char* what;
        int orientation;
        std::vector<Kid> kids;
        int flexibleWidth;
        std::vector<int> positions;  // along the main axis
    };
    // In the undisplayed case the extra 30-wide child costs its width plus one more spacing, so
    // the flexible width is 150 - 30 - 5 = 115. The positions become 55 + 115 + 5 = 175 and 175 +
    // 30 + 5 = 210.
    const std::vector<Case> cases = {
        {"three children", Widget::kLeftToRight, {{50, 10}, {0, 10}, {70, 10}}, 150, {0, 55, 210}},
        // A hidden child takes neither space nor spacing, and is not moved.
        {"hidden",
         Widget::kLeftToRight,
         {{50, 10}, {0, 10}, {30, 10, Kid::kHidden}, {70, 10}},
         150,
         {0, 55, 0, 210}},
        // A floating child is not placed; its size does not count.
        {"floating",
         Widget::kLeftToRight,
         {{50, 10}, {0, 10}, {30, 10, Kid::kFloating}, {70, 10}},
         150,
         {0, 55, 0, 210}},
        // An undisplayed child is placed and takes space.
        {"undisplayed",
         Widget::kLeftToRight,
         {{50, 10}, {0, 10}, {30, 10, Kid::kUndisplayed}, {70, 10}},
         115,
         {0, 55, 175, 210}},
    };
    for (const Case& c : cases) {
        BarFixture f(c.orientation, {300, 40}, 10, 5, c.kids);
        // Index 1 is the zero-width child in every case, so its width in the result comes from the
        // layout alone.
        f.bar->setFlexibleIndex(1);
        f.bar->layoutChildren();
        EXPECT_EQ(f.kids[1]->size().width, c.flexibleWidth) << c.what;
        EXPECT_EQ(f.xs(), c.positions) << c.what;
        // Arranged children are stretched across: 40 - 2 x 10.
        for (std::size_t i = 0; i < c.kids.size(); ++i)
            EXPECT_EQ(
                f.kids[i]->size().height,
                c.kids[i].kind == Kid::kNormal || c.kids[i].kind == Kid::kUndisplayed || i == 1 ? 20 : 10)
                << c.what << " child " << i;
    }
}

// The right-to-left bar has margin 0 and spacing 5, so the flexible child gets 300 - 50 - 70 - 10
// = 170. The first child sits at 300 - 50 = 250, the flexible one at 250 - 5 - 170 = 75, and the
// last at 75 - 5 - 70 = 0.
TEST(BarLayout, ReversedAndVerticalDirections) {
    // Right to left: the first child is the rightmost.
    BarFixture left(Widget::kRightToLeft, {300, 40}, 0, 5, {{50, 10}, {0, 10}, {70, 10}});
    left.bar->setFlexibleIndex(1);
    left.bar->layoutChildren();
    EXPECT_EQ(left.kids[1]->size().width, 170);
    EXPECT_EQ(left.xs(), (std::vector<int>{250, 75, 0}));

    // Top to bottom with spacing 4, the flexible height is 200 - 20 - 30 - 8 = 142 and its width
    // is stretched to 40. The ys are 0, 20 + 4 = 24 and 24 + 142 + 4 = 170.
    BarFixture down(Widget::kTopToBottom, {40, 200}, 0, 4, {{10, 20}, {10, 0}, {10, 30}});
    down.bar->setFlexibleIndex(1);
    down.bar->layoutChildren();
    EXPECT_EQ(down.kids[1]->size(), (WidgetSize{40, 142}));
    EXPECT_EQ(down.ys(), (std::vector<int>{0, 24, 170}));

    // No flexible index is set here. Bottom to top puts the first child at 200 - 20 = 180 and the
    // second at 180 - 4 - 30 = 146.
    BarFixture up(Widget::kBottomToTop, {40, 200}, 0, 4, {{10, 20}, {10, 30}});
    up.bar->layoutChildren();
    EXPECT_EQ(up.ys(), (std::vector<int>{180, 146}));

    // Out-of-range flexible index and an unknown orientation place nothing, without harm.
    BarFixture none(7, {40, 200}, 0, 4, {{10, 20}, {10, 30}});
    none.bar->setFlexibleIndex(5);
    none.bar->layoutChildren();
    EXPECT_EQ(none.ys(), (std::vector<int>{0, 0}));
    // Under the unknown orientation even the length with margins comes out as 0.
    EXPECT_EQ(none.bar->childrenLength(true), 0);
}

// A 10 x 10 bar with margin 3 and spacing 5. Of its four children only the first is counted along
// the main axis.
TEST(BarLayout, ChildrenLengthAndFitFunctions) {
    BarFixture f(Widget::kLeftToRight, {10, 10}, 3, 5,
                 {{20, 8}, {30, 12, Kid::kUndisplayed}, {40, 30, Kid::kFloating}, {10, 9, Kid::kHidden}});
    // The margins are taken as 1 left and 1 right, so the first child's 20 becomes 22 along the
    // row.
    f.kids[0]->setOuterMargin({1, 2, 1, 2});
    // Only the first child is arranged and displayed: 22, with no spacing, plus the margins.
    EXPECT_EQ(f.bar->childrenLength(false), 22);
    // Passing true adds the bar's own margins of 3 on each side: 22 + 6 = 28.
    EXPECT_EQ(f.bar->childrenLength(true), 28);
    // The floating child counts across: 30 + 2 x 3.
    Bar::fitSize(*f.bar);
    EXPECT_EQ(f.bar->size(), (WidgetSize{28, 36}));

    // No counted children: the margins minus one spacing, raised to the minimum.
    BarFixture empty(Widget::kLeftToRight, {50, 50}, 4, 5, {});
    // With no children, 4 + 4 - 5 = 3 would be the width. The minimum of 6 is larger, so it wins.
    empty.bar->setMinSize({6, 0});
    Bar::fitMainSize(*empty.bar);
    EXPECT_EQ(empty.bar->size().width, 6);
}

TEST(BarLayout, FitSizeToChildrenIgnoresOutsideRequestsOnTheMainAxis) {
    BarFixture f(Widget::kLeftToRight, {100, 20}, 0, 0, {{30, 10}});
    // After fitSizeToChildren the bar keeps deriving its main-axis length itself. An explicit
    // width is ignored while the cross-axis height is accepted.
    f.bar->fitSizeToChildren();
    f.bar->setWidth(500);
    f.bar->setHeight(44);
    EXPECT_EQ(f.bar->size(), (WidgetSize{100, 44}));
    // The update recomputes the width from the single 30-wide child with margin 0.
    f.bar->onUpdated();
    EXPECT_EQ(f.bar->size().width, 30);

    // The column is the same rule turned: height requests are ignored and width requests are
    // taken.
    BarFixture column(Widget::kTopToBottom, {20, 100}, 0, 0, {{10, 30}});
    column.bar->fitSizeToChildren();
    column.bar->setHeight(500);
    column.bar->setWidth(44);
    EXPECT_EQ(column.bar->size(), (WidgetSize{44, 100}));
}

// Each case starts from a bar with margin 2 and a minimum width of 7, then adds children carrying
// only minimum and maximum heights. With minimum heights 5 and 8, the bar's minimum height is 8 +
// 2 x 2 = 12. With maximum heights 20 and 30, the smallest gives 20 + 4 = 24.
TEST(BarLayout, FitCrossLimits) {
    struct Case {
        const char* what;
        std::vector<std::pair<int, int>> minMaxHeights;  // per child
        WidgetSize min;
        WidgetSize max;
    };
    const std::vector<Case> cases = {
        {"minimum only", {{5, 0}, {8, 0}}, {7, 12}, {0, 0}},
        {"smallest maximum", {{5, 20}, {8, 30}}, {7, 12}, {0, 24}},
        {"maximum below minimum changes nothing", {{10, 6}}, {7, 0}, {0, 0}},
        {"nothing at all", {}, {7, 0}, {0, 0}},
    };
    for (const Case& c : cases) {
        BarFixture f(Widget::kLeftToRight, {50, 50}, 2, 0, {});
        f.bar->setMinSize({7, 0});
        // Each pair is a child's minimum and maximum height. A maximum of 0 leaves the bar's
        // maximum at 0 in the expected results.
        for (auto [low, high] : c.minMaxHeights) {
            auto kid = makeWidget();
            f.bar->addChild(kid, u"k");
            kid->setMinSize({0, low});
            kid->setMaxSize({0, high});
        }
        // The bar's minimum width of 7 is kept in every case, so only the height limits are
        // derived.
        Bar::fitCrossLimits(*f.bar);
        EXPECT_EQ(f.bar->minSize(), c.min) << c.what;
        EXPECT_EQ(f.bar->maxSize(), c.max) << c.what;
    }
}

TEST(BarLayout, SetFlexibleChildFindsTheChild) {
    BarFixture f(Widget::kLeftToRight, {50, 50}, 0, 0, {{1, 1}, {1, 1}});
    f.bar->setFlexibleChild(f.kids[1]);
    EXPECT_EQ(f.bar->flexibleIndex, 1);
    // A widget that is not one of the bar's children resets the index to -1 rather than keeping
    // the old one.
    f.bar->setFlexibleChild(makeWidget());
    EXPECT_EQ(f.bar->flexibleIndex, -1);
}

// A fitting Bar whose style also gives its length: one report per style application; the style wins.
TEST(BarStyle, ContradictionsAreReportedThroughTheErrorHandlers) {
    std::vector<std::u16string> reports;
    // The handler collects every message in order. It stays registered until after the host's
    // scope closes, so anything reported while the tree is torn down is still captured.
    errorHandlers.push_back([&](std::u16string message) { reports.push_back(std::move(message)); });
    {
        HeadlessHost host;
        host.create(400, 300);
        auto root = boost::make_shared<Bar>();
        auto row = boost::make_shared<Bar>();
        root->addChild(row, u"row");
        row->init(Widget::kLeftToRight, nullptr);
        auto kid = makeWidget();
        row->addChild(kid, u"kid");
        kid->setSize({30, 10});
        // Fitting plus a flexible child plus a style width are the two contradictions this test
        // expects to be reported.
        row->fitSizeToChildren();
        row->setFlexibleIndex(0);
        FakeStyleSheet::active().perWidget[row.get()] = {{"width", pixels(120)}, {"spacing", pixels(3)}};
        host.setRootWidget(root, u"root");
        // Two ticks, yet only two reports: the second tick applies no style again, so nothing is
        // reported twice.
        host.tick();
        host.tick();
        // The style still takes effect despite the reports: spacing 3 and width 120 replace the
        // fitted values.
        EXPECT_EQ(row->spacing, 3);
        EXPECT_EQ(row->size().width, 120);
        ASSERT_EQ(reports.size(), 2u);
        EXPECT_EQ(reports[0],
                  u" Layout contradiction - Bar row has a flexible element, but is also computed "
                  u"automatically by styleLengthXXX!!!");
        EXPECT_EQ(reports[1],
                  u"Layout contradiction - width of Bar row is given at line ? of the stylesheet but "
                  u"also computed automatically by styleLengthXXX!!!");
        reports.clear();
        // Restyling applies the style once more and brings the same two reports back.
        row->restyle();
        host.tick();
        EXPECT_EQ(reports.size(), 2u);
        // The per-widget style and the root are dropped before the host goes out of scope.
        FakeStyleSheet::active().perWidget.clear();
        host.setRootWidget(nullptr, u"");
    }
    errorHandlers.pop_back();
}

}  // namespace
}  // namespace HV::GWD::test
