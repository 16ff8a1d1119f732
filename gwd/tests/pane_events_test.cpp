// Scripted mouse, wheel, key, timer and drag sequences through a pane, and widgets that go away
// while the pane points at them.
#include "fake_data_object.h"
#include "gwd_test_support.h"
#include "tree_builders.h"

#include <uia/clip_board_format.h>
#include <uia/data_object.h>

namespace HV::GWD::test {
namespace {

using Codes = std::vector<std::uint32_t>;

// Builds one mouse record in pane coordinates; button and action default to 0, so move, drag and
// leave records carry only the position.
UIA::MouseEventData at(int x, int y, int button = 0, int action = 0) {
    UIA::MouseEventData data;
    data.x = x;
    data.y = y;
    data.button = button;
    data.action = action;
    return data;
}

// A root of 100 x 100 with two floating children side by side: a at (0, 0), b at (50, 0), each
// 40 x 40.
class TwoWidgets : public ::testing::Test {
protected:
    // Each child gets its floating place and size before it joins the root, and only then is the
    // root shown, so (5, 5) lands in a, (55, 5) or (60, 5) in b, and (45, 45) in neither.
    void SetUp() override {
        floatAt(*a, {0, 0}, {40, 40});
        floatAt(*b, {50, 0}, {40, 40});
        root->addChild(a, u"a");
        root->addChild(b, u"b");
        showInPane(host, root, 100, 100);
    }
    // Takes the record by value, so each dispatch gets its own copy and the pane's pointer refers
    // to it only for the length of the call.
    void send(std::uint32_t code, UIA::MouseEventData data) { host.dispatchEvent(code, &data); }
    // Action defaults to 1; the double-click case passes 3 here instead.
    void press(int x, int y, int button, int action = 1) {
        send(UIA::Event::kMouseButton, at(x, y, button, action));
    }
    // Every release uses action 2, whatever the press used.
    void release(int x, int y, int button) { send(UIA::Event::kMouseButton, at(x, y, button, 2)); }

    EventLog log;
    HeadlessHost host;
    boost::shared_ptr<TestWidget> root = makeWidget("root", &log);
    boost::shared_ptr<TestWidget> a = makeWidget("a", &log);
    boost::shared_ptr<TestWidget> b = makeWidget("b", &log);
};

TEST_F(TwoWidgets, ClickReleaseElsewhereAndDoubleClick) {
    press(5, 5, 1);
    release(6, 6, 1);
    // Press and release both over a give three codes; the next case shows that releasing over
    // another widget drops the third.
    EXPECT_EQ(a->mouse, (Codes{100002, 100008, 100014}));
    a->mouse.clear();
    press(5, 5, 1);
    release(60, 5, 1);
    // The release at (60, 5) lies over b, yet b records nothing because the pressed widget keeps
    // the pointer until the release.
    EXPECT_EQ(a->mouse, (Codes{100002, 100008})) << "both to the pressed widget";
    EXPECT_TRUE(b->mouse.empty());
    a->mouse.clear();
    // With action 3 a different second code appears, and the trailing code of the plain click is
    // absent.
    press(5, 5, 1, 3);
    release(5, 5, 1);
    EXPECT_EQ(a->mouse, (Codes{100002, 100020, 100008}));
    // The release ends the capture, so later moves are hit-tested again.
    EXPECT_EQ(host.captureWidget(), nullptr);
}

TEST_F(TwoWidgets, HeldMovesAndASecondButtonGoToTheCaptureWidget) {
    press(5, 5, 1);
    EXPECT_TRUE(a->testState(2)) << "down";
    send(UIA::Event::kMouseDrag, at(70, 30));
    // Because a sits at the origin, its coordinates equal the pane's, so the drag to x = 70
    // (outside a) still arrives as 70.
    EXPECT_EQ(a->lastMouse.x, 70);
    press(70, 30, 2);
    release(70, 30, 2);
    // Both presses and both releases go to a although the second button went down over b at (70,
    // 30).
    EXPECT_EQ(a->mouse, (Codes{100002, 100026, 100003, 100008, 100009}));
    EXPECT_EQ(a->lastMouse.button, 2);
    EXPECT_TRUE(b->mouse.empty());
    press(5, 5, 0);
    EXPECT_EQ(host.captureWidget(), nullptr) << "button 0 starts no press";
}

TEST_F(TwoWidgets, MovesEnterAndLeaveAndTheWindowLeaving) {
    // The first move enters a; the second leaves a and enters b; the window leave then leaves b.
    // Each widget therefore logs the same three codes.
    send(UIA::Event::kMouseMove, at(5, 5));
    send(UIA::Event::kMouseMove, at(55, 5));
    send(UIA::Event::kMouseLeave, at(0, 0));
    EXPECT_EQ(a->mouse, (Codes{1004, 1002, 1005}));
    EXPECT_EQ(b->mouse, (Codes{1004, 1002, 1005}));
    // The leave record at (0, 0) is translated into b's frame: 0 - 50 = -50.
    EXPECT_EQ(b->lastMouse.x, -50) << "relative to b";
    EXPECT_EQ(host.hoverWidget(), nullptr);
}

TEST_F(TwoWidgets, WheelNotchesTruncateTowardsZero) {
    // With a notch of 120 the expected values follow: 240 gives -2, 60 gives -0.5 truncated to 0,
    // and -120 gives 1, so the sign is inverted.
    for (int delta : {240, 60, -120}) {
        UIA::WheelEventData wheel;
        wheel.x = 5;
        wheel.y = 5;
        wheel.delta = delta;
        host.dispatchEvent(UIA::Event::kMouseWheel, &wheel);
    }
    EXPECT_EQ(a->wheelNotches, (std::vector<int>{-2, 0, 1}));
    EXPECT_EQ(root->wheelNotches, a->wheelNotches) << "the base passes the wheel to the parent";
}

TEST_F(TwoWidgets, KeysGoUpTheFocusChainOfFocusableEnabledWidgets) {
    UIA::KeyEventData key;
    // No widget is focusable yet, so the key finds no receiver and dispatch reports it unhandled.
    EXPECT_FALSE(host.dispatchEvent(UIA::Event::kKeyDown, &key)) << "nothing focusable";
    root->setFocusable(true);
    root->handlesKeys = true;
    // The click lands on a, which is not focusable, so the focus goes to the nearest focusable
    // ancestor, root.
    press(5, 5, 1);
    release(5, 5, 1);
    EXPECT_EQ(host.getFocusWidget(), root.get()) << "the press walked up to the focusable ancestor";
    EXPECT_TRUE(host.dispatchEvent(UIA::Event::kKeyDown, &key));
    EXPECT_EQ(root->keys, (Codes{1100}));
    EXPECT_TRUE(a->keys.empty()) << "not focusable";
    // Losing the window focus is reported handled and clears the pane's focus widget, so the
    // following key is unhandled again.
    EXPECT_TRUE(host.dispatchEvent(UIA::Event::kFocusLost, nullptr));
    EXPECT_EQ(host.getFocusWidget(), nullptr);
    EXPECT_FALSE(host.dispatchEvent(UIA::Event::kKeyDown, &key));
}

TEST_F(TwoWidgets, TheInputChainComesBeforeTheFocusChain) {
    // The text-input flag puts b on the input chain, which the click at (55, 5) then makes the
    // input widget.
    b->setFlagsForTest(WidgetFlag::kTextInput, true);
    b->handlesKeys = true;
    root->setFocusable(true);
    root->handlesKeys = true;
    press(55, 5, 1);
    release(55, 5, 1);
    EXPECT_EQ(host.inputWidget(), b.get());
    EXPECT_TRUE(b->testState(5));
    UIA::KeyEventData key;
    EXPECT_TRUE(host.dispatchEvent(UIA::Event::kKeyUp, &key));
    EXPECT_EQ(b->keys, (Codes{1101}));
    EXPECT_TRUE(root->keys.empty());
    // After disabling b a tick runs before the next key; that key then skips b and reaches root on
    // the focus chain.
    b->setEnabled(false);
    host.tick();
    EXPECT_TRUE(host.dispatchEvent(UIA::Event::kKeyUp, &key));
    EXPECT_EQ(root->keys, (Codes{1101})) << "a disabled input widget is skipped";
}

TEST_F(TwoWidgets, HidingTheFocusedWidgetHandsTheFocusToItsParent) {
    root->setFocusable(true);
    a->setFocusable(true);
    a->focus();
    EXPECT_EQ(host.getFocusWidget(), a.get());
    // Hiding alone is not checked; after the tick a is detached and the focus has moved to root,
    // its focusable parent.
    a->setVisible(false);
    host.tick();
    EXPECT_FALSE(a->hasFlags(WidgetFlag::kAttached));
    EXPECT_EQ(host.getFocusWidget(), root.get());
}

TEST_F(TwoWidgets, PopupsDrawAboveTheTreeAndAreHitFirst) {
    auto popup = makeWidget("popup", &log);
    popup->setFloating(true);
    popup->setPosition({30, 30});
    popup->setSize({40, 40});
    // The popup is a's child, but its box (30, 30)-(70, 70) reaches past a's 40 x 40 box.
    a->addChild(popup, u"popup");
    popup->setPopup(true);
    host.tick();
    EXPECT_EQ(popup->clipRect(), (GP::Rect{30, 30, 70, 70})) << "not clipped by its parent";
    // (60, 35) also lies inside b (50..90, 0..40); the popup is returned because popups are hit
    // before the tree.
    EXPECT_EQ(host.widgetAt({60, 35}), popup);
    // Empty painters make the draw record only one paint entry per widget, in the order they are
    // painted.
    for (auto* w : {root.get(), a.get(), b.get(), popup.get()})
        w->painter = [](const TestWidget&, PaintContext&) {};
    RecordingCanvas canvas;
    // Clearing the log first leaves only the entries made by this draw.
    log.clear();
    host.draw(canvas, GP::Region(), Pane::kDrawAll);
    // The popup paints last, after b, although it is a's child and a paints before b.
    EXPECT_EQ(log, (EventLog{"root:paint1", "a:paint1", "b:paint1", "popup:paint1"}));
    // Resizing the pane closes the popup and removes it from a, which then has no children.
    host.setSize({90, 90});
    EXPECT_TRUE(host.popups().empty()) << "resizing the pane closes the popups";
    EXPECT_EQ(a->childCount(), 0u);
}

TEST_F(TwoWidgets, CancelModeDropsHoverAndCapture) {
    press(5, 5, 1);
    // A press makes a the capture and hover widget; the cancel clears both.
    EXPECT_TRUE(host.dispatchEvent(UIA::Event::kCaptureCancelled, nullptr));
    EXPECT_EQ(host.captureWidget(), nullptr);
    EXPECT_EQ(host.hoverWidget(), nullptr);
}

TEST_F(TwoWidgets, WidgetsDestroyedInTheirOwnHandlersLeaveNoDanglingPointers) {
    Widget* rawA = a.get();
    Widget* rawB = b.get();
    // The hook removes a from root while a is still handling its own press; after the reset below,
    // that removal destroys a inside its handler.
    a->onMouseHook = [this, rawA](std::uint32_t code) {
        if (code == 100002) root->removeChild(rawA);
    };
    b->setFocusable(true);
    a.reset();  // the tree is the only owner now
    press(5, 5, 1);
    EXPECT_EQ(root->childCount(), 1u);
    // Only addresses are compared, so the freed widget is never touched by these checks.
    EXPECT_NE(host.captureWidget(), rawA);
    EXPECT_NE(host.hoverWidget(), rawA);
    // The release and move at a's old place now reach root; they must not go through a stale
    // capture or hover pointer.
    release(5, 5, 1);
    send(UIA::Event::kMouseMove, at(6, 6));

    // b is focusable, so this press focuses b directly.
    press(55, 5, 1);
    EXPECT_EQ(host.getFocusWidget(), b.get());
    // The timer hook removes b during the tick; once the reset below drops the test's reference,
    // that removal frees b while the pane is firing timers.
    b->onTimerHook = [this, rawB] { root->removeChild(rawB); };
    // A count of 1 fires on the next tick.
    b->setTimer(1);
    b.reset();
    host.tick();
    EXPECT_EQ(root->childCount(), 0u);
    // root is not focusable, so the focus goes nowhere rather than up the tree.
    EXPECT_EQ(host.getFocusWidget(), nullptr) << "no focusable ancestor";
    EXPECT_EQ(host.captureWidget(), nullptr);
    // The release and the extra tick run with b already gone and must find no stale pointers.
    release(55, 5, 1);
    host.tick();
}

TEST(PaneFocus, DestroyingTheFocusWidgetMovesTheFocusToTheNearestFocusableAncestor) {
    HeadlessHost host;
    auto root = makeWidget("root");
    auto [panel] = addChildren(*root, {"panel"});
    auto [field] = addChildren(*panel, {"field"});
    root->setFocusable(true);
    field->setFocusable(true);
    showInPane(host, root, 50, 50);
    field->focus();
    EXPECT_TRUE(panel->containsFocus());
    // field is removed while it holds the focus and is freed when the last reference goes; panel
    // is skipped because it is not focusable.
    panel->removeChild(field);
    field.reset();
    EXPECT_EQ(host.getFocusWidget(), root.get());
    // No previous focus is kept that would point at the freed field.
    EXPECT_EQ(host.previousFocus(), nullptr);
    root->releaseFocus();
    EXPECT_EQ(host.getFocusWidget(), nullptr);
}

TEST(PaneKeys, ACharacterReachesTheFocusWidgetInAWholeKeyRecord) {
    HeadlessHost host;
    host.create(50, 50);
    auto root = makeWidget("root");
    root->setFocusable(true);
    root->handlesKeys = true;
    host.setRootWidget(root, u"root");
    host.tick();
    root->focus();
    // Both character and dead-key records take the same path to the focus widget.
    for (std::uint32_t code : {UIA::Event::kCharacter, UIA::Event::kDeadKey}) {
        // Exactly the UI layer's record: the character and its terminator, nothing after them.
        auto text = std::make_unique<char16_t[]>(2);
        // make_unique value-initializes the array, so text[1] stays 0 and acts as the terminator.
        text[0] = u'\u00F6';
        EXPECT_TRUE(host.dispatchEvent(code, text.get()));
        EXPECT_EQ(root->keys.back(), code);
        char16_t seen[2];
        // Reads the first two UTF-16 units stored in the widget's last key record, the character
        // and the terminator.
        std::memcpy(seen, &root->lastKey.key, sizeof seen);
        EXPECT_EQ(seen[0], u'\u00F6');
        EXPECT_EQ(seen[1], 0);
        // A character record carries no key position, so the code is -1.
        EXPECT_EQ(root->lastKey.positionCode, -1);
    }
}

TEST(PaneTimers, OneTickAndHiddenWidgets) {
    HeadlessHost host;
    auto root = makeWidget("root");
    auto [shown, hidden] = addChildren(*root, {"shown", "hidden"});
    hidden->setVisible(false);
    showInPane(host, root, 50, 50);
    // A count of 1 fires on the next tick for a visible widget.
    shown->setTimer(1);
    hidden->setTimer(1);
    host.tick();
    EXPECT_EQ(shown->timerFired, 1);
    EXPECT_EQ(hidden->timerFired, 0);
    host.tick();
    // After two ticks the hidden widget's count is still 1: it neither fired nor counted down.
    EXPECT_EQ(host.timerCount(hidden.get()), 1) << "a hidden widget keeps its count";
    hidden->setVisible(true);
    host.tick();  // shows it; the timers ran before the update
    // The first tick after showing only makes the widget visible, since timers run before the
    // update; this second tick fires it.
    host.tick();
    EXPECT_EQ(hidden->timerFired, 1);
    // A widget that re-arms in onTimer fires every time.
    shown->onTimerHook = [&shown] { shown->setTimer(2); };
    shown->setTimer(2);
    for (int i = 0; i < 6; ++i) host.tick();
    // One fire from the first tick plus three from six ticks at a period of 2 gives 4.
    EXPECT_EQ(shown->timerFired, 4);
}

// Replacing the root used to free the old tree while the pane still walked it.
TEST(PaneRoot, ReplacingTheOnlyOwnedRootDetachesTheOldTreeSafely) {
    HeadlessHost host;
    EventLog log;
    host.create(50, 50);
    {
        // When this block ends, the pane holds the only reference to the old tree.
        auto old = makeWidget("old", &log);
        old->addChild(makeWidget("oldChild", &log), u"c");
        host.setRootWidget(old, u"old");
    }
    // The tick attaches the old tree, so replacing it must detach each of its widgets.
    host.tick();
    log.clear();
    auto fresh = makeWidget("fresh", &log);
    host.setRootWidget(fresh, u"fresh");
    // Detaching goes child first, then the old root.
    EXPECT_EQ(log[0], "oldChild:detach");
    EXPECT_EQ(log[1], "old:detach");
    EXPECT_EQ(host.getRootWidget(), fresh);
    EXPECT_EQ(*fresh->getId(), u"fresh");
    // The new root takes the pane's 50 x 50 size and the id passed with it.
    EXPECT_EQ(fresh->size(), (WidgetSize{50, 50}));
}

// A filter that removes itself during its own call (a popup closing on an outside press) used to
// run on freed memory.
TEST(PaneMouseFilter, AFilterMayRemoveItselfAndTakesTheEventAsLeaving) {
    HeadlessHost host;
    host.create(50, 50);
    auto root = makeWidget("root");
    auto popup = makeWidget("popup");
    root->addChild(popup, u"popup");
    popup->setFloating(true);
    popup->setSize({10, 10});
    host.setRootWidget(root, u"root");
    popup->setPopup(true);
    host.tick();
    EXPECT_EQ(host.popups().size(), 1u);
    auto seen = std::make_shared<std::vector<std::uint32_t>>();
    host.setMouseFilter(
        [&host, seen, label = std::string(64, 'x')](Widget*, unsigned code, UIA::MouseEventData*) {
            host.setMouseFilter({}, nullptr);
            seen->push_back(code);
            // Returns true because the label is never empty.
            return !label.empty();
        },
        popup.get());
    UIA::MouseEventData data = at(30, 30, 1, 1);
    host.dispatchEvent(UIA::Event::kMouseButton, &data);
    // The filter runs once and sees code 1000 rather than the button code dispatched, and the
    // press never reaches the tree.
    EXPECT_EQ(*seen, (std::vector<std::uint32_t>{1000}));
    EXPECT_EQ(host.captureWidget(), nullptr) << "taken as leaving: no press";
    EXPECT_TRUE(root->mouse.empty());
    // The owner leaving the pane drops its filter too.
    host.setMouseFilter([](Widget*, unsigned, UIA::MouseEventData*) { return true; }, popup.get());
    host.closePopups();
    EXPECT_TRUE(host.popups().empty());
    EXPECT_EQ(root->childCount(), 0u);
    host.dispatchEvent(UIA::Event::kMouseButton, &data);
    // With no filter left, the same press reaches root as an ordinary press.
    EXPECT_EQ(root->mouse, (Codes{100002}));
}

TEST(WidgetDrag, AnAcceptedPressIsTrackedUntilTheDragStarts) {
    HeadlessHost host;
    host.create(50, 50);
    auto root = makeWidget("root");
    host.setRootWidget(root, u"root");
    host.tick();
    int started = 0;
    // Accepting every press puts root in drag tracking; the pointer moves then decide when the
    // drag starts.
    root->dragAcceptFunction = [](const UIA::MouseEventData&) { return true; };
    root->startDragFunction = [&started](const UIA::MouseEventData&) { ++started; };
    auto send = [&host](std::uint32_t code, UIA::MouseEventData data) { host.dispatchEvent(code, &data); };
    send(UIA::Event::kMouseButton, at(10, 10, 1, 1));
    // The squared distance is 2 * 2 + 1 * 1 = 5, short of the start distance, so the move is
    // consumed and root keeps the capture.
    send(UIA::Event::kMouseDrag, at(12, 11));  // squared distance 5
    EXPECT_TRUE(root->mouse.empty()) << "the press and the near move were consumed";
    EXPECT_EQ(host.captureWidget(), root.get());
    // 3 * 3 + 0 * 0 = 9 starts the drag, so the start distance lies above 5 and at most 9;
    // starting ends the capture.
    send(UIA::Event::kMouseDrag, at(13, 10));  // 9: the drag starts
    EXPECT_EQ(started, 1);
    EXPECT_EQ(host.captureWidget(), nullptr);
    // Once the drag has started, the release starts nothing more.
    send(UIA::Event::kMouseButton, at(30, 30, 1, 2));
    EXPECT_EQ(started, 1);
    root->mouse.clear();
    // Refusing the press gives ordinary mouse handling: the press, the far move and the release
    // all reach root.
    root->dragAcceptFunction = [](const UIA::MouseEventData&) { return false; };
    send(UIA::Event::kMouseButton, at(10, 10, 1, 1));
    send(UIA::Event::kMouseDrag, at(30, 30));
    send(UIA::Event::kMouseButton, at(30, 30, 1, 2));
    EXPECT_EQ(root->mouse, (Codes{100002, 100026, 100008, 100014}));
}

// A drop handler that records each drag position it is asked about and always gives the same
// answer.
class AcceptingHandler : public DropHandler {
public:
    explicit AcceptingHandler(bool accepts) : accepts(accepts) {}
    // drops starts at 0, so the incremented count is positive and every drop reports success.
    bool drop(void*) override { return ++drops > 0; }
    bool accept(void* data, const std::uint64_t*) override {
        // The data is read as a DragOverData, so the position is the one after the pane has made
        // it relative to the asked widget.
        seen.push_back(GP::Point{static_cast<DragOverData*>(data)->x, static_cast<DragOverData*>(data)->y});
        return accepts;
    }
    bool accepts;
    int drops = 0;
    std::vector<GP::Point> seen;
};

TEST(PaneDrag, ADragOverGoesUpToTheFirstAcceptingWidget) {
    HeadlessHost host;
    auto root = makeWidget("root");
    // panel sits at (10, 10) in root and child at (5, 5) in panel, so child's origin is (15, 15)
    // in the pane.
    auto [panel] = addChildren(*root, {{"panel", {10, 10}, {30, 30}}});
    auto [child] = addChildren(*panel, {{"child", {5, 5}, {10, 10}}});
    showInPane(host, root, 50, 50);
    AcceptingHandler refuses(false);
    AcceptingHandler accepts(true);
    child->dropHandlers.push_back(&refuses);
    panel->dropHandlers.push_back(&accepts);
    DragOverData drag{20, 20};
    EXPECT_TRUE(host.dispatchEvent(UIA::Event::kDragOver, &drag));
    // child is asked first with 20 - 15 = 5 on each axis and refuses.
    EXPECT_EQ(refuses.seen, (std::vector<GP::Point>{{5, 5}}));
    // panel is asked next with 20 - 10 = 10 and accepts, which ends the walk up the tree.
    EXPECT_EQ(accepts.seen, (std::vector<GP::Point>{{10, 10}}));
    EXPECT_EQ(drag.x, 20) << "the position is restored";
    EXPECT_EQ(panel->currentTarget, &accepts);
    EXPECT_FALSE(host.dispatchEvent(UIA::Event::kDrop, &drag)) << "the pane routes only drag-over";
    // Called directly on panel, the drop goes to its current target.
    EXPECT_TRUE(panel->handleEvent(UIA::Event::kDrop, &drag, 0));
    EXPECT_TRUE(panel->handleEvent(UIA::Event::kDragLeave, &drag, 0));
    // A drag leave clears the target, so a second leave finds none and returns false.
    EXPECT_EQ(panel->currentTarget, nullptr);
    EXPECT_FALSE(panel->handleEvent(UIA::Event::kDragLeave, &drag, 0));
    // (45, 45) is outside panel, and nothing from there up to root has a handler, so nobody
    // accepts.
    DragOverData outside{45, 45};
    EXPECT_FALSE(host.dispatchEvent(UIA::Event::kDragOver, &outside));
}

// A handler of the in-process drag format: it accepts only data that carries the format, and
// keeps the reference word of each payload it was shown.
class FormatHandler : public DropHandler {
public:
    // Sets the key of the base handler, the value that selects which format handlers a drag asks.
    explicit FormatHandler(std::uint64_t formatKey) { key = formatKey; }
    bool drop(void*) override { return true; }
    bool accept(void*, const std::uint64_t* payload) override {
        // Without a payload the handler refuses; otherwise it keeps the first word and accepts.
        if (payload == nullptr) return false;
        references.push_back(payload[0]);
        return true;
    }
    std::vector<std::uint64_t> references;
};

TEST_F(TwoWidgets, AnInProcessDragReachesTheFormatHandlersOfTheWidgetUnderIt) {
    // Every handler key below is either this value or this value + 1.
    constexpr std::uint64_t kKey = 0x5150;
    FormatHandler onA(kKey), otherKind(kKey + 1), onB(kKey);
    // otherKind comes first in a's list, so skipping it shows the match is by key, not by
    // position.
    a->formatHandlers = {&otherKind, &onA};
    b->formatHandlers = {&onB};
    UIA::InternalClipBoardFormat format;
    UIA::test::FakeDataObject carried;
    // The fake data object offers the internal format, so the drag carries a payload.
    carried.offered = format.id();
    const std::uint64_t words[2] = {7, kKey};
    // The payload is the raw bytes of the two words: 7 first, then kKey.
    carried.bytes.assign(reinterpret_cast<const unsigned char*>(words),
                         reinterpret_cast<const unsigned char*>(words) + sizeof words);
    UIA::DataObject data(&carried);
    DragOverData drag{5, 5};
    drag.data = &data;
    // The drag at (5, 5) is over a; only onA, whose key equals kKey, is asked, and it receives the
    // first word, 7.
    EXPECT_TRUE(host.dispatchEvent(UIA::Event::kDragOver, &drag));
    EXPECT_EQ(a->currentTarget, &onA);
    EXPECT_EQ(onA.references, std::vector<std::uint64_t>{7});
    EXPECT_TRUE(otherKind.references.empty()) << "a handler of another key is not asked";
    // x = 60 lies in b's span of 50..90.
    drag.x = 60;  // over b
    EXPECT_TRUE(host.dispatchEvent(UIA::Event::kDragOver, &drag));
    EXPECT_EQ(b->currentTarget, &onB);
    EXPECT_TRUE(b->handleEvent(UIA::Event::kDrop, &drag, 0));

    // Data without the format: no format handler is asked, nobody accepts.
    UIA::test::FakeDataObject foreign;
    // A different format id with the same bytes, so no payload is offered.
    foreign.offered = static_cast<CLIPFORMAT>(format.id() + 1);
    foreign.bytes = carried.bytes;
    UIA::DataObject foreignData(&foreign);
    drag.data = &foreignData;
    // Nobody accepts, b's target is cleared and onB is not asked again.
    EXPECT_FALSE(host.dispatchEvent(UIA::Event::kDragOver, &drag));
    EXPECT_EQ(b->currentTarget, nullptr);
    EXPECT_EQ(onB.references.size(), 1u);
    // The handlers are locals that die before the fixture's widgets, so the lists are emptied to
    // leave no pointers to them.
    a->formatHandlers.clear();
    b->formatHandlers.clear();
}

}  // namespace
}  // namespace HV::GWD::test
