// The latency graph rendered offscreen in a pane of its own: bar heights and colours against the
// USB buffer, the clamp, the history's growth with the width, and the container's background.
#include "latency_display.h"

#include "style_engine_support.h"

#include <gwd/background_drawing_canvas.h>

#include <boost/make_shared.hpp>

#include <limits>

namespace {

using HV::GWD::Bar;
using HV::GWD::WidgetSize;
using HV::GWD::test::TestPane;

struct Column {
    std::uint32_t colour;  // 0: no bar
    int height;
    bool operator==(const Column&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Column& c) {
    return out << std::hex << "0x" << c.colour << std::dec << " x " << c.height;
}

class LatencyDisplayTest : public ::testing::Test {
protected:
    // The container and its graph as the Diagnostics tab makes them, the graph `width` x 60.
    void build(int width) {
        container = boost::make_shared<Bar>();
        container->init(Bar::kRightToLeft, "LatencyDisplay");
        container->setAttribute("background", u"a");
        graph = boost::make_shared<LatencyDisplay>();
        graph->init(Bar::kTopToBottom, nullptr);
        container->addChild(graph, u"barLatencyDisplay");
        container->orientation = Bar::kLeftToRight;
        container->setFlexibleIndex(0);
        graph->setRange(1500);
        graph->setThresholds(500, 1000);
        pane.setSize(WidgetSize{width, kHeight});
        pane.setRootWidget(container, u"barLatencyDisplay");
        pane.fullUpdate();
    }
    void TearDown() override { pane.setRootWidget(nullptr, u""); }

    void render() {
        const WidgetSize size = pane.size();
        HV::GP::Region dirty;
        pane.update(HV::GP::Rect{0, 0, size.width, size.height}, dirty);
        canvas.resize(HV::GWD::CanvasSize{size.width, size.height});
        canvas.getPicture()->fill(0);
        pane.draw(canvas, HV::GP::Region(HV::GP::Rect{0, 0, size.width, size.height}), 0);
    }

    // Whether a pixel belongs to a bar; the panel under the graph is the style's.
    bool isBar(int x, int y) const {
        const std::uint32_t colour = canvas.getPixel(HV::GP::Point{x, y});
        return colour == LatencyDisplay::kRed || colour == LatencyDisplay::kAmber ||
               colour == LatencyDisplay::kGreen;
    }
    // The bar whose left edge is at x: its colour and how many pixels it rises from the bottom.
    Column column(int x) const {
        if (!isBar(x, kHeight - 1)) return {0, 0};
        const std::uint32_t colour = canvas.getPixel(HV::GP::Point{x, kHeight - 1});
        int height = 0;
        while (height < kHeight && canvas.getPixel(HV::GP::Point{x, kHeight - 1 - height}) == colour)
            ++height;
        for (int dx = 1; dx < LatencyDisplay::kBarWidth; ++dx)
            EXPECT_EQ(canvas.getPixel(HV::GP::Point{x + dx, kHeight - 1}), colour)
                << "bar at " << x << " is narrow";
        return {colour, height};
    }
    int barCount(int width) const {
        int bars = 0;
        for (int x = 0; x < width; ++x) bars += isBar(x, kHeight - 1) ? 1 : 0;
        return bars / LatencyDisplay::kBarWidth;
    }

    static constexpr int kHeight = 60;
    TestPane pane;
    HV::GWD::BackgroundDrawingCanvas canvas;
    boost::shared_ptr<Bar> container;
    boost::shared_ptr<LatencyDisplay> graph;
};

TEST_F(LatencyDisplayTest, BarsAreScaledToOneAndAHalfBuffersAndColouredByTheBuffer) {
    build(40);
    graph->setUsbBuffer(2);
    const struct {
        std::int64_t microseconds;
        Column expected;
    } cases[] = {
        {3500, {LatencyDisplay::kRed, 60}},  // clamped at 3000
        {3000, {LatencyDisplay::kRed, 60}},
        {2001, {LatencyDisplay::kRed, 40}},    // above the buffer
        {2000, {LatencyDisplay::kAmber, 40}},  // the buffer itself is not above it
        {1500, {LatencyDisplay::kAmber, 30}},
        {1000, {LatencyDisplay::kGreen, 20}},  // half the buffer is not above half
        {0, {LatencyDisplay::kGreen, 1}},      // never less than a pixel
    };
    for (const auto& c : cases) graph->addSample(c.microseconds);
    render();
    // Newest at the right: the last case's bar starts at width - 4, each earlier one 5 further left.
    int x =
        40 - LatencyDisplay::kBarWidth - LatencyDisplay::kBarPitch * (static_cast<int>(std::size(cases)) - 1);
    for (const auto& c : cases) {
        EXPECT_EQ(column(x), c.expected) << c.microseconds << " us at x " << x;
        if (x + LatencyDisplay::kBarWidth < 40) {
            EXPECT_FALSE(isBar(x + LatencyDisplay::kBarWidth, kHeight - 1)) << "no gap";
        }
        x += LatencyDisplay::kBarPitch;
    }
}

TEST_F(LatencyDisplayTest, AWideGraphShowsWhatFitsAndGrowsItsHistoryOnlyBeyondItsCapacity) {
    build(180);
    graph->setUsbBuffer(1);
    for (int i = 0; i < 50; ++i) graph->addSample(100);
    render();
    EXPECT_EQ(barCount(180), 36);
    for (int x = 176; x >= 0; x -= LatencyDisplay::kBarPitch)
        EXPECT_EQ(column(x).colour, LatencyDisplay::kGreen) << x;
    EXPECT_EQ(graph->capacity(), LatencyDisplay::kInitialCapacity);

    build(1000);
    EXPECT_EQ(graph->capacity(), 200u);
    for (int i = 0; i < 300; ++i) graph->addSample(i);
    EXPECT_EQ(graph->history().size(), 200u);
    EXPECT_EQ(graph->history().front(), 100);  // the oldest went first
}

TEST_F(LatencyDisplayTest, UsbBufferSetsTheContainersBackgroundAndOutOfRangeDisablesTheGraph) {
    build(40);
    const struct {
        std::uint32_t ms;
        const char16_t* background;
        bool enabled;
    } cases[] = {{1, u"a", true}, {2, u"b", true},  {3, u"c", true},
                 {4, u"d", true}, {0, u"a", false}, {5, u"a", false}};
    for (const auto& c : cases) {
        graph->setUsbBuffer(c.ms);
        ASSERT_NE(container->getAttribute("background"), nullptr);
        EXPECT_EQ(*container->getAttribute("background"), c.background) << c.ms;
        EXPECT_EQ(graph->isEffectivelyEnabled(), c.enabled) << c.ms;
    }
    graph->addSample(5000);
    graph->setUsbBuffer(5);
    render();
    EXPECT_EQ(barCount(40), 0);

    // Without its container nothing changes at all.
    LatencyDisplay loose;
    loose.setUsbBuffer(3);
    EXPECT_EQ(loose.usbBufferMs(), 1u);
}

TEST_F(LatencyDisplayTest, AGraphWithoutARangeDrawsNoBars) {
    build(40);
    graph->setUsbBuffer(2);
    graph->setRange(0);
    graph->addSample(std::numeric_limits<std::int64_t>::max());
    graph->addSample(1000);
    render();
    EXPECT_EQ(barCount(40), 0);

    // The factors empty the history; clear does too.
    graph->setRange(1500);
    EXPECT_TRUE(graph->history().empty());
    graph->addSample(1);
    graph->clear();
    EXPECT_TRUE(graph->history().empty());
}

}  // namespace
