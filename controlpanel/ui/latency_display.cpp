/*
 * Draws the latency history as bars from the right edge toward the left, newest first, until the
 * samples or the width run out. addSample drops the oldest sample once capacity is reached.
 * Capacity starts at 128 and can only grow with the widget's width in layoutChildren. Changing the
 * range or the thresholds clears the history.
 */
#include "latency_display.h"

#include <style/paint_context_drawing.h>

#include <algorithm>
#include <cmath>
#include <string>

LatencyDisplay::~LatencyDisplay() = default;

void LatencyDisplay::addSample(std::int64_t microseconds) {
    if (history_.size() >= capacity_) history_.pop_front();
    history_.push_back(microseconds);
    // Asks for a repaint so the new bar shows.
    requestUpdate(0);
}

void LatencyDisplay::clear() {
    history_.clear();
    requestUpdate(0);
}

void LatencyDisplay::setRange(std::int64_t rangeFactor) {
    rangeFactor_ = rangeFactor;
    clear();
}

void LatencyDisplay::setThresholds(std::int64_t amberFactor, std::int64_t redFactor) {
    amberFactor_ = amberFactor;
    redFactor_ = redFactor;
    clear();
}

void LatencyDisplay::setUsbBuffer(std::uint32_t ms) {
    const Ptr container = getParent();
    if (!container) return;
    // Outside 1 to 4 the graph is disabled and paint draws nothing. Example: 3 selects background
    // "c", while 0 or 5 selects "a".
    const bool valid = ms >= 1 && ms <= 4;
    usbBufferMs_ = valid ? ms : 1;
    container->setAttribute("background", std::u16string(1, static_cast<char16_t>(u'a' + usbBufferMs_ - 1)));
    setEnabled(valid);
}

void LatencyDisplay::layoutChildren() {
    Bar::layoutChildren();
    const std::int32_t fits = size().width / kBarPitch;
    // Example: a width of 800 fits 160 bars and raises the capacity from 128 to 160; a narrower
    // layout later keeps 160.
    if (fits > 0 && capacity_ < static_cast<std::size_t>(fits)) capacity_ = static_cast<std::size_t>(fits);
}

void LatencyDisplay::paint(HV::GWD::PaintContext& context) {
    Bar::paint(context);
    if (!isEffectivelyEnabled() || history_.empty()) return;
    const std::int64_t ms = usbBufferMs_;
    const std::int64_t maximum = rangeFactor_ * ms;
    const std::int64_t amberLimit = amberFactor_ * ms;
    const std::int64_t redLimit = redFactor_ * ms;
    // A graph without a range has no scale to draw on.
    if (maximum <= 0) return;
    const std::int32_t width = size().width;
    const std::int32_t height = size().height;
    // Example: a range factor of 2000 with 2 ms gives a maximum of 4000 µs. With a height of 100
    // the scale is 0.025, so 1500 µs draws a bar 37 pixels tall.
    const double scale = static_cast<double>(height) / static_cast<double>(maximum);
    std::int32_t x = width - kBarWidth;
    for (auto value = history_.rbegin(); value != history_.rend() && x >= 0; ++value, x -= kBarPitch) {
        // Samples above the maximum are clipped to full height.
        const std::int64_t v = std::min(*value, maximum);
        // Negative values (which the driver never reports) draw as the lowest bar.
        std::int32_t h = v > 0 ? static_cast<std::int32_t>(std::floor(static_cast<double>(v) * scale)) : 0;
        // A sample that rounds down to zero still shows as a bar 1 pixel tall.
        if (h == 0) h = 1;
        // The limits are strict: a value equal to the red limit draws amber.
        const std::uint32_t colour = v > redLimit ? kRed : v > amberLimit ? kAmber : kGreen;
        HV::GWD::fillAndFrame(context, HV::GP::Rect{x, height - h, x + kBarWidth, height}, colour, 0);
    }
}
