// The latency graph of the system performance test: the recent per-second DPC latency maxima as
// bars 4 pixels wide with a 1-pixel gap, newest at the right, scaled to a multiple of the USB
// buffer and coloured by how they compare with it. Its parent container carries the scale as a
// background picture chosen by the "background" attribute ("a" to "d" for 1 to 4 ms).
#pragma once

#include <gwd/bar.h>

#include <cstddef>
#include <cstdint>
#include <deque>

class LatencyDisplay : public HV::GWD::Bar {
public:
    static constexpr std::size_t kInitialCapacity = 128;
    static constexpr std::int32_t kBarWidth = 4;
    static constexpr std::int32_t kBarPitch = 5;
    static constexpr std::uint32_t kRed = 0xFFFF3333;
    static constexpr std::uint32_t kAmber = 0xFFE6B719;
    static constexpr std::uint32_t kGreen = 0xFF01A101;

    LatencyDisplay() = default;
    ~LatencyDisplay() override;

    const char16_t* getClass() const override { return u"LatencyDisplay"; }
    void layoutChildren() override;
    void paint(HV::GWD::PaintContext& context) override;

    void addSample(std::int64_t microseconds);
    void clear();
    // Microseconds per millisecond of USB buffer: the top of the graph, and the amber and red limits.
    void setRange(std::int64_t rangeFactor);
    void setThresholds(std::int64_t amberFactor, std::int64_t redFactor);
    // 1 to 4 ms; anything else disables the graph and scales it as 1 ms.
    void setUsbBuffer(std::uint32_t ms);

    std::size_t capacity() const { return capacity_; }
    const std::deque<std::int64_t>& history() const { return history_; }
    std::uint32_t usbBufferMs() const { return usbBufferMs_; }

private:
    std::deque<std::int64_t> history_;  // oldest first
    std::size_t capacity_ = kInitialCapacity;
    std::int64_t rangeFactor_ = 1;
    std::int64_t amberFactor_ = 0;
    std::int64_t redFactor_ = 0;
    std::uint32_t usbBufferMs_ = 1;
};
