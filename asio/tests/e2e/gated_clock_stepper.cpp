#include "gated_clock_stepper.h"

#include "support/engine_probe.h"

#include <chrono>

namespace asioe2e {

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
    while (!quit_.load()) {
        if (clientOwesPeriods()) {
            std::this_thread::sleep_for(std::chrono::microseconds(20));
            continue;
        }
        // To the next thing due (a microframe of the bus, a timer, a sleep), or a microframe on.
        const hv::kclock::Nanos due = clock_.nextDue();
        if (due >= 0 && due >= clock_.now())
            clock_.advanceTo(due);
        else
            clock_.advanceBy(125 * hv::kclock::kMicrosecond);
    }
}

}  // namespace asioe2e
