// Dialogs run modally on the null display: the size taken from the root widget, the child window
// that hosts the tree and follows the dialog, and the events handed on to it.
#include "hosted_test_support.h"

#include <gwd/dialog.h>

#include <functional>

namespace HV::GWD::test {
namespace {

// A dialog that runs `whileOpen` once its child window exists and then ends itself as Escape
// would.
class ScriptedDialog : public Dialog {
public:
    // The base handler runs first. Once the window exists, the test body runs and a cancel command
    // is posted; it is processed by the modal loop after this handler returns, which ends the
    // dialog.
    bool handleEvent(std::uint32_t code, void* data, std::uintptr_t extra) override {
        const bool handled = Dialog::handleEvent(code, data, extra);
        if (code == UIA::Event::kWindowCreated) {
            if (whileOpen) whileOpen();
            PostMessageW(getWindowHandle(), WM_COMMAND, IDCANCEL, 0);
        }
        return handled;
    }
    std::function<void()> whileOpen;
};

// Returns the size the window reports through getSize with the flag set to true.
SIZE clientSizeOf(const UIA::WindowBase& window) {
    SIZE size{};
    window.getSize(size, true);
    return size;
}

// Each zero dimension of the root falls back on its own: 0 x 0 becomes 400 x 100, and 0 x 50
// becomes 400 x 50.
TEST_F(HostedWindows, ADialogTakesItsSizeFromTheRootAndHostsTheTreeInAChildWindow) {
    struct Case {
        WidgetSize root;
        SIZE expected;
    };
    const Case cases[] = {
        {{0, 0}, {400, 100}},
        {{300, 200}, {300, 200}},
        {{0, 50}, {400, 50}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.root.width) + "x" + std::to_string(c.root.height));
        ScriptedDialog dialog;
        auto widget = makeWidget("root");
        dialog.setRootWidget(widget, u"root");
        widget->setSize(c.root);
        bool opened = false;
        dialog.whileOpen = [&] {
            opened = true;
            const SIZE client = clientSizeOf(dialog);
            EXPECT_EQ(client.cx, c.expected.cx);
            EXPECT_EQ(client.cy, c.expected.cy);
            // While open, the tree lives in a child window of the dialog that holds the focus and
            // has an idle timer.
            ASSERT_NE(dialog.window.getWindowHandle(), nullptr);
            EXPECT_EQ(GetParent(dialog.window.getWindowHandle()), dialog.getWindowHandle());
            EXPECT_EQ(GetFocus(), dialog.window.getWindowHandle());
            EXPECT_EQ(widget->size(), (WidgetSize{int(client.cx), int(client.cy)}));
            EXPECT_NE(dialog.window.idleTimer(), nullptr);
        };
        // create returns only after the modal run ends, so the checks inside whileOpen have
        // already run by then.
        EXPECT_TRUE(dialog.create(UIA::WindowDescriptor{}));
        EXPECT_TRUE(opened);
        // The idle timer exists only while the dialog is open.
        EXPECT_EQ(dialog.window.idleTimer(), nullptr) << "no ticks after the dialog is gone";
    }
}

TEST_F(HostedWindows, TheChildFollowsTheDialogAndGetsItsCancelMode) {
    ScriptedDialog dialog;
    auto widget = makeWidget("root");
    dialog.setRootWidget(widget, u"root");
    dialog.whileOpen = [&] {
        // Resizing the dialog resizes the child window and the root widget to the same 250 x 120.
        dialog.UIA::WindowBase::setSize(SIZE{250, 120}, true);
        const SIZE child = clientSizeOf(dialog.window);
        EXPECT_EQ(child.cx, 250);
        EXPECT_EQ(child.cy, 120);
        EXPECT_EQ(widget->size(), (WidgetSize{250, 120}));

        dialog.window.setHoverWidget(widget.get());
        // A capture-cancelled event sent to the dialog clears the hover widget of the child
        // window's tree.
        dialog.processEvent(UIA::Event::kCaptureCancelled, nullptr, 0);
        EXPECT_EQ(dialog.window.hoverWidget(), nullptr) << "the dialog's cancel mode reaches the tree";
    };
    EXPECT_TRUE(dialog.create(UIA::WindowDescriptor{}));
}

TEST_F(HostedWindows, RefreshRepaintsTheWholeTreeOnTheNextTick) {
    ScriptedDialog dialog;
    EventLog log;
    auto widget = makeWidget("root", &log);
    dialog.setRootWidget(widget, u"root");
    dialog.whileOpen = [&] {
        log.clear();
        // refresh only marks the tree; the paint happens when the idle timers run.
        dialog.refresh();
        EXPECT_TRUE(log.empty()) << "painting waits for the tick";
        app->runIdleTimers();
        EXPECT_EQ(std::count(log.begin(), log.end(), "root:paint1"), 1) << "the next tick repaints all";
    };
    EXPECT_TRUE(dialog.create(UIA::WindowDescriptor{}));
}

}  // namespace
}  // namespace HV::GWD::test
