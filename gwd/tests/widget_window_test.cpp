// Window<T> over a stand-in window kind whose answers the test decides: the base is asked first
// and what reaches the pane.
#include "gwd_test_support.h"

#include <gwd/window.h>

#include <uia/window_base.h>

namespace HV::GWD::test {
namespace {

struct ClientSize {
    int width = 0;
    int height = 0;
};

// The operations Window<T> asks of its window kind, recorded.
class StandInWindow : public UIA::WindowBase {
public:
    // Records each code before answering with baseAnswer, so the test can count how often
    // Window<T> consulted the base and choose what the base says.
    bool handleEvent(std::uint32_t code, void*, std::uintptr_t) override {
        baseCodes.push_back(code);
        return baseAnswer;
    }
    // Only the client size is modelled; asking for the outer size yields 0 by 0.
    void getSize(SIZE& out, bool client) const {
        out.cx = client ? clientSize.width : 0;
        out.cy = client ? clientSize.height : 0;
    }
    void invalidate() { ++wholeInvalidations; }
    // Each call adds its region to the running union, so invalidated collects every rect passed
    // since construction.
    void invalidateRects(const GP::Region& region) { invalidated.combine(invalidated, region); }
    bool isVisible() const { return visible; }
    bool isLayered() const { return layered; }
    bool isTransparent() const { return false; }
    // The count is positive after each increment, so every present reports success.
    bool presentLayered(const UIA::Picture&) { return ++presented > 0; }

    std::vector<std::uint32_t> baseCodes;
    bool baseAnswer = false;
    ClientSize clientSize;
    int wholeInvalidations = 0;
    GP::Region invalidated;
    bool visible = true;
    bool layered = false;
    int presented = 0;
};

TEST(WidgetWindow, OtherEventsReachThePaneAndTheBase) {
    Window<StandInWindow> window;
    auto root = makeWidget("root");
    window.setRootWidget(root, u"root");
    window.clientSize = {40, 30};
    window.handleEvent(UIA::Event::kWindowCreated, nullptr, 0);
    UIA::MouseEventData press;
    press.x = 3;
    press.y = 3;
    press.button = 1;
    press.action = 1;
    // The base still answers false here, so this true result comes from the widget side.
    EXPECT_TRUE(window.handleEvent(UIA::Event::kMouseButton, &press, 0));
    EXPECT_EQ(root->mouse, (std::vector<std::uint32_t>{100002}));
    window.baseAnswer = true;
    // With baseAnswer true the event is reported handled; set back to false, the next two events
    // report false.
    EXPECT_TRUE(window.handleEvent(UIA::Event::kSizeLimits, nullptr, 0));
    window.baseAnswer = false;
    EXPECT_FALSE(window.handleEvent(UIA::Event::kZoomSize, nullptr, 0));
    EXPECT_FALSE(window.handleEvent(UIA::Event::kCommand, nullptr, 0));
    // Five events were sent (created, mouse, size limits, zoom size, command), one base call each.
    EXPECT_EQ(window.baseCodes.size(), 5u) << "the base is asked first, every time";
    EXPECT_EQ(window.window(), static_cast<UIA::WindowBase*>(&window));
}

}  // namespace
}  // namespace HV::GWD::test
