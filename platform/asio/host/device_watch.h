// The device a stream runs on, followed through the stream: the driver's counters, read now and
// then, and whether the device was unplugged meanwhile and came back. A device plugged in again is
// a new one to the driver, with its counters from zero; what the first counted after it was last
// read went with it.
#pragma once

#include "counter_change.h"

#include <hvaudio_protocol.h>

#include <functional>
#include <optional>
#include <string>

class DeviceWatch {
public:
    // `read` asks the device open now for its status (nothing: it cannot be asked); `present`
    // says whether the streamed device is plugged in now; `reopen` opens that device again, false
    // when it cannot.
    using ReadStatus = std::function<std::optional<DeviceStatus>()>;
    using Present = std::function<bool()>;
    using Reopen = std::function<bool()>;
    DeviceWatch(ReadStatus read, Present present, Reopen reopen);

    // Reads the counters. A read that fails while the device is still plugged in is no unplug: the
    // device is opened afresh for the next read. One that is gone is unplugged, and plugged in
    // again once it is present and answers at a later poll.
    void poll();

    bool wentAway() const { return wentAway_; }
    // "device: ..." when the device went away during the stream, else empty.
    std::string presenceLine() const;
    // "underruns: ...", and "driver: ..." when the counters are known.
    std::string underrunsLine() const;
    std::optional<std::string> driverLine() const;
    // The driver's error counters that are not 0 ("input USB errors 3, ..."), empty when none are
    // or the counters are unknown.
    std::string errorsCounted() const;

private:
    ReadStatus read_;
    Present present_;
    Reopen reopen_;
    std::optional<CounterTracker> counters_;
    std::uint32_t processingState_ = kProcessingIdle;
    // Whether the last read answered: a state read before a failed one is no state of now.
    bool stateRead_ = false;
    bool wentAway_ = false;
    bool gone_ = false;
};
