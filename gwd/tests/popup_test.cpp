// Popup: the side it opens on, its placement and size limits within the pane, and the outside
// press that closes it.
#include <gwd/popup.h>

#include "gwd_test_support.h"
#include "pointer_script.h"
#include "tree_builders.h"

namespace HV::GWD::test {
namespace {

// A pane with one opener widget at a given rectangle; the popup is the opener's child "popup"
// anchored to the opener's whole box, with one content child of a given size.
struct PopupFixture {
    HeadlessHost host;
    PointerScript pointer{host};
    EventLog log;
    boost::shared_ptr<TestWidget> root = makeWidget("root", &log);
    boost::shared_ptr<TestWidget> opener = makeWidget("opener", &log);
    boost::shared_ptr<Popup> popup;
    boost::shared_ptr<TestWidget> content = makeWidget("content", &log);
    int closedCount = 0;

    PopupFixture(WidgetSize paneSize, GP::Rect openerRect, WidgetSize contentSize, int side,
                 bool closeOnOutsidePress = true) {
        host.create(paneSize.width, paneSize.height);
        floatAt(*opener, {openerRect.x0, openerRect.y0},
                {openerRect.x1 - openerRect.x0, openerRect.y1 - openerRect.y0});
        root->addChild(opener, u"opener");
        host.setRootWidget(root, u"root");
        host.tick();
        popup = boost::make_shared<Popup>(closeOnOutsidePress);
        popup->addChild(content, u"content");
        content->setSize(contentSize);
        popup->setMinSize({0, 0});
        popup->connectClosed([this] { ++closedCount; });
        opener->addChild(popup, u"popup");
        popup->setAnchor({0, 0, openerRect.x1 - openerRect.x0, openerRect.y1 - openerRect.y0}, side);
        host.tick();
    }
    ~PopupFixture() { host.setRootWidget(nullptr, u""); }

    GP::Rect placed() const {
        const GP::Point at = popup->absolutePosition();
        return {at.x, at.y, at.x + popup->size().width, at.y + popup->size().height};
    }
    bool open() const { return popup->getParent() != nullptr; }
};

TEST(PopupPlacement, SideAndRectangleWithinThePane) {
    struct Case {
        const char* what;
        WidgetSize pane;
        GP::Rect opener;
        WidgetSize content;
        int side;
        GP::Rect expected;
    };
    const std::vector<Case> cases = {
        {"room below", {400, 440}, {50, 100, 130, 120}, {100, 200}, Popup::kBelow, {50, 120, 150, 320}},
        // 120 free below, 300 above: the area above holds it.
        {"too short below", {400, 440}, {50, 300, 130, 320}, {100, 200}, Popup::kBelow, {50, 100, 150, 300}},
        // Exactly 200 free below does not hold a 200 high popup; above is taken.
        {"exact fit refused", {400, 440}, {50, 220, 130, 240}, {100, 200}, Popup::kBelow, {50, 20, 150, 220}},
        // Wider than the pane: limited to the pane's width and placed at x = 0.
        {"too wide", {400, 440}, {50, 100, 130, 120}, {600, 50}, Popup::kBelow, {0, 120, 400, 170}},
        // Slides back towards the start when it does not fit from the anchor's left edge.
        {"slides left", {400, 440}, {350, 100, 390, 120}, {100, 50}, Popup::kBelow, {300, 120, 400, 170}},
        {"right falls back to left",
         {400, 440},
         {320, 100, 380, 120},
         {100, 50},
         Popup::kRight,
         {220, 100, 320, 150}},
        // No side is wider than the popup: the preferred side, cut to the free width (the side is
        // read from the content size at each layout, so the cut size does not change it).
        {"nothing wide enough",
         {400, 440},
         {150, 100, 250, 120},
         {400, 50},
         Popup::kRight,
         {250, 100, 400, 150}},
    };
    for (const Case& c : cases) {
        PopupFixture f(c.pane, c.opener, c.content, c.side);
        EXPECT_EQ(f.placed(), c.expected) << c.what;
        EXPECT_TRUE(f.popup->isInPopupLayer()) << c.what;
    }
}

TEST(PopupPlacement, OuterMarginsBecomeTheGapAndParentMarginsShiftThePopup) {
    PopupFixture f({400, 440}, {50, 100, 130, 120}, {100, 50}, Popup::kBelow);
    f.popup->setOuterMargin({0, 4, 0, 0});
    EXPECT_EQ(f.popup->freeArea(Popup::kBelow), (GP::Rect{0, 124, 400, 440}));
    // The placed position is in the parent's coordinates, so the opener's margins move it.
    f.opener->setMargin(3, 5, 0, 0);
    f.popup->invalidate();
    f.host.tick();
    EXPECT_EQ(f.placed(), (GP::Rect{53, 129, 153, 179}));
}

TEST(PopupOutsidePress, PressesOutsideCloseAndOtherEventsDoNot) {
    struct Case {
        const char* what;
        std::function<void(PointerScript&)> act;
        bool closes;
    };
    const std::vector<Case> cases = {
        {"left press", [](PointerScript& p) { p.press(300, 10, 1); }, true},
        {"right press", [](PointerScript& p) { p.press(300, 10, 2); }, true},
        {"middle double click", [](PointerScript& p) { p.press(300, 10, 4, 3); }, true},
        {"move", [](PointerScript& p) { p.move(300, 10); }, false},
        {"wheel", [](PointerScript& p) { p.wheel(300, 10, 1); }, false},
        {"press inside", [](PointerScript& p) { p.press(60, 130, 1); }, false},
    };
    for (const Case& c : cases) {
        PopupFixture f({400, 440}, {50, 100, 130, 120}, {100, 50}, Popup::kBelow);
        c.act(f.pointer);
        EXPECT_EQ(f.open(), !c.closes) << c.what;
        EXPECT_EQ(f.closedCount, c.closes ? 1 : 0) << c.what;
        EXPECT_EQ(f.host.popups().empty(), c.closes) << c.what;
    }
}

TEST(PopupOutsidePress, PressOnTheParentClosesAndIsConsumedOnlyWhenAsked) {
    for (bool consume : {false, true}) {
        PopupFixture f({400, 440}, {50, 100, 130, 120}, {100, 50}, Popup::kBelow);
        f.popup->setConsumeParentPress(consume);
        f.pointer.move(60, 110);
        const bool moveReached = std::find(f.opener->mouse.begin(), f.opener->mouse.end(),
                                           WidgetMouse::kMove) != f.opener->mouse.end();
        EXPECT_EQ(moveReached, !consume) << "a move over the parent, consumed while open";
        f.pointer.press(60, 110);
        EXPECT_FALSE(f.open()) << consume;
        const bool reached = std::find(f.opener->mouse.begin(), f.opener->mouse.end(),
                                       WidgetMouse::kDown + 1) != f.opener->mouse.end();
        EXPECT_EQ(reached, !consume) << consume;
        // Once closed, the filter is gone: the next press reaches the opener either way.
        f.pointer.release(60, 110);
        f.opener->mouse.clear();
        f.pointer.press(60, 110);
        EXPECT_EQ(f.opener->mouse.front(), WidgetMouse::kDown + 1) << consume;
    }
}

TEST(PopupOutsidePress, WithoutTheFlagNothingIsFilteredAndCloseWithoutParentIsHarmless) {
    PopupFixture f({400, 440}, {50, 100, 130, 120}, {100, 50}, Popup::kBelow, false);
    f.pointer.press(300, 10);
    EXPECT_TRUE(f.open());
    f.popup->close();
    EXPECT_FALSE(f.open());
    EXPECT_EQ(f.closedCount, 1);
    f.popup->close();
    EXPECT_EQ(f.closedCount, 1);
}

}  // namespace
}  // namespace HV::GWD::test
