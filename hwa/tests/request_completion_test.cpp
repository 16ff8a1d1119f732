// An overlapped request's completion held by the thread that makes it, as a processor stalled
// under that thread holds it. Windows makes the completion in the issuing thread's own context, so
// that thread never sees it half made: the status is there only with the event already set. So a
// look at the record does not wait for a held completion, and a caller that reuses the record once
// its status is there gets no late set of the request before (it would end the next request while
// it is still in flight, its reply landing in a buffer that is gone).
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
            state().finished = false;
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

    // The held completion's record, once its reply is in (null past the bound).
    const OVERLAPPED* awaitHeld() {
        std::unique_lock guard(state().lock);
        state().changed.wait_for(guard, kStepBound, [] { return state().held != nullptr; });
        return state().held;
    }
    // True once a thread waits for the held completion; false when `instead` holds first.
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
    // True once the held completion, released, is made.
    bool awaitFinished() {
        std::unique_lock guard(state().lock);
        return state().changed.wait_for(guard, kStepBound, [] { return state().finished; });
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
        bool finished = false;  // the held completion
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
        if (step == CompletionStep::Awaited) {
            s.awaited = true;
        } else if (step == CompletionStep::Finished) {
            if (overlapped == s.held) s.finished = true;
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

// The ways a caller takes a request's status: a look returns at once, a wait once the request ends.
enum class Taking { WaitingResult, ResultWithoutWait, ResultEx };

struct TakingCase {
    const char* name;
    Taking how;
    bool looks;  // returns at once with the request in flight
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

// A request's own handle and record, outside the request routine.
class OwnRecordTest : public RequestCompletionTest {
protected:
    void SetUp() override {
        RequestCompletionTest::SetUp();
        file_ = CreateFileW(path().c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
        ASSERT_NE(file_, INVALID_HANDLE_VALUE);
        overlapped_.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    }
    void TearDown() override {
        CloseHandle(overlapped_.hEvent);
        CloseHandle(file_);
        RequestCompletionTest::TearDown();
    }
    // Issues a request that the driver answers or holds; false unless it is in flight or ended.
    bool issue(std::uint32_t code) {
        returned_ = 0;
        if (DeviceIoControl(file_, code, nullptr, 0, &reply_, sizeof reply_, &returned_, &overlapped_))
            return true;
        return GetLastError() == ERROR_IO_PENDING;
    }
    // The record's status is there, as HasOverlappedIoCompleted tells it.
    bool statusThere() {
        return std::atomic_ref<ULONG_PTR>(overlapped_.Internal).load(std::memory_order_acquire) !=
               kStatusPending;
    }
    bool eventSet() { return WaitForSingleObject(overlapped_.hEvent, 0) == WAIT_OBJECT_0; }

    static constexpr ULONG_PTR kStatusPending = 0x103;
    HANDLE file_ = INVALID_HANDLE_VALUE;
    OVERLAPPED overlapped_{};
    union {
        DeviceStatus status;
        LatencyInfo latency;
    } reply_{};
    DWORD returned_ = 0;
};

class StatusTakenTest : public OwnRecordTest, public testing::WithParamInterface<TakingCase> {};

TEST_P(StatusTakenTest, ALookReturnsAtOnceAndAWaitWithTheStatusAndItsEventSet) {
    CompletionHold hold;
    ASSERT_TRUE(issue(IOCTL_HVAUDIO_GET_STATUS));
    ASSERT_EQ(hold.awaitHeld(), &overlapped_);

    std::atomic<bool> back{false};
    BOOL ok = FALSE;
    DWORD error = 0, bytes = 0;
    bool setAtReturn = false;
    std::thread taker([&] {
        ok = takeResult(GetParam().how, file_, &overlapped_, &bytes);
        error = GetLastError();
        setAtReturn = eventSet();
        back = true;
    });
    if (GetParam().looks) {
        EXPECT_TRUE(eventually([&] { return back.load(); })) << "the look waited for the held completion";
        hold.release();
        taker.join();
        EXPECT_FALSE(ok);
        EXPECT_EQ(error, static_cast<DWORD>(ERROR_IO_INCOMPLETE));
        ok = GetOverlappedResult(file_, &overlapped_, &bytes, TRUE);
        setAtReturn = eventSet();
    } else {
        EXPECT_TRUE(hold.awaitWaiterOr([&] { return back.load(); }))
            << "the wait returned before the completion";
        hold.release();
        taker.join();
    }
    EXPECT_TRUE(setAtReturn) << "the status was taken with the event still to be set";
    EXPECT_TRUE(ok);
    EXPECT_EQ(bytes, sizeof(DeviceStatus));
}

INSTANTIATE_TEST_SUITE_P(
    Takings, StatusTakenTest,
    testing::Values(TakingCase{"GetOverlappedResultWaiting", Taking::WaitingResult, false},
                    TakingCase{"GetOverlappedResultNotWaiting", Taking::ResultWithoutWait, true},
                    TakingCase{"GetOverlappedResultExNotWaiting", Taking::ResultEx, true}),
    [](const testing::TestParamInfo<TakingCase>& info) { return info.param.name; });

TEST_F(OwnRecordTest, ARecordReusedOnceItsStatusIsThereGetsNoSetOfTheRequestBefore) {
    driver_->hold(IOCTL_HVAUDIO_GET_STATUS);
    // The record is reused at once once its status is there; the next request stays in flight.
    bool reused = false;
    auto reuseOnceEnded = [&] {
        if (!reused && statusThere()) reused = issue(IOCTL_HVAUDIO_GET_STATUS);
        return reused;
    };
    {
        CompletionHold hold;
        ASSERT_TRUE(issue(IOCTL_HVAUDIO_GET_LATENCY_INFO));
        ASSERT_EQ(hold.awaitHeld(), &overlapped_);
        // Looks while the completion is held, as a polling caller would.
        constexpr int kLooks = 10000;
        for (int i = 0; i < kLooks && !reuseOnceEnded(); ++i) std::this_thread::yield();
        hold.release();
        EXPECT_TRUE(hold.awaitFinished());
    }
    ASSERT_TRUE(eventually(reuseOnceEnded));
    EXPECT_TRUE(heldAtDriver());
    EXPECT_FALSE(eventSet()) << "the request before set the event of the one in flight";
    DWORD bytes = 0;
    EXPECT_FALSE(GetOverlappedResult(file_, &overlapped_, &bytes, FALSE));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_INCOMPLETE));
    driver_->releaseHeld();
    EXPECT_TRUE(GetOverlappedResult(file_, &overlapped_, &bytes, TRUE));
    EXPECT_EQ(bytes, sizeof(DeviceStatus));
}

TEST_F(OwnRecordTest, ACallerPollingTheStatusAndReusingTheRecordSeesEachSetWithItsOwnRequest) {
    // No hold: completions as they come, each looked at by a caller that spins on the status.
    constexpr int kRequests = 3000;
    int statusBeforeItsSet = 0, straySets = 0;
    for (int i = 0; i < kRequests; ++i) {
        ASSERT_TRUE(issue(IOCTL_HVAUDIO_GET_STATUS));
        // The event is looked at first: set with no status, it is not this request's.
        while (!statusThere())
            if (eventSet() && !statusThere()) {
                ++straySets;
                ResetEvent(overlapped_.hEvent);
            }
        if (!eventSet()) ++statusBeforeItsSet;
    }
    EXPECT_EQ(statusBeforeItsSet, 0) << "of " << kRequests << " requests";
    EXPECT_EQ(straySets, 0) << "of " << kRequests << " requests";
}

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
        first = routine(IOCTL_HVAUDIO_GET_LATENCY_INFO, &latency, sizeof latency, &returned, kLongTimeoutMs,
                        &abort);
        firstBack = true;
        // The next request on the thread's record, into a buffer gone once the call is back.
        auto status = std::make_unique<DeviceStatus>();
        second =
            routine(IOCTL_HVAUDIO_GET_STATUS, status.get(), sizeof *status, &secondReturned, kLongTimeoutMs);
        secondBack = true;
    });
    const OVERLAPPED* record = hold.awaitHeld();
    ASSERT_NE(record, nullptr);
    const HANDLE event = record->hEvent;
    // The wait ends with the completion held.
    SetEvent(abort);
    // Let go once the first call waits for the completion, or once the next request is at the driver.
    hold.awaitWaiterOr([&] { return firstBack && log().heldCount == 1; });
    hold.release();
    EXPECT_TRUE(hold.awaitFinished());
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
            first =
                routine(IOCTL_HVAUDIO_GET_LATENCY_INFO, &latency, sizeof latency, &returned, kLongTimeoutMs);
            auto status = std::make_unique<DeviceStatus>();
            second = routine(IOCTL_HVAUDIO_GET_STATUS, status.get(), sizeof *status, &secondReturned,
                             kLongTimeoutMs);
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
