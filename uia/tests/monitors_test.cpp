// The monitor table over layouts of the null display: its arrangement and order, which monitor
// holds a point (right and bottom edges exclusive), which is nearest, its life with the
// application, and the primary-screen record that stands in when no monitor is reported.
#include "uia_test_support.h"

#include <uia/monitors.h>

#include <win32/internal/null_display.h>

#include <gtest/gtest.h>

#include "primary_screen.h"

namespace {

using HV::UIA::MonitorInfo;
using hv::win32::DisplayMonitor;
namespace nulldisplay = hv::win32::nulldisplay;

// RECT has no equality operator, so the four edges are compared one by one.
bool sameRect(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// Formats a RECT as "(left,top,right,bottom)" for failure messages.
std::string text(const RECT& r) {
    return "(" + std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
           std::to_string(r.bottom) + ")";
}

// A monitor whose work area loses 40 pixels at the bottom: {0,0,1920,1080} gets the work area
// {0,0,1920,1040}.
DisplayMonitor withTaskbar(RECT r) {
    return DisplayMonitor{r, RECT{r.left, r.top, r.right, r.bottom - 40}};
}

// Each test starts and ends with no monitors and no table. The table is released before the
// display is reset in both SetUp and TearDown, so no table built from an earlier layout survives.
class Monitors : public ::testing::Test {
protected:
    void SetUp() override {
        nulldisplay::resetForTests();
        HV::UIA::releaseMonitorTable();
    }
    void TearDown() override {
        HV::UIA::releaseMonitorTable();
        nulldisplay::resetForTests();
    }
};

// Runs each layout through the table and the two lookups. In the stacked layout, the upper monitor
// spans x 200 to 2120, which holds the lower one's midpoint x 960. The two are therefore ordered
// by top, upper first. In the three-monitor layout, the order is by left edge: -1280, 0, 1920.
TEST_F(Monitors, LayoutsSortAlongTheirAxisAndAnswerPointsByTheirRules) {
    struct Probe {
        POINT point;
        int at;       // index into the sorted layout of findMonitorAt's answer, -1 for none
        int nearest;  // index of findNearestMonitor's answer
    };
    struct Layout {
        const char* name;
        std::vector<DisplayMonitor> enumerated;
        bool stacked;
        std::vector<int> sorted;  // enumeration index of each table record
        std::vector<Probe> probes;
    };
    const DisplayMonitor left = withTaskbar({0, 0, 1920, 1080});
    const DisplayMonitor right = withTaskbar({1920, 0, 3840, 1080});
    const Layout layouts[] = {
        {"side by side",
         {left, right},
         false,
         {0, 1},
         {{{1919, 500}, 0, 0},
          {{1920, 500}, 1, 1},   // the right edge belongs to the next monitor
          {{3840, 500}, -1, 1},  // beyond the last right edge: none holds it; nearest includes edges
          {{-100, 500}, -1, 0},  // left of every monitor
          {{4000, 500}, -1, 1},  // right of every monitor
          {{500, 1080}, -1, 0},  // below the first monitor: along x it lies on the first
          {{2500, -300}, -1, 1}}},
        {"side by side, listed right first",
         {right, left},
         false,
         {1, 0},
         {{{1920, 0}, 1, 1}, {{0, 0}, 0, 0}}},
        {"stacked: the second monitor's range holds the first one's midpoint",
         {withTaskbar({0, 0, 1920, 1080}), withTaskbar({200, -1080, 2120, 0})},
         true,
         {1, 0},
         {{{500, -1}, 0, 0},
          {{500, 0}, 1, 1},
          {{5000, -500}, -1, 0},  // off to the side: along y it lies on the upper monitor
          {{100, -5000}, -1, 0},
          {{100, 5000}, -1, 1}}},
        {"a gap between two monitors",
         {withTaskbar({0, 0, 1000, 800}), withTaskbar({1200, 0, 2200, 800})},
         false,
         {0, 1},
         {{{1100, 400}, -1, 0},  // in the gap: the first record, as the rule has it
          {{2199, 400}, 1, 1},
          {{2300, 400}, -1, 1}}},
        {"three listed out of order",
         {withTaskbar({1920, 0, 3840, 1200}), withTaskbar({0, 0, 1920, 1080}),
          withTaskbar({-1280, 100, 0, 1124})},
         false,
         {2, 1, 0},
         {{{-1, 100}, 0, 0}, {{0, 99}, 1, 1}, {{-1, 99}, -1, 0}, {{-2000, 0}, -1, 0}}},
        {"an empty monitor holds nothing",
         {withTaskbar({0, 0, 1920, 1080}), DisplayMonitor{{1920, 0, 1920, 1080}, {1920, 0, 1920, 1040}}},
         false,
         {0, 1},
         {{{1920, 10}, -1, 0}}},
    };
    for (const Layout& layout : layouts) {
        SCOPED_TRACE(layout.name);
        nulldisplay::setMonitors(layout.enumerated);
        // Builds from whatever the null display reports at this moment.
        HV::UIA::buildMonitorTable();
        EXPECT_EQ(HV::UIA::DETAIL::monitorsStackedVertically(), layout.stacked);
        const auto& table = HV::UIA::DETAIL::monitorTable();
        ASSERT_EQ(table.size(), layout.sorted.size());
        std::vector<DisplayMonitor> sorted;
        for (std::size_t i = 0; i < table.size(); ++i) {
            // Rebuilds the expected order from enumeration indices so that probe indices refer to
            // sorted positions.
            sorted.push_back(layout.enumerated[static_cast<std::size_t>(layout.sorted[i])]);
            EXPECT_TRUE(sameRect(table[i].monitor, sorted[i].rect)) << i << ": " << text(table[i].monitor);
            EXPECT_TRUE(sameRect(table[i].workArea, sorted[i].work)) << i << ": " << text(table[i].workArea);
            EXPECT_TRUE(table[i].valid);
        }
        for (const Probe& probe : layout.probes) {
            SCOPED_TRACE(testing::Message() << "(" << probe.point.x << ", " << probe.point.y << ")");
            const MonitorInfo at = HV::UIA::findMonitorAt(probe.point);
            if (probe.at < 0) {
                EXPECT_FALSE(at.valid);
                // A miss returns an invalid record with all-zero rectangles.
                EXPECT_TRUE(sameRect(at.monitor, RECT{}) && sameRect(at.workArea, RECT{})) << "all zeros";
            } else {
                EXPECT_TRUE(at.valid);
                EXPECT_TRUE(sameRect(at.monitor, sorted[static_cast<std::size_t>(probe.at)].rect))
                    << text(at.monitor);
            }
            const MonitorInfo nearest = HV::UIA::findNearestMonitor(probe.point);
            // Every probe has a nearest monitor, even far outside all of them.
            EXPECT_TRUE(nearest.valid);
            EXPECT_TRUE(sameRect(nearest.monitor, sorted[static_cast<std::size_t>(probe.nearest)].rect))
                << text(nearest.monitor);
            EXPECT_TRUE(sameRect(nearest.workArea, sorted[static_cast<std::size_t>(probe.nearest)].work));
        }
    }
}

// With no monitors set, the table built on demand still holds one record, which is why the lookup
// at (10,10) is valid. A display change alters the table only through an explicit rebuild, and a
// rebuild happens only if a table exists.
TEST_F(Monitors, TheTableIsBuiltOnDemandRebuiltOnlyWhenBuiltAndReleased) {
    EXPECT_FALSE(HV::UIA::isMonitorTableBuilt());
    EXPECT_FALSE(HV::UIA::rebuildMonitorTableIfBuilt()) << "a display change before the table was ever built";
    EXPECT_FALSE(HV::UIA::isMonitorTableBuilt());

    EXPECT_TRUE(HV::UIA::findMonitorAt(POINT{10, 10}).valid) << "a lookup builds an empty table";
    EXPECT_TRUE(HV::UIA::isMonitorTableBuilt());

    // Changing the monitors here leaves the built table untouched.
    nulldisplay::setMonitors({withTaskbar({0, 0, 1280, 1024}), withTaskbar({1280, 0, 2560, 1024})});
    EXPECT_EQ(HV::UIA::DETAIL::monitorTable().size(), 1u) << "the table keeps what it saw until rebuilt";
    EXPECT_TRUE(HV::UIA::rebuildMonitorTableIfBuilt());
    EXPECT_EQ(HV::UIA::DETAIL::monitorTable().size(), 2u);

    HV::UIA::releaseMonitorTable();
    EXPECT_FALSE(HV::UIA::isMonitorTableBuilt());
    EXPECT_TRUE(HV::UIA::DETAIL::monitorTable().empty());
    // After a release, ensureMonitorTable builds afresh from the current two monitors.
    EXPECT_TRUE(HV::UIA::ensureMonitorTable());
    EXPECT_EQ(HV::UIA::DETAIL::monitorTable().size(), 2u);
}

// setApplication builds the table, and deleteApplication releases it.
TEST_F(Monitors, TheApplicationBuildsTheTableAtStartAndDropsItAtExit) {
    HV::UIA::test::TempRoot root;
    HV::UIA::test::TestModule module;
    auto* app = new HV::UIA::test::TestApp;
    ASSERT_TRUE(module.setApplication(app));
    EXPECT_TRUE(HV::UIA::isMonitorTableBuilt());
    module.deleteApplication();
    EXPECT_FALSE(HV::UIA::isMonitorTableBuilt());
}

// Two monitors with different work areas: the result is the work area of the one at x 0, whose
// left 60 pixels are cut off.
TEST_F(Monitors, TheWorkAreaIsThePrimaryMonitors) {
    nulldisplay::setMonitors(
        {DisplayMonitor{{0, 0, 1600, 900}, {60, 0, 1600, 900}}, withTaskbar({1600, 0, 3200, 900})});
    RECT work{};
    HV::UIA::getWorkArea(work);
    EXPECT_TRUE(sameRect(work, RECT{60, 0, 1600, 900})) << text(work);
}

// Without monitors the table holds the primary screen with the work area the taskbar leaves.
TEST_F(Monitors, TheFallbackCutsTheScreenByTheTaskbarWindowElseTakesTheWorkArea) {
    // One monitor whose system work area starts at y 30. With no bar window present, the record
    // keeps that work area.
    nulldisplay::setMonitors({DisplayMonitor{{0, 0, 1920, 1080}, {0, 30, 1920, 1080}}});
    MonitorInfo record = HV::UIA::DETAIL::primaryScreenRecord();
    EXPECT_TRUE(record.valid);
    EXPECT_TRUE(sameRect(record.monitor, RECT{0, 0, 1920, 1080})) << text(record.monitor);
    EXPECT_TRUE(sameRect(record.workArea, RECT{0, 30, 1920, 1080})) << "no bar: the system's work area";

    // Registers the class name so that a test window can act as the taskbar window.
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = u"Shell_TrayWnd";
    ASSERT_NE(RegisterClassW(&wc), 0);
    struct Case {
        const char16_t* title;
        RECT bar;
        RECT work;
    };
    // The bars reach 2 pixels past the screen on three sides. A left bar {-2,-2,62,1082} moves the
    // work area's left edge to 62. A bar with a non-empty title is not taken as the bar, so the
    // system's work area {0,30,1920,1080} stays.
    const Case cases[] = {
        {u"", {-2, -2, 62, 1082}, {62, 0, 1920, 1080}},
        {u"", {1858, -2, 1922, 1082}, {0, 0, 1858, 1080}},
        {u"", {-2, -2, 1922, 42}, {0, 42, 1920, 1080}},
        {u"", {-2, 1038, 1922, 1082}, {0, 0, 1920, 1038}},
        {u"", {100, 100, 300, 140}, {0, 0, 1920, 1080}},  // a bar that spans nothing cuts nothing
        {u"Not the bar", {-2, -2, 62, 1082}, {0, 30, 1920, 1080}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(text(c.bar));
        HWND bar = CreateWindowExW(0, u"Shell_TrayWnd", c.title, WS_POPUP, c.bar.left, c.bar.top,
                                   c.bar.right - c.bar.left, c.bar.bottom - c.bar.top, nullptr, nullptr,
                                   nullptr, nullptr);
        ASSERT_NE(bar, nullptr);
        record = HV::UIA::DETAIL::primaryScreenRecord();
        EXPECT_TRUE(sameRect(record.workArea, c.work)) << text(record.workArea);
        // Each bar is destroyed before the next case, so only one bar window exists at a time.
        DestroyWindow(bar);
    }
    // Unregisters the class so later tests find no bar class.
    UnregisterClassW(u"Shell_TrayWnd", nullptr);
}

// Compares the window rule, which looks for a bar spanning the full height or width at a screen
// edge, with the shell's position rule, which looks at a bar's position. Both are applied to a
// 1920x1080 screen. For a full-height bar, inside means it touches neither side, and such a bar
// cuts nothing. A bar that spans neither full height nor full width, such as the 900x40 one, cuts
// nothing either.
TEST(TaskbarRules, TheBarsShapeTellsItsEdge) {
    struct Case {
        const char* name;
        RECT bar;
        RECT work;
        bool fromWindow;  // the window rule, else the shell's position rule
    };
    const RECT screen{0, 0, 1920, 1080};
    const Case cases[] = {
        {"window, full height, left", {-2, -2, 62, 1082}, {62, 0, 1920, 1080}, true},
        {"window, full height, right", {1858, -2, 1922, 1082}, {0, 0, 1858, 1080}, true},
        {"window, full height, inside", {10, -2, 70, 1082}, {0, 0, 1920, 1080}, true},
        {"window, full width, top", {-2, -2, 1922, 42}, {0, 42, 1920, 1080}, true},
        {"window, full width, bottom", {-2, 1038, 1922, 1082}, {0, 0, 1920, 1038}, true},
        {"window, full width, inside", {-2, 10, 1922, 50}, {0, 0, 1920, 1080}, true},
        {"window over the whole screen: nothing left", {-2, -2, 1922, 1082}, {1922, 0, 1920, 1080}, true},
        {"window, partial", {0, 1040, 900, 1080}, {0, 0, 1920, 1080}, true},
        {"shell, left", {0, 0, 60, 1080}, {60, 0, 1920, 1080}, false},
        {"shell, top", {0, 0, 1920, 40}, {0, 40, 1920, 1080}, false},
        {"shell, bottom", {0, 1040, 1920, 1080}, {0, 0, 1920, 1040}, false},
        {"shell, right", {1860, 0, 1920, 1080}, {0, 0, 1860, 1080}, false},
        {"shell, square at the origin", {0, 0, 50, 50}, {0, 0, 0, 1080}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both functions cut the rectangle in place, so each case starts from a fresh copy of the
        // screen.
        RECT s = screen;
        if (c.fromWindow) {
            HV::UIA::DETAIL::cutByTaskbarWindow(s, c.bar);
        } else {
            HV::UIA::DETAIL::cutByTaskbarPosition(s, c.bar);
        }
        EXPECT_TRUE(sameRect(s, c.work)) << text(s);
    }
}

}  // namespace
