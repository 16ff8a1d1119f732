// When a press becomes a drag: the threshold and the delay as a pure function of the press and
// the clock, the press that arms it, and what disarms it; and the internal kind identifiers.
#include <uia/drop_source.h>
#include <uia/events.h>

#include <gtest/gtest.h>

#include <cstdint>

namespace {

using HV::UIA::DropSource;
using HV::UIA::MouseEventData;
namespace Event = HV::UIA::Event;

// The table drives moveAnswer with a press at (10,20) and the pointer at (10+dx,20+dy). A drag
// starts only when dx²+dy² exceeds 7 and the elapsed time has reached the delay. For example,
// (2,1) gives 4+1=5 and stays pending even 5000 ms later, while (2,2) gives 8 and starts. With a
// delay of 300, an elapsed time of 299 stays pending and 300 starts.
TEST(DropSource, MoveAnswerNeedsASquaredDistanceAbove7AndTheDelayPassed) {
    struct Case {
        int dx, dy;
        std::uint32_t delay, elapsed;
        DropSource::Answer expected;
    };
    // For the last row, 46341² is 2,147,488,281, which alone is already above INT32_MAX
    // (2,147,483,647), so the expected kStartDrag requires the sum to be computed without 32-bit
    // signed overflow.
    const Case cases[] = {
        {2, 2, 0, 0, DropSource::kStartDrag},    // 8
        {2, 1, 0, 0, DropSource::kPending},      // 5
        {0, 3, 0, 0, DropSource::kStartDrag},    // 9
        {-2, -2, 0, 0, DropSource::kStartDrag},  // either direction
        {1, -2, 0, 5000, DropSource::kPending},  // 5, however late
        {0, 0, 0, 0, DropSource::kPending},           {100, 0, 300, 0, DropSource::kPending},  // far but fast
        {100, 0, 300, 299, DropSource::kPending},     {100, 0, 300, 300, DropSource::kStartDrag},
        {46341, 46341, 0, 0, DropSource::kStartDrag},  // the squares overflow 32 bits
    };
    for (const Case& c : cases) {
        // The same answers are expected for both presses, so the elapsed time must come out as now
        // minus press modulo 2³². With press 0xFFFFFF00 and elapsed 300, now wraps to 44, and 44 −
        // 0xFFFFFF00 is still 300.
        for (std::uint32_t press : {1000u, 0xFFFFFF00u}) {  // also across the wrap of the clock
            // The arguments are the press point, press time, delay, current point and current
            // time, in that order.
            EXPECT_EQ(DropSource::moveAnswer(10, 20, press, c.delay, 10 + c.dx, 20 + c.dy, press + c.elapsed),
                      c.expected)
                << c.dx << "," << c.dy << " delay " << c.delay << " after " << c.elapsed << " from " << press;
        }
    }
}

// The test source counts how often it is asked whether a press may arm a drag, and answers with
// the field accept.
class TestSource : public DropSource {
public:
    bool accept = true;
    int asked = 0;
    bool acceptDragStart(const MouseEventData& press, const MouseEventData& event) override {
        ++asked;
        // Asking with the same object as both press and event shows that the arming press itself
        // is what handleMouseEvent passes as both arguments.
        EXPECT_EQ(&press, &event);
        return accept;
    }
};

// Button and action default to 0, which none of these tests treats as a press.
MouseEventData mouse(int x, int y, int button = 0, int action = 0) {
    MouseEventData e;
    e.x = x;
    e.y = y;
    e.button = button;
    e.action = action;
    return e;
}

// A move before any press is not interesting. The left press (button 1, action 1) arms the source.
// (12,11) is 4+1=5 from the press, so it stays pending; (12,12) is 8, so the drag starts. The next
// drag returns kNotInterested, which shows that starting disarms the source.
TEST(DropSource, OnlyAnAcceptedLeftPressArmsItAndALeaveOrAStartDisarmsIt) {
    TestSource source;
    EXPECT_EQ(source.handleMouseEvent(Event::kMouseMove, mouse(50, 50)), DropSource::kNotInterested);
    ASSERT_EQ(source.handleMouseEvent(Event::kMouseButton, mouse(10, 10, 1, 1)), DropSource::kPending);
    EXPECT_EQ(source.handleMouseEvent(Event::kMouseDrag, mouse(12, 11)), DropSource::kPending);
    EXPECT_EQ(source.handleMouseEvent(Event::kMouseDrag, mouse(12, 12)), DropSource::kStartDrag);
    EXPECT_EQ(source.handleMouseEvent(Event::kMouseDrag, mouse(40, 40)), DropSource::kNotInterested);

    ASSERT_EQ(source.handleMouseEvent(Event::kMouseButton, mouse(10, 10, 1, 1)), DropSource::kPending);
    // A leave after an arming press disarms it, so a move that would otherwise be far enough is
    // ignored.
    EXPECT_EQ(source.handleMouseEvent(Event::kMouseLeave, mouse(0, 0)), DropSource::kNotInterested);
    EXPECT_EQ(source.handleMouseEvent(Event::kMouseMove, mouse(40, 40)), DropSource::kNotInterested);

    struct Press {
        int button, action;
        bool enabled, accept;
    };
    // The refused presses are the wrong button, two other actions, a disabled source and
    // acceptDragStart returning false.
    const Press refused[] = {
        {2, 1, true, true}, {1, 2, true, true}, {1, 3, true, true}, {1, 1, false, true}, {1, 1, true, false}};
    for (const Press& p : refused) {
        // Each case first arms the source, so the expectations below also show that a refused
        // press drops the earlier arm.
        source.handleMouseEvent(Event::kMouseButton, mouse(10, 10, 1, 1));
        source.enabled = p.enabled;
        source.accept = p.accept;
        EXPECT_EQ(source.handleMouseEvent(Event::kMouseButton, mouse(10, 10, p.button, p.action)),
                  DropSource::kNotInterested);
        // The earlier press is forgotten too.
        EXPECT_EQ(source.handleMouseEvent(Event::kMouseMove, mouse(40, 40)), DropSource::kNotInterested);
        // These are reset so the next case's arming press is accepted.
        source.enabled = true;
        source.accept = true;
    }
}

TEST(DropSource, DelayKeepsAFastMovePending) {
    TestSource source;
    // The delay is one hour in milliseconds (3,600,000). The move to (100,100) is far past the
    // threshold but arrives long before the delay ends.
    source.setDragDelay(60 * 60 * 1000);
    ASSERT_EQ(source.handleMouseEvent(Event::kMouseButton, mouse(0, 0, 1, 1)), DropSource::kPending);
    EXPECT_EQ(source.handleMouseEvent(Event::kMouseDrag, mouse(100, 100)), DropSource::kPending);
}

// Each name keeps its id, and each new name gets the next number.
TEST(InternalFormatIds, SameNameSameIdAndNewNamesCountUp) {
    const std::uint32_t first = HV::UIA::getInternalFormatId("drop-source-test.kind.a");
    // Nothing else in this program names a kind: this is the first one handed out.
    EXPECT_EQ(first, 0x3F3F3F40u);
    EXPECT_EQ(HV::UIA::getInternalFormatId("drop-source-test.kind.a"), first);
    // A second name gets first+1, and asking for the first name again afterwards still returns
    // first, not a new id.
    EXPECT_EQ(HV::UIA::getInternalFormatId("drop-source-test.kind.b"), first + 1);
    EXPECT_EQ(HV::UIA::getInternalFormatId("drop-source-test.kind.a"), first);
}

}  // namespace
