// The widget tree: adding, moving and removing children, ids, attributes, style classes, the
// enabled switch against the parent, timers before attachment, and the sheets' caches.
#include "gwd_test_support.h"
#include "tree_builders.h"

namespace HV::GWD::test {
namespace {

TEST(WidgetTree, AddingAWidgetWithAParentMovesItWithItsSubtreeAndNewId) {
    auto first = makeWidget("first");
    auto second = makeWidget("second");
    auto child = makeWidget("child");
    auto grandchild = makeWidget("grandchild");
    first->addChild(child, u"old");
    child->addChild(grandchild, u"g");
    // addChild returns the raw pointer of the child; a child that already has a parent is taken
    // from it together with its subtree, and the new id replaces the old.
    EXPECT_EQ(second->addChild(child, u"new"), child.get());
    EXPECT_EQ(first->childCount(), 0u);
    EXPECT_EQ(second->getChild(0), child);
    EXPECT_EQ(child->getParent(), second);
    EXPECT_EQ(child->getChild(0), grandchild);
    EXPECT_EQ(*child->getId(), u"new");
    // isDescendantOf is strict: a widget is not its own descendant.
    EXPECT_TRUE(grandchild->isDescendantOf(second.get()));
    EXPECT_FALSE(grandchild->isDescendantOf(first.get()));
    EXPECT_FALSE(second->isDescendantOf(second.get()));
    EXPECT_TRUE(first->isLayoutPending()) << "the old parent was invalidated";
    // An index past the children gives nullptr.
    EXPECT_EQ(second->getChild(5), nullptr);
}

TEST(WidgetTree, IdsAreInternedAndShared) {
    auto parent = makeWidget();
    auto a = makeWidget();
    auto b = makeWidget();
    auto unnamed = makeWidget();
    // getId answers pointers into the interned names, so equal text from a literal or a u16string
    // gives the same pointer, and an empty or absent id is the shared empty name.
    EXPECT_EQ(a->getId(), emptyWideName());
    parent->addChild(a, u"Same");
    parent->addChild(b, std::u16string(u"Same"));
    parent->addChild(unnamed, u"");
    EXPECT_EQ(a->getId(), b->getId());
    EXPECT_EQ(unnamed->getId(), emptyWideName());
    EXPECT_EQ(a->getStyle(), emptyName());
}

TEST(WidgetTree, RemovingTheLastOwnerKeepsTheChildAliveUntilRemovalEnds) {
    HeadlessHost host;
    host.create(50, 50);
    auto root = makeWidget("root");
    host.setRootWidget(root, u"root");
    EventLog log;
    {
        auto child = makeWidget("child", &log);
        addChildren(*child, {"grandchild"}, &log);
        root->addChild(child, u"c");
    }
    host.tick();
    // Cleared after the attaching tick so the log shows only the removal.
    log.clear();
    Widget* raw = root->getChild(0).get();
    // The removal keeps the child alive until it ends: the grandchild detaches first, then the
    // child, and a second removal of the same pointer finds nothing and returns false.
    EXPECT_TRUE(root->removeChild(raw));
    EXPECT_EQ(log, (EventLog{"grandchild:detach", "child:detach"})) << "children leave before their parents";
    EXPECT_FALSE(root->removeChild(raw)) << "no longer a child";
    EXPECT_EQ(root->childCount(), 0u);
    host.tick();
}

TEST(WidgetTree, SetEnabledComparesWithTheEffectiveState) {
    // Kept as built: disabling under a disabled parent does nothing, and the widget is enabled
    // again with its parent.
    struct Case {
        bool parentEnabled;
        bool ownBit;
        bool request;
        bool ownBitAfter;
        bool invalidated;
    };
    // setEnabled compares the request with the effective state: under a disabled parent, asking to
    // disable an own-enabled child matches the effective false and changes nothing, while asking
    // to enable a child sets the own bit and invalidates even when the own bit was already true.
    const Case cases[] = {
        {true, true, false, false, true},    {true, false, true, true, true},
        {true, true, true, true, false},     {false, true, false, true, false},
        {false, true, true, true, true},     {false, false, true, true, true},
        {false, false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "parent " << c.parentEnabled << " own " << c.ownBit << " set " << c.request);
        HeadlessHost host;
        auto root = makeWidget("root");
        auto [child] = addChildren(*root, {"child"});
        child->setEnabled(c.ownBit);
        // The child's own bit is set first; disabling the parent does not touch it, so the
        // effective state is the AND of the two.
        root->setEnabled(c.parentEnabled);
        showInPane(host, root, 20, 20);
        ASSERT_EQ(child->isEffectivelyEnabled(), c.parentEnabled && c.ownBit);
        child->setEnabled(c.request);
        EXPECT_EQ(child->hasFlags(WidgetFlag::kEnabled), c.ownBitAfter);
        EXPECT_EQ(child->isLayoutPending(), c.invalidated);
        // With the parent enabled again the effective state is the own bit alone.
        root->setEnabled(true);
        host.tick();
        EXPECT_EQ(child->isEffectivelyEnabled(), c.ownBitAfter);
    }
}

TEST(WidgetTree, AStyleClassResetsTheSizeTo18x18WithinTheMaximum) {
    struct Case {
        WidgetSize maxSize;
        WidgetSize before;
        WidgetSize expected;
    };
    // The size becomes 18 x 18, then the maximum applies per dimension with 0 meaning none: {0,
    // 12} gives 18 x 12, and the earlier size, even 5 x 5, plays no part.
    const Case cases[] = {
        {{0, 0}, {50, 40}, {18, 18}},
        {{10, 10}, {5, 5}, {10, 10}},
        {{0, 12}, {30, 30}, {18, 12}},
    };
    for (const Case& c : cases) {
        auto widget = makeWidget();
        widget->setMaxSize(c.maxSize);
        widget->setSize(c.before);
        widget->setStyleClass("tab");
        EXPECT_EQ(widget->size(), c.expected);
        EXPECT_EQ(widget->getStyle(), internName("tab"));
        EXPECT_TRUE(widget->hasFlags(WidgetFlag::kStyleDirty));
    }
    auto unnamed = makeWidget();
    // A null class gives the empty style name but still resets the size.
    unnamed->setStyleClass(nullptr);
    EXPECT_EQ(unnamed->getStyle(), emptyName());
    EXPECT_EQ(unnamed->size(), (WidgetSize{18, 18}));
}

TEST(WidgetTree, AnAttributeSetTwiceRestylesOnceAndMarksTheSubtree) {
    HeadlessHost host;
    auto root = makeWidget("root");
    auto [child] = addChildren(*root, {"child"});
    showInPane(host, root, 20, 20);
    ASSERT_FALSE(root->hasFlags(WidgetFlag::kStyleDirty));
    // A new attribute value marks the widget and its subtree for restyling; after the tick, the
    // same value again marks nothing.
    root->setAttribute("isTopButton", u"true");
    EXPECT_TRUE(root->hasFlags(WidgetFlag::kStyleDirty));
    EXPECT_TRUE(child->hasFlags(WidgetFlag::kStyleDirty));
    host.tick();
    root->setAttribute("isTopButton", u"true");
    EXPECT_FALSE(root->hasFlags(WidgetFlag::kStyleDirty));
    EXPECT_EQ(*root->getAttribute("isTopButton"), u"true");
    EXPECT_EQ(root->getAttribute("isLocked"), nullptr);
}

TEST(WidgetTree, StatesAndAttributeGetters) {
    auto widget = makeWidget();
    // Without a pane states 2 to 5 test false; state 1 follows setSelected.
    for (int state = 2; state < 6; ++state) EXPECT_FALSE(widget->testState(state)) << "no pane";
    EXPECT_TRUE(widget->testState(0));
    widget->setSelected(true);
    EXPECT_TRUE(widget->testState(1));
    EXPECT_FALSE(widget->testState(6));
    EXPECT_STREQ(Widget::stateName(6), "dormant");
    widget->setStyleClass("big");
    AttributeValue value;
    // getClass gives the class name and getStyle the style class; isHorizontal is a known getter
    // that yields AttributeMissing here, and an unknown name such as getColour returns false.
    ASSERT_TRUE(Widget::callAttributeGetter("getClass", *widget, value));
    EXPECT_EQ(value, AttributeValue(std::u16string(u"TestWidget")));
    ASSERT_TRUE(Widget::callAttributeGetter("getStyle", *widget, value));
    EXPECT_EQ(value, AttributeValue(std::u16string(u"big")));
    ASSERT_TRUE(Widget::callAttributeGetter("isHorizontal", *widget, value));
    EXPECT_EQ(value, AttributeValue(AttributeMissing{}));  // only bars and sliders have an orientation
    EXPECT_FALSE(Widget::callAttributeGetter("getColour", *widget, value));
}

TEST(WidgetTree, ATimerSetBeforeAttachmentRunsFromAttachment) {
    HeadlessHost host;
    host.create(20, 20);
    auto root = makeWidget("root");
    host.setRootWidget(root, u"root");
    auto timed = makeWidget("timed");
    auto cancelled = makeWidget("cancelled");
    // setTimer on a detached widget only stores the ticks; 0 cancels the stored timer.
    timed->setTimer(5);
    cancelled->setTimer(5);
    cancelled->setTimer(0);
    root->addChild(timed, u"t");
    root->addChild(cancelled, u"c");
    EXPECT_EQ(timed->pendingTimer(), 5);
    host.tick();  // attaches and hands the timer over; the tick's timers ran before
    // The timer counts from the attaching tick: five more ticks pass before it fires.
    for (int tick = 1; tick <= 5; ++tick) {
        EXPECT_EQ(timed->timerFired, 0) << tick;
        host.tick();
    }
    EXPECT_EQ(timed->timerFired, 1);
    EXPECT_EQ(cancelled->timerFired, 0);
    host.tick();
    EXPECT_EQ(timed->timerFired, 1) << "a timer fires once";
    EXPECT_EQ(host.timerCount(timed.get()), -1) << "the spent entry is dropped";
}

TEST(WidgetTree, AddingRestylingAndDestructionDropTheWidgetFromTheSheets) {
    FakeStyleSheet& sheet = FakeStyleSheet::active();
    auto count = [&sheet](const Widget* widget) {
        return std::count(sheet.dropped.begin(), sheet.dropped.end(), widget);
    };
    HeadlessHost host;
    host.create(20, 20);
    auto root = makeWidget("root");
    host.setRootWidget(root, u"root");
    auto child = makeWidget("child");
    const Widget* raw = child.get();
    sheet.dropped.clear();
    // Adding a child drops the new parent from the sheets once; the child itself is dropped twice
    // by setStyleClass and once more when its last owner lets it go, three in all.
    root->addChild(child, u"c");
    EXPECT_EQ(count(root.get()), 1) << "the new parent";
    host.tick();
    EXPECT_EQ(count(raw), 0) << "it took the pane when it was added, so attaching changes nothing";
    child->setStyleClass("x");
    EXPECT_EQ(count(raw), 2) << "the pane's sheet and every sheet";
    root->removeChild(child);
    child.reset();
    EXPECT_EQ(count(raw), 3) << "destroyed";
}

}  // namespace
}  // namespace HV::GWD::test
