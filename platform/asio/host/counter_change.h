// The kernel driver's error counters over a stream, read now and then while it runs. Another
// program may clear them meanwhile (the control panel does when it opens and on every setting
// change): a counter that went down was cleared, and what it counted since is added to what it
// had counted before.
#pragma once

#include <hvaudio_protocol.h>

#include <cstdint>
#include <string>

class CounterTracker {
public:
    explicit CounterTracker(const DeviceStatus& start) : last_(start) {}
    void update(const DeviceStatus& now);
    // The device was unplugged: what it counted after it was last read is lost.
    void deviceLost() { lost_ = true; }
    // The device was plugged in again: the new one's counters start from zero.
    void deviceReplaced();

    const DeviceStatus& counted() const { return counted_; }
    bool cleared() const { return cleared_; }
    // "driver: input USB errors 0, output USB errors 3, input data errors 0, underruns 2; now
    // streaming", with a note when the counters were cleared meanwhile.
    std::string describe(const char* state) const;
    // The counters that are not 0, "input USB errors 3, underruns 2" ("at least ..." when another
    // program cleared them meanwhile or the device was unplugged); "" when all are.
    std::string errorsCounted() const;

private:
    static void add(std::uint32_t& total, std::uint32_t& last, std::uint32_t now, bool& cleared);

    DeviceStatus last_;
    DeviceStatus counted_{};
    bool cleared_ = false;
    bool replaced_ = false;
    bool lost_ = false;
};
