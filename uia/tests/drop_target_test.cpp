// The drop target of a window created to accept drops, driven through the COM calls OLE makes:
// drags over two widgets in turn, a drop, a refused drag, payloads of the internal format from
// this window, another one, a forger and a short block, the drag-image service around painting
// and without it, and a window destroyed by its own drag handler.
#include "fake_data_object.h"
#include "started_layer_fixture.h"
#include "test_window.h"

#include <uia/clip_board_format.h>
#include <uia/drag_drop_event_data.h>
#include <uia/drop_target_impl_win32.h>
#include <uia/events.h>
#include <uia/window_impl_win32.h>

#include <win32/internal/com_classes.h>
#include <win32/internal/drop_targets.h>
#include <win32/ole2.h>
#include <win32/shobjidl.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace HV::UIA;
using HV::UIA::test::FakeDataObject;

// The drag-image service, when the test lets it be created: it logs what it is asked.
bool gHelperAvailable = true;
// Every call made on the fake helper is appended here in order. SetUp clears it, and tests compare
// it whole.
std::vector<std::string> gHelperLog;

// A COM object with its own reference count; create is registered as the factory for
// CLSID_DragDropHelper in SetUp.
class FakeDragImageHelper final : public IDropTargetHelper {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        // Only IUnknown and IDropTargetHelper are answered; any other interface gets a null out
        // pointer and E_NOINTERFACE.
        if (riid == IID_IUnknown || riid == IID_IDropTargetHelper) {
            *object = static_cast<IDropTargetHelper*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --references_;
        if (left == 0) delete this;
        return left;
    }
    // The point and effect are logged so the tests can check the screen point and allowed effects
    // the target forwarded, as in "enter X,Y 3".
    HRESULT STDMETHODCALLTYPE DragEnter(HWND, IDataObject*, POINT* pt, DWORD effect) override {
        return log("enter " + std::to_string(pt->x) + "," + std::to_string(pt->y) + " " +
                   std::to_string(effect));
    }
    HRESULT STDMETHODCALLTYPE DragLeave() override { return log("leave"); }
    HRESULT STDMETHODCALLTYPE DragOver(POINT*, DWORD) override { return log("over"); }
    HRESULT STDMETHODCALLTYPE Drop(IDataObject*, POINT*, DWORD) override { return log("drop"); }
    HRESULT STDMETHODCALLTYPE Show(BOOL show) override { return log(show ? "show" : "hide"); }

    // When gHelperAvailable is false, creation fails as an unregistered class. Otherwise the count
    // starts at 1, a successful QueryInterface raises it to 2, and Release brings it back to 1 so
    // the caller holds the only reference. On failure the count reaches 0 and the object is
    // deleted.
    static HRESULT create(IUnknown*, REFIID riid, void** object) {
        if (!gHelperAvailable) return REGDB_E_CLASSNOTREG;
        auto* helper = new FakeDragImageHelper;
        const HRESULT hr = helper->QueryInterface(riid, object);
        helper->Release();
        return hr;
    }

private:
    static HRESULT log(std::string what) {
        gHelperLog.push_back(std::move(what));
        return S_OK;
    }
    // It starts at one for the reference held by create.
    ULONG references_ = 1;
};

// An object under the pointer that records the events it gets.
class Widget : public EventTarget {
public:
    std::vector<std::uint32_t> events;
    // This is copied from the DragDropEventData of the kDrop event, so a test can check the effect
    // the drop was made with.
    std::uint32_t droppedEffect = 0;
    // Every event counts as handled.
    bool handleEvent(std::uint32_t code, void* data, std::uintptr_t) override {
        events.push_back(code);
        if (code == Event::kDrop) droppedEffect = static_cast<DragDropEventData*>(data)->effect;
        return true;
    }
};

// Every enter, over and drop offers these allowed effects, which add up to 3; that is the 3 seen
// in the helper log.
constexpr DWORD kCopyOrMove = DROPEFFECT_COPY | DROPEFFECT_MOVE;

class DropTarget : public HV::UIA::test::StartedUiLayer {
protected:
    // The factory registration is a function-local static, so it runs once per process even though
    // SetUp runs for every test; the comma expression only yields a value to initialise it with.
    void SetUp() override {
        static const bool registered =
            (hv::win32::registerBuiltinClass(CLSID_DragDropHelper, FakeDragImageHelper::create), true);
        (void)registered;
        gHelperLog.clear();
        StartedUiLayer::SetUp();
        // Each drag-over's data is recorded as it arrived, before this handler changes it.
        // Returning false refuses the drag.
        window.onEvent = [this](std::uint32_t code, void* data) {
            if (code != Event::kDragOver) return false;
            auto* record = static_cast<DragDropEventData*>(data);
            overs.push_back(*record);
            if (!accept) return false;
            // Two widgets side by side; the effect carries the scroll bit, which is not kept.
            record->target = record->x < 100 ? &left : &right;
            record->effect = DROPEFFECT_COPY | DROPEFFECT_SCROLL;
            return true;
        };
        createWindow();
    }
    // TearDown drops the test's reference, destroys the window if a test has not already done so,
    // and restores gHelperAvailable so a test that disabled the service does not affect the next
    // one.
    void TearDown() override {
        if (target) target->Release();
        if (window.getWindowHandle()) window.destroy();
        StartedUiLayer::TearDown();
        gHelperAvailable = true;
    }
    void createWindow() {
        // The window's client area is 300x200 at (100,100), and kAcceptsDrops is what makes it get
        // a drop target; plain windows get none, as tested below.
        window.create(HV::UIA::test::descriptor(
            WindowDescriptor::kSizeGiven | WindowDescriptor::kPositionGiven | WindowDescriptor::kClientSize,
            {100, 100, 300, 200}, WindowDescriptor::kAcceptsDrops));
        ASSERT_NE(window.getWindowHandle(), nullptr);
        // This is the IDropTarget registered for the HWND. The fixture releases it in TearDown, or
        // earlier when it re-creates the window.
        target = hv::win32::dropTargetOf(window.getWindowHandle());
        ASSERT_NE(target, nullptr) << "registered with OLE";
    }
    // A screen point at a client point of the window.
    POINTL at(int x, int y) const {
        // OLE passes screen coordinates. Converting from client coordinates here lets the tests
        // check that overs[0] reports the client point again, such as (10,20).
        POINT point{x, y};
        ClientToScreen(window.getWindowHandle(), &point);
        return POINTL{point.x, point.y};
    }
    DWORD enter(FakeDataObject& data, int x, int y, DWORD keys = 0) {
        // The same value serves as the allowed effects going in and the chosen effect coming out,
        // which is what enter returns.
        DWORD effect = kCopyOrMove;
        EXPECT_EQ(target->DragEnter(&data, keys, at(x, y), &effect), S_OK);
        return effect;
    }
    DWORD over(int x, int y) {
        DWORD effect = kCopyOrMove;
        EXPECT_EQ(target->DragOver(0, at(x, y), &effect), S_OK);
        return effect;
    }
    DWORD drop(FakeDataObject& data, int x, int y) {
        DWORD effect = kCopyOrMove;
        EXPECT_EQ(target->Drop(&data, 0, at(x, y), &effect), S_OK);
        return effect;
    }
    // Data in the internal format naming a source window, cut to `size` bytes.
    static void makeInternal(FakeDataObject& data, std::uintptr_t sourceWindow, std::size_t size = 16) {
        InternalClipBoardFormat payload;
        payload.setSourceWindow(reinterpret_cast<const WindowBase*>(sourceWindow));
        // The offered format is set to the payload's id so QueryGetData matches the format the
        // target asks for.
        data.offered = payload.id();
        data.bytes.resize(16);
        payload.write(data.bytes.data());
        data.bytes.resize(size);
    }

    HV::UIA::test::TestWindow window;
    IDropTarget* target = nullptr;
    bool accept = true;
    Widget left, right;
    // These are copies, so they keep the data as the handler first saw it.
    std::vector<DragDropEventData> overs;
};

TEST_F(DropTarget, DragOverTwoWidgetsAndDropOnTheSecond) {
    FakeDataObject files;
    files.offered = 15;  // a format the layer does not read itself
    // MK_SHIFT and MK_CONTROL become Modifier::kShift and kCtrl, and the effect the handler set
    // comes back as the result of DragEnter.
    EXPECT_EQ(enter(files, 10, 20, MK_SHIFT | MK_CONTROL),
              static_cast<DWORD>(DROPEFFECT_COPY | DROPEFFECT_SCROLL));
    ASSERT_EQ(overs.size(), 1u);
    EXPECT_EQ(overs[0].x, 10);
    EXPECT_EQ(overs[0].y, 20);
    EXPECT_EQ(overs[0].modifiers, Modifier::kShift | Modifier::kCtrl);
    EXPECT_EQ(overs[0].allowedEffects, kCopyOrMove);
    // The recorded copy shows that the handler sees effect 0 and no target before it chooses them.
    EXPECT_EQ(overs[0].effect, 0u);
    EXPECT_EQ(overs[0].target, nullptr);
    // The target holds its own reference to the data object while the drag is on, and gives it up
    // at the drop.
    EXPECT_EQ(files.references, 2u) << "held for the drag";
    EXPECT_EQ(DETAIL::DropTargetImplWin32::currentDragTarget(), &left);

    over(50, 20);  // still the first widget: it is told nothing
    EXPECT_EQ(left.events, std::vector<std::uint32_t>{});
    // Moving to x 150 switches to right, so left gets kDragLeave. overs now holds the enter plus
    // two overs.
    over(150, 20);
    EXPECT_EQ(overs.size(), 3u);
    EXPECT_EQ(left.events, std::vector<std::uint32_t>{Event::kDragLeave});
    EXPECT_EQ(DETAIL::DropTargetImplWin32::currentDragTarget(), &right);

    // The drop reports the effect accepted last without its scroll bit. right gets kDrop and then
    // kDragLeave, and the current drag target is cleared.
    EXPECT_EQ(drop(files, 150, 20), static_cast<DWORD>(DROPEFFECT_COPY)) << "the effect accepted last";
    EXPECT_EQ(right.events, (std::vector<std::uint32_t>{Event::kDrop, Event::kDragLeave}));
    EXPECT_EQ(right.droppedEffect, static_cast<std::uint32_t>(DROPEFFECT_COPY));
    EXPECT_EQ(DETAIL::DropTargetImplWin32::currentDragTarget(), nullptr);
    EXPECT_EQ(files.references, 1u);
    // The helper log shows the screen point and allowed effects on enter, each over, then the
    // drop, with no leave.
    EXPECT_EQ(gHelperLog, (std::vector<std::string>{"enter " + std::to_string(at(10, 20).x) + "," +
                                                        std::to_string(at(10, 20).y) + " 3",
                                                    "over", "over", "drop"}));
}

TEST_F(DropTarget, RefusedDragDropsNothingAndLeavingTellsTheTarget) {
    FakeDataObject files;
    accept = false;
    // With the handler refusing, both enter and drop return DROPEFFECT_NONE and no widget hears
    // anything.
    EXPECT_EQ(enter(files, 10, 20), DWORD{DROPEFFECT_NONE});
    EXPECT_EQ(drop(files, 10, 20), DWORD{DROPEFFECT_NONE});
    EXPECT_EQ(left.events, std::vector<std::uint32_t>{});

    // Accepted, then refused: the widget that had it is told the drag left it.
    accept = true;
    enter(files, 10, 20);
    accept = false;
    // left had the drag until this refusal, so it is told the drag left it.
    EXPECT_EQ(over(10, 20), DWORD{DROPEFFECT_NONE});
    EXPECT_EQ(left.events, std::vector<std::uint32_t>{Event::kDragLeave});
    EXPECT_EQ(drop(files, 10, 20), DWORD{DROPEFFECT_NONE});
    EXPECT_EQ(left.events, std::vector<std::uint32_t>{Event::kDragLeave}) << "no drop after a refusal";

    accept = true;
    enter(files, 150, 20);
    // Leaving while right is current sends it kDragLeave, and the data object's count drops back
    // to 1.
    EXPECT_EQ(target->DragLeave(), S_OK);
    EXPECT_EQ(right.events, std::vector<std::uint32_t>{Event::kDragLeave});
    EXPECT_EQ(files.references, 1u);
}

TEST_F(DropTarget, InternalPayloadsOnlyFromThisWindow) {
    HV::UIA::test::TestWindow other;
    // This window has no kAcceptsDrops; it only supplies the address of another WindowBase.
    other.create(HV::UIA::test::descriptor(WindowDescriptor::kSizeGiven, {0, 0, 50, 50}));
    struct Case {
        const char* what;
        std::uintptr_t source;
        std::size_t size;
        bool accepted;
    } const cases[] = {
        {"this window", reinterpret_cast<std::uintptr_t>(&window), 16, true},
        {"another window of the program", reinterpret_cast<std::uintptr_t>(&other), 16, false},
        {"a pointer that names no window", 0x12345678, 16, false},
        {"no window", 0, 16, false},
        {"a payload cut short", reinterpret_cast<std::uintptr_t>(&window), 8, false},
    };
    for (const Case& c : cases) {
        FakeDataObject data;
        makeInternal(data, c.source, c.size);
        overs.clear();
        const DWORD effect = enter(data, 10, 20);
        EXPECT_EQ(effect,
                  c.accepted ? static_cast<DWORD>(DROPEFFECT_COPY | DROPEFFECT_SCROLL) : DROPEFFECT_NONE)
            << c.what;
        // Refused payloads never reach the handler, so the source window and the block size are
        // checked before kDragOver is sent.
        EXPECT_EQ(overs.size(), c.accepted ? 1u : 0u) << c.what;
        // Leaving ends each drag so the next case enters fresh. A count of 1 afterwards shows the
        // data object is released even when it was refused.
        target->DragLeave();
        EXPECT_EQ(data.references, 1u) << c.what;
    }
    other.destroy();
}

TEST_F(DropTarget, DragImageIsHiddenWhilePaintingAndSkippedWithoutTheService) {
    window.setVisible(true);
    HV::UIA::test::pumpMessages();
    gHelperLog.clear();
    window.invalidate();
    HV::UIA::test::pumpMessages();
    // Painting makes the target hide the drag image and show it again after.
    EXPECT_EQ(gHelperLog, (std::vector<std::string>{"hide", "show"}));
    auto* impl = static_cast<DETAIL::WindowImplWin32*>(window.implementation());
    EXPECT_TRUE(impl->dropTarget()->hasDragImageService());

    // A window whose drag-image service could not be created takes drags all the same.
    target->Release();
    target = nullptr;
    window.destroy();
    gHelperAvailable = false;
    gHelperLog.clear();
    createWindow();
    window.setVisible(true);
    window.invalidate();
    HV::UIA::test::pumpMessages();
    FakeDataObject files;
    EXPECT_EQ(enter(files, 10, 20), static_cast<DWORD>(DROPEFFECT_COPY | DROPEFFECT_SCROLL));
    EXPECT_EQ(drop(files, 10, 20), static_cast<DWORD>(DROPEFFECT_COPY));
    EXPECT_EQ(left.events, (std::vector<std::uint32_t>{Event::kDrop, Event::kDragLeave}));
    // Without the service, drags still work and nothing reaches the helper.
    EXPECT_EQ(gHelperLog, std::vector<std::string>{});

    // Only windows created to accept drops get a target.
    HV::UIA::test::TestWindow plain;
    plain.create(HV::UIA::test::descriptor(WindowDescriptor::kSizeGiven, {0, 0, 50, 50}));
    EXPECT_EQ(static_cast<DETAIL::WindowImplWin32*>(plain.implementation())->dropTarget(), nullptr);
    EXPECT_EQ(hv::win32::dropTargetOf(plain.getWindowHandle()), nullptr);
    plain.destroy();
}

TEST_F(DropTarget, ComIdentityAndRevocationWithTheWindow) {
    void* object = nullptr;
    EXPECT_EQ(target->QueryInterface(IID_IDropTarget, &object), S_OK);
    // Asking for IID_IDropTarget returns the same pointer; the extra reference is released right
    // after.
    EXPECT_EQ(object, target);
    static_cast<IUnknown*>(object)->Release();
    EXPECT_EQ(target->QueryInterface(IID_IUnknown, &object), S_OK);
    static_cast<IUnknown*>(object)->Release();
    // The drop target does not expose the helper's interface, and it nulls the out pointer.
    EXPECT_EQ(target->QueryInterface(IID_IDropTargetHelper, &object), E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);

    // The window destroyed by its own drag handler: the drag goes on safely without it, and the
    // target we still hold goes with our last reference.
    FakeDataObject files;
    // This handler destroys the window during the first drag-over, after naming left as the
    // target.
    window.onEvent = [this](std::uint32_t code, void* data) {
        if (code != Event::kDragOver) return false;
        static_cast<DragDropEventData*>(data)->target = &left;
        window.destroy();
        return true;
    };
    // The handle is kept before the drag so it can be looked up after the window is gone.
    const HWND hwnd = window.getWindowHandle();
    enter(files, 10, 20);
    EXPECT_EQ(window.getWindowHandle(), nullptr);
    EXPECT_EQ(hv::win32::dropTargetOf(hwnd), nullptr) << "revoked with the window";
    EXPECT_EQ(DETAIL::DropTargetImplWin32::currentDragTarget(), nullptr);
    EXPECT_EQ(over(10, 20), DWORD{DROPEFFECT_NONE});
    EXPECT_EQ(drop(files, 10, 20), DWORD{DROPEFFECT_NONE});
    EXPECT_EQ(files.references, 1u);
    // Only the enter reached the helper; the later over and drop found no window and no service.
    EXPECT_EQ(gHelperLog.size(), 1u) << "the service went with the window, after the drag entered";
}

}  // namespace
