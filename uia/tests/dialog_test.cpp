// Dialogs on the null display: the template's style, units and title; the owner a dialog gets;
// modal runs ended by Escape and by the close box from a timer inside the loop, each only when
// the dialog allows it; refused runs leaving nothing attached; a second dialog while one is
// being created.
#include "started_layer_fixture.h"
#include "uia_test_support.h"

#include <uia/dialog.h>
#include <uia/dialog_impl_win32.h>
#include <uia/events.h>
#include <uia/init.h>
#include <uia/monitors.h>
#include <uia/window.h>

#include <win32/internal/null_display.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace HV::UIA;
namespace nulldisplay = hv::win32::nulldisplay;

// A Dialog that logs every event code in arrival order and hands each one to onEvent before the
// base Dialog handles it. The tests read the log through count.
class TestDialog : public Dialog {
public:
    std::vector<std::uint32_t> events;
    std::function<void(std::uint32_t, void*)> onEvent;
    // Set when kWindowCreated arrives. TimerScript holds a reference to this member, so a script
    // built before runModal sees the handle once the window exists.
    HWND handle = nullptr;
    // When set, the destructor writes true through it. This lets a test observe an auto-delete
    // after the object is gone.
    bool* deleted = nullptr;
    ~TestDialog() override {
        if (deleted) *deleted = true;
    }
    bool handleEvent(std::uint32_t code, void* data, std::uintptr_t extra) override {
        events.push_back(code);
        // Captured before onEvent runs, so the callback for kWindowCreated can already use handle.
        if (code == Event::kWindowCreated) handle = getWindowHandle();
        if (onEvent) onEvent(code, data);
        // The event is still forwarded, so the dialog's own handling of every code runs after the
        // test's.
        return Dialog::handleEvent(code, data, extra);
    }
    int count(std::uint32_t code) const {
        return static_cast<int>(std::count(events.begin(), events.end(), code));
    }
};

// Steps run one per tick of a thread timer, from inside the dialog's modal loop. Once they are
// used up, a dialog still open is ended so that a broken test fails instead of hanging.
class TimerScript {
public:
    // Holds a reference to the HWND rather than a copy, because the dialog window does not exist
    // yet when the script is built. The timer has no window, so its ticks arrive through whatever
    // message loop runs on this thread, the modal one included.
    TimerScript(const HWND& dialog, std::vector<std::function<void()>> steps)
        : dialog_(dialog), steps_(std::move(steps)) {
        current() = this;
        id_ = SetTimer(nullptr, 0, 1, tick);
    }
    // Only one script is current at a time. Building another replaces the pointer, and destroying
    // any script clears it.
    ~TimerScript() {
        KillTimer(nullptr, id_);
        current() = nullptr;
    }
    TimerScript(const TimerScript&) = delete;
    TimerScript& operator=(const TimerScript&) = delete;

    bool guardUsed() const { return guardUsed_; }
    std::size_t stepsRun() const { return next_; }

private:
    // A function-local static holding the current script, because the timer callback receives no
    // pointer of its own.
    static TimerScript*& current() {
        static TimerScript* script = nullptr;
        return script;
    }
    // Each tick runs one step. After the last step, any further tick ends a still-existing dialog
    // window with result 1 and sets guardUsed_. A tick with no current script does nothing.
    static void tick(HWND, UINT, UINT_PTR, DWORD) {
        TimerScript* s = current();
        if (!s) return;
        if (s->next_ < s->steps_.size()) {
            s->steps_[s->next_++]();
        } else if (s->dialog_ && IsWindow(s->dialog_)) {
            s->guardUsed_ = true;
            EndDialog(s->dialog_, 1);
        }
    }

    const HWND& dialog_;
    std::vector<std::function<void()>> steps_;
    std::size_t next_ = 0;
    bool guardUsed_ = false;
    UINT_PTR id_ = 0;
};

// A client size of width by height with no position flag. The template test shows that this
// combination yields DS_CENTER.
WindowDescriptor sized(int width, int height) {
    WindowDescriptor d;
    d.flags = WindowDescriptor::kSizeGiven | WindowDescriptor::kClientSize;
    d.rect = HV::GP::Rect{0, 0, width, height};
    return d;
}

// Starts the UI layer for each test. The app member read in the Escape test comes from this base.
class Dialogs : public HV::UIA::test::StartedUiLayer {};

// --- the template ---------------------------------------------------------------------------

struct TemplateHead {
    DLGTEMPLATE head;
    std::u16string title;
};

// Parses the words from buildDialogTemplate: the DLGTEMPLATE header, a zero menu word, a zero
// class word, then the title up to its zero. It checks that this zero is the last word, so no
// dialog items follow.
TemplateHead readTemplate(const std::vector<WORD>& words) {
    TemplateHead out{};
    std::memcpy(&out.head, words.data(), sizeof out.head);
    std::size_t at = sizeof out.head / sizeof(WORD);
    EXPECT_EQ(words.at(at), 0);      // no menu
    EXPECT_EQ(words.at(at + 1), 0);  // the system dialog class
    // Each word after the two zeros is one UTF-16 unit of the title, up to the first zero word.
    for (at += 2; words.at(at) != 0; ++at) out.title.push_back(static_cast<char16_t>(words[at]));
    EXPECT_EQ(at + 1, words.size());
    return out;
}

TEST(DialogTemplate, StyleFollowsTheDescriptorBits) {
    struct Case {
        std::uint32_t style;
        bool positioned;
        DWORD expected;
    };
    // Read from the rows: 0x08 puts WS_POPUP in place of WS_CAPTION, 0x02 puts WS_THICKFRAME in
    // place of DS_MODALFRAME, 0x10 adds WS_SYSMENU, 0x80 drops the frame style, and a given
    // position drops DS_CENTER.
    const Case cases[] = {
        {0x00, false, WS_CAPTION | DS_CENTER | DS_MODALFRAME},
        {0x02, false, WS_CAPTION | DS_CENTER | WS_THICKFRAME},
        {0x08, false, WS_POPUP | DS_CENTER | DS_MODALFRAME},
        {0x10, false, WS_CAPTION | DS_CENTER | DS_MODALFRAME | WS_SYSMENU},
        {0x80 | 0x02, false, WS_CAPTION | DS_CENTER},
        {0x80 | 0x08 | 0x10, false, WS_POPUP | DS_CENTER | WS_SYSMENU},
        {0x00, true, WS_CAPTION | DS_MODALFRAME},
    };
    for (const Case& c : cases) {
        WindowDescriptor d;
        d.style = c.style;
        if (c.positioned) d.flags |= WindowDescriptor::kPositionGiven;
        // MAKELONG(8, 16) packs base units the way GetDialogBaseUnits returns them: the width of 8
        // in the low word and the height of 16 in the high word.
        const TemplateHead t = readTemplate(DETAIL::buildDialogTemplate(d, MAKELONG(8, 16), POINT{0, 0}));
        EXPECT_EQ(t.head.style, c.expected) << "style " << c.style << " positioned " << c.positioned;
        EXPECT_EQ(t.head.dwExtendedStyle, 0u);
        EXPECT_EQ(t.head.cdit, 0);
        EXPECT_TRUE(t.title.empty());
    }
}

TEST(DialogTemplate, PixelsBecomeDialogUnitsAndAPositionIsTakenFromTheParent) {
    WindowDescriptor d;
    // A descriptor with no size gives a width of 100 dialog units.
    EXPECT_EQ(readTemplate(DETAIL::buildDialogTemplate(d, MAKELONG(8, 16), POINT{0, 0})).head.cx, 100);

    d.flags = WindowDescriptor::kSizeGiven | WindowDescriptor::kClientSize | WindowDescriptor::kPositionGiven;
    d.rect = HV::GP::Rect{107, 50, 107 + 203, 50 + 99};
    TemplateHead t = readTemplate(DETAIL::buildDialogTemplate(d, MAKELONG(7, 13), POINT{40, 20}));
    // Conversion is pixels * 4 / horizontal unit and pixels * 8 / vertical unit, so 812 / 7 = 116
    // and 792 / 13 = 60.
    EXPECT_EQ(t.head.cx, 203 * 4 / 7);  // integer division, rounding down
    EXPECT_EQ(t.head.cy, 99 * 8 / 13);
    EXPECT_EQ(t.head.x, 107 * 4 / 7);  // no parent: the parent's origin is not used
    EXPECT_EQ(t.head.y, 50 * 8 / 13);

    // With kParentGiven the parent origin (40, 20) is subtracted first. That gives 268 / 7 = 38
    // and 240 / 13 = 18.
    d.flags |= WindowDescriptor::kParentGiven;
    t = readTemplate(DETAIL::buildDialogTemplate(d, MAKELONG(7, 13), POINT{40, 20}));
    EXPECT_EQ(t.head.x, (107 - 40) * 4 / 7);
    EXPECT_EQ(t.head.y, (50 - 20) * 8 / 13);

    // An outer size loses the frame: the template holds the client size.
    d.flags &= ~WindowDescriptor::kClientSize;
    // Without kClientSize the rect is the outer size, and the frame is taken off. Only bounds are
    // checked, because the frame's size depends on the display.
    t = readTemplate(DETAIL::buildDialogTemplate(d, MAKELONG(4, 8), POINT{0, 0}));
    EXPECT_LT(t.head.cx, 203);
    EXPECT_LT(t.head.cy, 99);
    EXPECT_GE(t.head.cx, 0);
}

TEST(DialogTemplate, TitleIsCutTo255UnitsWithoutSplittingASurrogatePair) {
    struct Case {
        std::u16string title;
        std::u16string expected;
    };
    const std::u16string a254(254, u'a');
    const std::u16string pair = u"\U0001F600";  // two units
    // 254 'a' units plus the two-unit pair make 256, so the pair would straddle the 255 limit and
    // is dropped whole. With 253 'a' units the pair ends exactly at 255 and stays, while the 'z'
    // is cut.
    const Case cases[] = {
        {std::u16string(300, u'x'), std::u16string(255, u'x')},
        {std::u16string(255, u'x'), std::u16string(255, u'x')},
        {std::u16string(256, u'x'), std::u16string(255, u'x')},
        {a254 + pair + u"tail", a254},                          // the pair would be cut in half: both go
        {a254.substr(1) + pair + u"z", a254.substr(1) + pair},  // the pair fits
        {u"", u""},
    };
    for (const Case& c : cases) {
        WindowDescriptor d;
        d.setTitle(c.title.c_str());
        const TemplateHead t = readTemplate(DETAIL::buildDialogTemplate(d, MAKELONG(8, 16), POINT{0, 0}));
        EXPECT_EQ(t.title, c.expected) << "length " << c.title.size();
    }
}

// --- the owner ------------------------------------------------------------------------------

LRESULT CALLBACK plainProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// A raw top-level window of the test's own class; what it does on WM_ENABLE the test decides.
std::function<void(HWND, bool)>& onEnable() {
    // Static so that plainProc, which gets no context, can reach it. PlainWindows clears it on
    // destruction, so a handler's captured references do not outlive their test.
    static std::function<void(HWND, bool)> handler;
    return handler;
}

// The test handler runs before default processing, with a nonzero wParam meaning the window is
// being enabled.
LRESULT CALLBACK plainProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_ENABLE && onEnable()) onEnable()(hwnd, wParam != 0);
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

// Registers the test class on construction. On destruction it destroys every window it made that
// still exists, clears the WM_ENABLE handler and unregisters the class.
class PlainWindows {
public:
    PlainWindows() {
        WNDCLASSW wc{};
        wc.lpfnWndProc = plainProc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = u"HvDialogTestPlain";
        RegisterClassW(&wc);
    }
    ~PlainWindows() {
        for (HWND h : windows_)
            if (IsWindow(h)) DestroyWindow(h);
        onEnable() = nullptr;
        UnregisterClassW(u"HvDialogTestPlain", GetModuleHandleW(nullptr));
    }
    PlainWindows(const PlainWindows&) = delete;
    PlainWindows& operator=(const PlainWindows&) = delete;

    // A 200 by 150 window at (10, 10). When owner is given, it becomes the new window's owner, not
    // a child parent.
    HWND make(DWORD style, HWND owner = nullptr) {
        HWND h = CreateWindowExW(0, u"HvDialogTestPlain", u"", style, 10, 10, 200, 150, owner, nullptr,
                                 GetModuleHandleW(nullptr), nullptr);
        windows_.push_back(h);
        return h;
    }

private:
    std::vector<HWND> windows_;
};

// Appends each enumerated handle to the vector passed in param. Returning TRUE keeps the
// enumeration going.
BOOL CALLBACK collectWindow(HWND hwnd, LPARAM param) {
    reinterpret_cast<std::vector<HWND>*>(param)->push_back(hwnd);
    return TRUE;
}

// The search runs over one thread's windows: a thread of its own holds only the test's.
TEST_F(Dialogs, OwnerIsTheFirstParentlessNonPopupElseTheLastParentlessPopup) {
    // A value that names no window. findDialogOwner is expected to return it unchanged when
    // nothing on the thread qualifies.
    HWND fallback = reinterpret_cast<HWND>(0x4321);
    HWND alone = nullptr, lastPopup = nullptr, popupsOnly = nullptr, overlapped = nullptr,
         withOverlapped = nullptr;
    HWND owned = nullptr;
    // Everything is made and queried on a fresh thread, so the search sees none of the fixture's
    // windows. PlainWindows destroys them before the thread ends.
    std::thread([&] {
        PlainWindows plain;
        const DWORD thread = GetCurrentThreadId();
        alone = DETAIL::findDialogOwner(thread, fallback);
        HWND first = plain.make(WS_POPUP);
        HWND second = plain.make(WS_POPUP);
        owned = plain.make(WS_POPUP, first);  // GetParent names its owner: never a candidate
        std::vector<HWND> order;
        // The expected owner is whichever of first and second comes later in enumeration order,
        // which need not be the one created last.
        EnumThreadWindows(thread, collectWindow, reinterpret_cast<LPARAM>(&order));
        for (HWND h : order)
            if (h == first || h == second) lastPopup = h;
        // Queried before any overlapped window exists, so only the two ownerless popups qualify.
        popupsOnly = DETAIL::findDialogOwner(thread, fallback);
        overlapped = plain.make(WS_OVERLAPPEDWINDOW);
        // Once a parentless non-popup exists, it is chosen over the popups.
        withOverlapped = DETAIL::findDialogOwner(thread, fallback);
    }).join();
    EXPECT_EQ(alone, fallback);
    ASSERT_NE(lastPopup, nullptr);
    EXPECT_EQ(popupsOnly, lastPopup);
    EXPECT_NE(popupsOnly, owned);
    EXPECT_EQ(withOverlapped, overlapped);
}

TEST_F(Dialogs, ParentOwnsTheDialogWhichOpensAtItsPositionInTheParentsClientArea) {
    StandaloneWindow parent;
    WindowDescriptor pd;
    pd.flags = WindowDescriptor::kSizeGiven | WindowDescriptor::kPositionGiven;
    pd.rect = HV::GP::Rect{100, 100, 700, 500};
    parent.create(pd);
    ASSERT_NE(parent.getWindowHandle(), nullptr);
    parent.setVisible(true);
    POINT origin{};
    parent.getPosition(origin, true);

    TestDialog dialog;
    HWND ownerSeen = nullptr;
    RECT clientSeen{};
    // Runs while the window exists. left and top are overwritten with the client corner in screen
    // coordinates, so clientSeen holds corner and size together.
    dialog.onEvent = [&](std::uint32_t code, void*) {
        if (code != Event::kWindowCreated) return;
        ownerSeen = GetWindow(dialog.handle, GW_OWNER);
        GetClientRect(dialog.handle, &clientSeen);
        POINT corner{0, 0};
        ClientToScreen(dialog.handle, &corner);
        clientSeen.left = corner.x;
        clientSeen.top = corner.y;
    };
    WindowDescriptor d = sized(200, 96);
    d.flags |= WindowDescriptor::kPositionGiven | WindowDescriptor::kParentGiven;
    d.rect = HV::GP::Rect{origin.x + 40, origin.y + 32, origin.x + 40 + 200, origin.y + 32 + 96};
    d.parent = &parent;
    // An empty script: the guard ends the dialog on the first tick, after creation has already
    // been observed.
    TimerScript script(dialog.handle, {});
    EXPECT_TRUE(dialog.runModal(d));
    EXPECT_EQ(ownerSeen, parent.getWindowHandle());
    EXPECT_EQ(dialog.getParent(), &parent);
    // Dialog units are coarser than pixels: the size and place come back within one unit.
    const LONG base = GetDialogBaseUnits();
    // One dialog unit in pixels, rounded up: the horizontal base / 4 and the vertical base / 8.
    // Both serve as the comparison tolerance.
    const int unitX = (LOWORD(base) + 3) / 4, unitY = (HIWORD(base) + 7) / 8;
    EXPECT_NEAR(clientSeen.right, 200, unitX);
    EXPECT_NEAR(clientSeen.bottom, 96, unitY);
    POINT parentClient{0, 0};
    ClientToScreen(parent.getWindowHandle(), &parentClient);
    EXPECT_NEAR(clientSeen.left, parentClient.x + 40, unitX);  // not centred over the parent
    EXPECT_NEAR(clientSeen.top, parentClient.y + 32, unitY);
    parent.destroy();
}

// A window object whose implementation holds a handle that names no window.
class StaleParent : public WindowBase {
public:
    // Attaches a handle that names no window, so runModal is given a parent whose window does not
    // exist.
    StaleParent() {
        auto* impl = new DETAIL::DialogImplWin32(this);
        impl->attachWindow(reinterpret_cast<HWND>(0x7654));
        setImplementation(impl);
    }
    // Detaches the made-up handle, so the implementation no longer holds it when the object is
    // torn down.
    ~StaleParent() override { static_cast<DETAIL::DialogImplWin32*>(impl_)->attachWindow(nullptr); }
};

TEST_F(Dialogs, AnOwnerThatIsNoWindowRefusesAndLeavesNothingAttached) {
    StaleParent parent;
    TestDialog dialog;
    WindowDescriptor d = sized(100, 100);
    d.flags |= WindowDescriptor::kParentGiven;
    d.parent = &parent;
    // On a thread without windows there is none to take the stale owner's place.
    bool ran = true;
    DETAIL::WindowImpl* left = nullptr;
    // Run on a new thread that owns no windows. This way no fallback owner can be found, and
    // implementation() is read on that same thread right after the refusal.
    std::thread([&] {
        ran = dialog.runModal(d);
        left = dialog.implementation();
    }).join();
    EXPECT_FALSE(ran);
    EXPECT_EQ(left, nullptr);
    EXPECT_TRUE(dialog.events.empty());

    // The next run starts clean and runs.
    TimerScript script(dialog.handle, {[&] { PostMessageW(dialog.handle, WM_CLOSE, 0, 0); }});
    // Same object, no parent, on the test thread. A posted WM_CLOSE ending it before the guard
    // shows that the refused run left no state behind.
    EXPECT_TRUE(dialog.runModal(sized(100, 100)));
    EXPECT_FALSE(script.guardUsed());
    EXPECT_EQ(dialog.implementation(), nullptr);
}

// --- modal runs -----------------------------------------------------------------------------

TEST_F(Dialogs, EscapeEndsTheDialogOnlyWhenItsFlagAllows) {
    // With only kMayClose, the first Escape must raise kDialogCancel yet leave the dialog open.
    // The second step records that and switches to kEscapeEnds, so the second Escape ends the run.
    TestDialog dialog;
    dialog.setDialogFlags(Dialog::kMayClose);
    bool stillOpen = false;
    auto escape = [] {
        nulldisplay::pressKey(VK_ESCAPE);
        nulldisplay::releaseKey(VK_ESCAPE);
    };
    TimerScript script(dialog.handle, {
                                          escape,
                                          [&] {
                                              stillOpen =
                                                  IsWindow(dialog.handle) && IsWindowVisible(dialog.handle);
                                              dialog.setDialogFlags(Dialog::kEscapeEnds);
                                          },
                                          escape,
                                      });
    WindowDescriptor d = sized(160, 90);
    d.setTitle(u"Escape");
    EXPECT_TRUE(dialog.runModal(d));

    EXPECT_FALSE(script.guardUsed());
    EXPECT_TRUE(stillOpen);
    // Both Escapes raise kDialogCancel, the refused one included, and neither raises kCloseQuery.
    EXPECT_EQ(dialog.count(Event::kDialogCancel), 2);
    EXPECT_EQ(dialog.count(Event::kCloseQuery), 0);
    EXPECT_EQ(dialog.events.front(), Event::kWindowCreated);
    EXPECT_EQ(dialog.count(Event::kWindowDestroyed), 1);
    EXPECT_FALSE(IsWindow(dialog.handle));
    EXPECT_EQ(dialog.implementation(), nullptr);
    // Dialog events stay with the dialog.
    EXPECT_TRUE(app->exits.empty());
}

// Mirrors the Escape test: with only kEscapeEnds, the first WM_CLOSE raises kCloseQuery and is
// refused. After kMayClose, the second one ends the run.
TEST_F(Dialogs, CloseFromATimerEndsTheDialogOnlyWhenItsFlagAllows) {
    TestDialog dialog;
    dialog.setDialogFlags(Dialog::kEscapeEnds);
    bool stillOpen = false;
    auto close = [&] { PostMessageW(dialog.handle, WM_CLOSE, 0, 0); };
    TimerScript script(dialog.handle, {
                                          close,
                                          [&] {
                                              stillOpen =
                                                  IsWindow(dialog.handle) && IsWindowVisible(dialog.handle);
                                              dialog.setDialogFlags(Dialog::kMayClose);
                                          },
                                          close,
                                      });
    EXPECT_TRUE(dialog.runModal(sized(160, 90)));

    EXPECT_FALSE(script.guardUsed());
    EXPECT_TRUE(stillOpen);
    EXPECT_EQ(dialog.count(Event::kCloseQuery), 2);
    // A refused close is not turned into the cancel command behind the dialog's back.
    EXPECT_EQ(dialog.count(Event::kDialogCancel), 0);
    EXPECT_EQ(dialog.implementation(), nullptr);
}

// The first run, without auto-delete, keeps the object. The second run, after setAutoDelete(true),
// must delete it when the run ends, which is seen only through the deleted flag.
TEST_F(Dialogs, LongTitleIsShownCutAndTheDialogRunsAgainAndDeletesItselfWhenAsked) {
    bool deleted = false;
    auto* dialog = new TestDialog;
    dialog->deleted = &deleted;
    std::u16string shown;
    HWND handle = nullptr;
    // Reads the caption from the live window, where the 300 'T' units show cut to 255.
    dialog->onEvent = [&](std::uint32_t code, void*) {
        if (code != Event::kWindowCreated) return;
        handle = dialog->handle;
        char16_t text[400] = {};
        GetWindowTextW(dialog->handle, text, 400);
        shown = text;
    };
    WindowDescriptor d = sized(100, 60);
    d.setTitle(std::u16string(300, u'T').c_str());
    {
        // The script refers to the local handle, which onEvent fills, so each run's WM_CLOSE goes
        // to that run's own window.
        TimerScript script(handle, {[&] { PostMessageW(handle, WM_CLOSE, 0, 0); }});
        EXPECT_TRUE(dialog->runModal(d));
        EXPECT_FALSE(script.guardUsed());
    }
    EXPECT_EQ(shown, std::u16string(255, u'T'));
    EXPECT_FALSE(deleted);

    // dialog is not used after the second runModal, since by then it has deleted itself. Only the
    // locals are read afterwards.
    dialog->setAutoDelete(true);
    shown.clear();
    {
        TimerScript script(handle, {[&] { PostMessageW(handle, WM_CLOSE, 0, 0); }});
        EXPECT_TRUE(dialog->runModal(d));
        EXPECT_FALSE(script.guardUsed());
    }
    EXPECT_EQ(shown, std::u16string(255, u'T'));
    EXPECT_TRUE(deleted);
}

TEST_F(Dialogs, ASecondDialogWhileOneIsBeingCreatedIsRefusedAndLeavesNothingAttached) {
    // A visible overlapped window on this thread. Its WM_ENABLE handler is the hook that runs
    // while the first dialog is still being created.
    PlainWindows plain;
    HWND owner = plain.make(WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    TestDialog first;
    TestDialog second;
    int refused = 0;
    bool secondClean = false;
    // The owner is disabled after the dialog window exists and before its first message to the
    // dialog procedure: the first dialog is still the pending one.
    onEnable() = [&](HWND hwnd, bool enabled) {
        // Reacts only to owner being disabled. The re-enable when the first dialog ends is
        // ignored, so the second dialog is tried exactly once.
        if (hwnd != owner || enabled) return;
        // While first is still pending, this run must be refused, with no implementation left
        // attached and no events delivered.
        if (!second.runModal(sized(50, 50))) ++refused;
        secondClean = second.implementation() == nullptr;
    };
    // Ends the first dialog once its loop runs. The refusal above happened before this loop
    // started ticking.
    TimerScript script(first.handle, {[&] { PostMessageW(first.handle, WM_CLOSE, 0, 0); }});
    EXPECT_TRUE(first.runModal(sized(100, 60)));
    EXPECT_FALSE(script.guardUsed());
    EXPECT_EQ(refused, 1);
    EXPECT_TRUE(secondClean);
    EXPECT_TRUE(second.events.empty());
    EXPECT_EQ(first.count(Event::kWindowCreated), 1);
}

TEST_F(Dialogs, ADialogMayBeOpenedFromInsideARunningOne) {
    TestDialog outer;
    TestDialog inner;
    bool innerRan = false;
    // The inner run nests inside the outer's kWindowCreated handling. After the inner run returns,
    // the posted WM_CLOSE lets the outer loop end the outer dialog.
    outer.onEvent = [&](std::uint32_t code, void*) {
        if (code != Event::kWindowCreated) return;
        // This script becomes the current one only for the inner run. The outer dialog has no
        // script and ends through the post below.
        TimerScript script(inner.handle, {[&] { PostMessageW(inner.handle, WM_CLOSE, 0, 0); }});
        innerRan = inner.runModal(sized(40, 40));
        EXPECT_FALSE(script.guardUsed());
        PostMessageW(outer.handle, WM_CLOSE, 0, 0);
    };
    EXPECT_TRUE(outer.runModal(sized(100, 60)));
    EXPECT_TRUE(innerRan);
    EXPECT_EQ(outer.count(Event::kWindowDestroyed), 1);
    EXPECT_EQ(inner.count(Event::kWindowDestroyed), 1);
}

}  // namespace
