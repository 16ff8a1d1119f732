// Steps the driver host's virtual clock on a thread of its own while a real ASIO driver streams
// against it: time stands still while the driver's streaming thread still owes periods the kernel
// driver has completed, so a loaded machine slows the test down but never makes the driver late.
// Time never runs ahead of the real clock either: the kernel driver's request handlers run on
// threads of their own, and a clock racing ahead of them would make them late where no real
// machine would (a stream started 100 frames ahead finding those frames past).
#pragma once

#include <kclock/virtual_clock.h>

#include <atomic>
#include <mutex>
#include <thread>

namespace asiotest {

class GatedClockStepper {
public:
    explicit GatedClockStepper(hv::kclock::VirtualClock& clock);
    // Stops the thread and gives the clock back to the thread that made the stepper.
    ~GatedClockStepper();
    GatedClockStepper(const GatedClockStepper&) = delete;
    GatedClockStepper& operator=(const GatedClockStepper&) = delete;

    // The framework device whose first streaming client gates the clock, or null for none. Clear
    // it before the device goes away: the gate reads the driver's client list.
    void watch(void* frameworkDevice);

private:
    void run();
    bool clientOwesPeriods();

    hv::kclock::VirtualClock& clock_;
    std::mutex watchLock_;
    void* watched_ = nullptr;
    std::atomic<bool> quit_{false};
    std::thread thread_;
};

}  // namespace asiotest
