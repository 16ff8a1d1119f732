// An overlapped request's completion held between publishing its status and setting its event, as a
// processor stalled under the completing thread holds it: whoever takes the status as final returns
// only once the event is set, so no late set can end the record's next request; and the request
// routine waits on through a set that is not its request's completion instead of returning with
// the request still in flight (its reply would land in a buffer that is gone).
#include <hwa/audio_interface_device.h>

#include "support/connected_device.h"

#include <win32/internal/device_io.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <thread>

using HV::HWA2::test::ConnectedDeviceTest;
using hv::win32::CompletionStep;
using Clock = std::chrono::steady_clock;

namespace {

// Bounds a step the test waits for; reached only when something is broken.
constexpr auto kStepBound = std::chrono::seconds(30);
constexpr std::uint32_t kLongTimeoutMs = 30000;

// Polls `condition` (each poll may be a request to the driver) until it holds or the bound passes.
bool eventually(const std::function<bool()>& condition) {
    const auto end = Clock::now() + kStepBound;
    while (!condition()) {
        if (Clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Holds the process's next overlapped completion between its two steps until released, and tells
// when a thread waits for the held completion's event. The state outlives every hold: a completing
// thread may still be in the seam while a hold ends.
class CompletionHold {
public:
    CompletionHold() {
        {
            std::lock_guard guard(state().lock);
            state().held = nullptr;
            state().eventSet = false;
            state().awaited = false;
            state().released = false;
        }
        hv::win32::setCompletionSeam(&seam);
    }
    ~CompletionHold() {
        release();
        hv::win32::setCompletionSeam(nullptr);
    }
    CompletionHold(const CompletionHold&) = delete;
    CompletionHold& operator=(const CompletionHold&) = delete;

    // The held completion's record, once its status is published (null past the bound).
    const OVERLAPPED* awaitHeld() {
        std::unique_lock guard(state().lock);
        state().changed.wait_for(guard, kStepBound, [] { return state().held != nullptr; });
        return state().held;
    }
    // True once a thread waits for the held completion's event; false when `instead` holds first.
    bool awaitWaiterOr(const std::function<bool()>& instead) {
        bool awaited = false;
        EXPECT_TRUE(eventually([&] {
            {
                std::unique_lock guard(state().lock);
                awaited = state().changed.wait_for(guard, std::chrono::milliseconds(1),
                                                   [] { return state().awaited; });
            }
            return awaited || instead();
        }));
        return awaited;
    }
    // True once the held completion, released, has set its event.
    bool awaitEventSet() {
        std::unique_lock guard(state().lock);
        return state().changed.wait_for(guard, kStepBound, [] { return state().eventSet; });
    }
    void release() {
        std::lock_guard guard(state().lock);
        state().released = true;
        state().changed.notify_all();
    }

private:
    struct State {
        std::mutex lock;
        std::condition_variable changed;
        const OVERLAPPED* held = nullptr;
        bool eventSet = false;  // of the held completion
        bool awaited = false;
        bool released = false;
    };
    static State& state() {
        static State* shared = new State;  // a completing thread may be in the seam at exit
        return *shared;
    }
    static void seam(const OVERLAPPED* overlapped, CompletionStep step) {
        State& s = state();
        std::unique_lock guard(s.lock);
        if (step == CompletionStep::AwaitingEventSet) {
            s.awaited = true;
        } else if (step == CompletionStep::EventSet) {
            if (overlapped == s.held) s.eventSet = true;
        } else if (s.held == nullptr && !s.released) {
            s.held = overlapped;
            s.changed.notify_all();
            s.changed.wait(guard, [&] { return s.released; });
            return;
        }
        s.changed.notify_all();
    }
};

class RequestCompletionTest : public ConnectedDeviceTest {
protected:
    std::uint32_t routine(std::uint32_t code, void* output, std::uint32_t outputSize, std::uint32_t* returned,
                          std::uint32_t timeoutMs, const HANDLE* abort = nullptr) {
        return device_.device()->deviceIoControl(code, nullptr, 0, output, outputSize, returned, timeoutMs,
                                                 abort);
    }
    bool heldAtDriver() {
        return eventually([&] { return log().heldCount == 1; });
    }
};

// The ways a caller takes a request's status as final.
enum class Taking { WaitingResult, ResultWithoutWait, ResultEx };

struct TakingCase {
    const char* name;
    Taking how;
};

void PrintTo(const TakingCase& c, std::ostream* os) {
    *os << c.name;
}

BOOL takeResult(Taking how, HANDLE file, OVERLAPPED* overlapped, DWORD* bytes) {
    switch (how) {
        case Taking::WaitingResult:
            return GetOverlappedResult(file, overlapped, bytes, TRUE);
        case Taking::ResultWithoutWait:
            return GetOverlappedResult(file, overlapped, bytes, FALSE);
        case Taking::ResultEx:
            return GetOverlappedResultEx(file, overlapped, bytes, 0, FALSE);
    }
    return FALSE;
}

class StatusTakenTest : public RequestCompletionTest, public testing::WithParamInterface<TakingCase> {};

TEST_P(StatusTakenTest, ReturnsOnlyOnceTheEventIsSet) {
    HANDLE file = CreateFileW(path().c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    OVERLAPPED overlapped{};
    overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    DeviceStatus status{};
    DWORD returned = 0;
    {
        CompletionHold hold;
        EXPECT_FALSE(DeviceIoControl(file, IOCTL_HVAUDIO_GET_STATUS, nullptr, 0, &status, sizeof status,
                                     &returned, &overlapped));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
        EXPECT_EQ(hold.awaitHeld(), &overlapped);

        // The status is published, the event still to be set.
        std::atomic<bool> back{false};
        BOOL ok = FALSE;
        bool setAtReturn = false;
        DWORD bytes = 0;
        std::thread taker([&] {
            ok = takeResult(GetParam().how, file, &overlapped, &bytes);
            setAtReturn = WaitForSingleObject(overlapped.hEvent, 0) == WAIT_OBJECT_0;
            back = true;
        });
        hold.awaitWaiterOr([&] { return back.load(); });
        hold.release();
        taker.join();
        EXPECT_TRUE(setAtReturn) << "the status was taken with the event still to be set";
        EXPECT_TRUE(ok);
        EXPECT_EQ(bytes, sizeof status);
    }
    CloseHandle(overlapped.hEvent);
    CloseHandle(file);
}

INSTANTIATE_TEST_SUITE_P(Takings, StatusTakenTest,
                         testing::Values(TakingCase{"GetOverlappedResultWaiting", Taking::WaitingResult},
                                         TakingCase{"GetOverlappedResultNotWaiting", Taking::ResultWithoutWait},
                                         TakingCase{"GetOverlappedResultEx", Taking::ResultEx}),
                         [](const testing::TestParamInfo<TakingCase>& info) { return info.param.name; });

TEST_F(RequestCompletionTest, AWaitEndedOnAHeldCompletionLeavesNoSetForTheNextRequest) {
    driver_->hold(IOCTL_HVAUDIO_GET_STATUS);
    // Ends the first call's wait as its time-out would, but only once its completion is held.
    HANDLE abort = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    CompletionHold hold;
    std::uint32_t first = 99, second = 99, secondReturned = 0;
    std::atomic<bool> firstBack{false}, secondBack{false};
    std::jthread caller([&] {
        LatencyInfo latency{};
        std::uint32_t returned = 0;
        first = routine(IOCTL_HVAUDIO_GET_LATENCY_INFO, &latency, sizeof latency, &returned, kLongTimeoutMs, &abort);
        firstBack = true;
        // The next request on the thread's record, into a buffer gone once the call is back.
        auto status = std::make_unique<DeviceStatus>();
        second = routine(IOCTL_HVAUDIO_GET_STATUS, status.get(), sizeof *status, &secondReturned, kLongTimeoutMs);
        secondBack = true;
    });
    const OVERLAPPED* record = hold.awaitHeld();
    ASSERT_NE(record, nullptr);
    const HANDLE event = record->hEvent;
    // The wait ends with the status published and the event still to be set.
    SetEvent(abort);
    // Let go once the first call waits for the set, or once the next request is at the driver.
    hold.awaitWaiterOr([&] { return firstBack && log().heldCount == 1; });
    hold.release();
    EXPECT_TRUE(hold.awaitEventSet());
    // Wherever the set landed, it is taken: by the next call as its end, or reset by it as not its own.
    EXPECT_TRUE(eventually([&] { return secondBack || WaitForSingleObject(event, 0) == WAIT_TIMEOUT; }));
    EXPECT_TRUE(heldAtDriver());
    driver_->releaseHeld();
    caller.join();
    CloseHandle(abort);
    EXPECT_EQ(first, 0u) << "the reply that came stands";
    EXPECT_EQ(second, 0u) << "the next request ended before its reply";
    EXPECT_EQ(secondReturned, sizeof(DeviceStatus));
}

TEST_F(RequestCompletionTest, ASetOfTheEventWithTheRequestInFlightDoesNotEndIt) {
    std::uint32_t first = 99, second = 99, secondReturned = 0;
    std::atomic<bool> back{false};
    driver_->hold(IOCTL_HVAUDIO_GET_STATUS);
    std::jthread caller;
    const OVERLAPPED* record = nullptr;
    {
        // The thread's record, seen through a completion of its own.
        CompletionHold hold;
        caller = std::jthread([&] {
            LatencyInfo latency{};
            std::uint32_t returned = 0;
            first = routine(IOCTL_HVAUDIO_GET_LATENCY_INFO, &latency, sizeof latency, &returned, kLongTimeoutMs);
            auto status = std::make_unique<DeviceStatus>();
            second =
                routine(IOCTL_HVAUDIO_GET_STATUS, status.get(), sizeof *status, &secondReturned, kLongTimeoutMs);
            back = true;
        });
        record = hold.awaitHeld();
    }
    ASSERT_NE(record, nullptr);
    const HANDLE event = record->hEvent;
    EXPECT_TRUE(heldAtDriver());
    // Set by something else than the request's completion: the routine finds no status and waits on.
    SetEvent(event);
    EXPECT_TRUE(eventually([&] { return back || WaitForSingleObject(event, 0) == WAIT_TIMEOUT; }));
    driver_->releaseHeld();
    caller.join();
    EXPECT_EQ(first, 0u);
    EXPECT_EQ(second, 0u) << "the request ended with no reply";
    EXPECT_EQ(secondReturned, sizeof(DeviceStatus));
}

}  // namespace
