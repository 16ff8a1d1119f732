// The kernel driver's side of a client's shared ring, played by a test: it writes input periods
// into the slots, advances the input counter and sets the period event, and reads back what the
// client delivered. No streaming engine is needed for that.
#pragma once

#include <hvaudio_protocol.h>

#include <win32/windows.h>

#include <hvtest/event_wait.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>

namespace asiotest {

class KernelSide {
public:
    KernelSide(SharedBufferHeader* ring, HANDLE periodEvent) : ring_(ring), periodEvent_(periodEvent) {}

    // As the kernel driver does when the ring is mapped: both counters start at 1.
    void resetCounters() {
        std::atomic_ref<std::uint32_t>(ring_->inputPeriods).store(1, std::memory_order_release);
        std::atomic_ref<std::uint32_t>(ring_->outputPeriods).store(1, std::memory_order_release);
    }

    std::int32_t* sample(std::uint32_t period, std::uint32_t channel, std::uint32_t frame) const {
        const std::uint64_t offset = sharedBufferSampleOffset(period, channel, frame, ring_->bufferSize,
                                                              ring_->numInputs, ring_->numOutputs);
        return reinterpret_cast<std::int32_t*>(reinterpret_cast<char*>(ring_) + offset);
    }
    std::int32_t* input(std::uint32_t period, std::uint32_t channel, std::uint32_t frame) const {
        return sample(period, channel, frame);
    }
    std::int32_t output(std::uint32_t period, std::uint32_t channel, std::uint32_t frame) const {
        return *sample(period, ring_->numInputs + channel, frame);
    }
    void setOutput(std::uint32_t period, std::uint32_t channel, std::uint32_t frame,
                   std::int32_t value) const {
        *sample(period, ring_->numInputs + channel, frame) = value;
    }

    // Fills every input channel of the next period (value from channel and frame), completes it
    // and sets the period event. Returns the period's number.
    std::uint32_t completePeriod(
        const std::function<std::int32_t(std::uint32_t, std::uint32_t)>& value = {}) {
        const std::uint32_t period = completeQuietly(value);
        SetEvent(periodEvent_);
        return period;
    }
    // Completes a period without waking the client (as when its thread is late).
    std::uint32_t completeQuietly(
        const std::function<std::int32_t(std::uint32_t, std::uint32_t)>& value = {}) {
        const std::uint32_t period = inputPeriods() + 1;
        if (value)
            for (std::uint32_t c = 0; c < ring_->numInputs; ++c)
                for (std::uint32_t f = 0; f < ring_->bufferSize; ++f) *input(period, c, f) = value(c, f);
        std::atomic_ref<std::uint32_t>(ring_->inputPeriods).fetch_add(1, std::memory_order_acq_rel);
        return period;
    }
    void wake() { SetEvent(periodEvent_); }
    // As the kernel driver does when the client has not delivered in time: it plays the periods'
    // stale slots and counts them as delivered itself.
    void takeInClientsPlace(std::uint32_t periods) {
        std::atomic_ref<std::uint32_t>(ring_->outputPeriods).fetch_add(periods, std::memory_order_acq_rel);
    }

    std::uint32_t inputPeriods() const {
        return std::atomic_ref<std::uint32_t>(ring_->inputPeriods).load(std::memory_order_acquire);
    }
    std::uint32_t outputPeriods() const {
        return std::atomic_ref<std::uint32_t>(ring_->outputPeriods).load(std::memory_order_acquire);
    }

    // Waits until the client has delivered `period`; the bounds only have to outlast a loaded machine.
    bool waitDelivered(std::uint32_t period, std::chrono::milliseconds limit =
                                                 std::chrono::milliseconds(hv::test::kEventWaitMs)) const {
        return waitFor([&] { return outputPeriods() >= period; }, limit);
    }

    static bool waitFor(const std::function<bool()>& done,
                        std::chrono::milliseconds limit = std::chrono::milliseconds(hv::test::kEventWaitMs)) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() >= end) return false;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return true;
    }

private:
    SharedBufferHeader* ring_;
    HANDLE periodEvent_;
};

}  // namespace asiotest
