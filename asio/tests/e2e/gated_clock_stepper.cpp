#include "gated_clock_stepper.h"

#include "support/engine_probe.h"

#include <algorithm>
#include <chrono>

namespace asiotest {

GatedClockStepper::GatedClockStepper(hv::kclock::VirtualClock& clock) : clock_(clock) {
    std::atomic<bool> owning{false};
    thread_ = std::thread([this, &owning] {
        // Sleeps of the kernel side wait for this thread from now on.
        clock_.setOwnerThread();
        owning.store(true);
        run();
    });
    while (!owning.load()) std::this_thread::yield();
}

GatedClockStepper::~GatedClockStepper() {
    quit_.store(true);
    thread_.join();
    clock_.setOwnerThread();
}

void GatedClockStepper::watch(void* frameworkDevice) {
    std::lock_guard guard(watchLock_);
    watched_ = frameworkDevice;
}

bool GatedClockStepper::clientOwesPeriods() {
    std::lock_guard guard(watchLock_);
    if (!watched_) return false;
    const auto ring = drvtest::firstClientRing(watched_);
    return ring && static_cast<std::int32_t>(ring->inputPeriods - ring->outputPeriods) > 0;
}

void GatedClockStepper::run() {
    using std::chrono::steady_clock;
    constexpr hv::kclock::Nanos kMicroframe = 125 * hv::kclock::kMicrosecond;
    // Real time not yet spent on the clock; time held back by a slow machine is made up by at
    // most this much at once, and time spent waiting at the gate not at all.
    constexpr hv::kclock::Nanos kMostCredit = 2 * hv::kclock::kMillisecond;
    hv::kclock::Nanos credit = 0;
    auto last = steady_clock::now();
    while (!quit_.load()) {
        if (clientOwesPeriods()) {
            std::this_thread::sleep_for(std::chrono::microseconds(20));
            last = steady_clock::now();
            continue;
        }
        const auto real = steady_clock::now();
        credit = std::min(credit + std::chrono::duration_cast<std::chrono::nanoseconds>(real - last).count(),
                          kMostCredit);
        last = real;
        // To the next thing due (a microframe of the bus, a timer, a sleep), a microframe at most.
        const hv::kclock::Nanos now = clock_.now();
        const hv::kclock::Nanos due = clock_.nextDue();
        const hv::kclock::Nanos step = due >= now ? std::min(due - now, kMicroframe) : kMicroframe;
        if (step > credit) {
            std::this_thread::sleep_for(std::chrono::nanoseconds(step - credit));
            continue;
        }
        credit -= step;
        clock_.advanceTo(now + step);
    }
}

}  // namespace asiotest
