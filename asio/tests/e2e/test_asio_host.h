// An ASIO host on the test's thread, driving the registered driver through COM as a host
// application does: it creates the driver object from the class id registered under
// HKLM\SOFTWARE\ASIO, streams all ten inputs and outputs with the loopback pattern, and answers
// reset and buffer-size requests on its own thread with stop, disposeBuffers, createBuffers and
// start. While it waits it dispatches window messages, as a host's main thread does, so the driver
// hears of devices arriving and leaving.
#pragma once

#include "loopback_pattern.h"

#include <asio/asio.h>

#include <win32/windows.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace asiotest {

class TestAsioHost {
public:
    TestAsioHost();
    // Stops and releases the driver.
    ~TestAsioHost();
    TestAsioHost(const TestAsioHost&) = delete;
    TestAsioHost& operator=(const TestAsioHost&) = delete;

    // Creates the driver object of the driver registered as "Korvane Velmo".
    bool load(std::string* error);
    IASIO* driver() const { return driver_; }
    std::string errorMessage() const;

    // createBuffers for every channel at the driver's buffer size, then start; the loopback check
    // starts over.
    ASIOError createAndStart();
    void stopAndDispose();

    // Dispatches messages and answers the driver's requests until `done` holds; false when it did
    // not within `limit` (real time).
    bool pumpUntil(const std::function<bool()>& done,
                   std::chrono::milliseconds limit = std::chrono::seconds(60));

    // What came back since the last (re)start.
    LoopbackCheck loopback() const;
    LONG bufferSize() const { return bufferSize_; }
    LONG reportedRoundTrip() const { return inputLatency_ + outputLatency_; }
    std::uint64_t callbacks() const { return callbacks_.load(); }
    int resetRequests() const { return resetRequests_.load(); }
    int bufferSizeChanges() const { return bufferSizeChanges_.load(); }
    int restarts() const { return restarts_; }
    std::vector<double> rateChanges() const;
    // The last failure of a restart the host did on its own (empty when none failed).
    const std::string& restartError() const { return restartError_; }
    // The next buffer switch takes this long (real time) before it answers, as a host held up
    // by its machine.
    void holdNextCallback(std::chrono::microseconds length) { holdNext_.store(length.count()); }

private:
    static void onBufferSwitch(LONG half, ASIOBool direct);
    static ASIOTime* onBufferSwitchTimeInfo(ASIOTime* time, LONG half, ASIOBool direct);
    static void onSampleRateDidChange(ASIOSampleRate rate);
    static LONG onAsioMessage(LONG selector, LONG value, void* message, double* opt);
    void process(LONG half);

    IASIO* driver_ = nullptr;
    bool comStarted_ = false;
    ASIOCallbacks asioCallbacks_;
    ASIOBufferInfo infos_[2 * kChannels] = {};
    LONG bufferSize_ = 0;
    LONG inputLatency_ = 0;
    LONG outputLatency_ = 0;
    bool streaming_ = false;
    HANDLE requestEvent_ = nullptr;
    std::atomic<bool> resetWanted_{false};
    std::atomic<int> resetRequests_{0};
    std::atomic<int> bufferSizeChanges_{0};
    std::atomic<std::uint64_t> callbacks_{0};
    std::atomic<std::int64_t> holdNext_{0};  // microseconds
    int restarts_ = 0;
    std::string restartError_;

    // Written on the driver's streaming thread, read on the host's.
    mutable std::mutex streamLock_;
    std::uint64_t position_ = 0;
    LoopbackCheck loopback_;
    std::vector<double> rates_;
};

}  // namespace asiotest
