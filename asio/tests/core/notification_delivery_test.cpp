// A setting change reaches the host whatever meets its notification: a stop that comes with it
// or before it, a stop after which the next start has to tell it, and requests to the kernel
// driver that time out while it is read.
#include "driver_fixture.h"

#include <hvaudio_protocol.h>

#include <atomic>
#include <ostream>
#include <thread>

namespace asiotest {
namespace {

constexpr std::uint32_t kNewRate = 96000;

class NotificationDelivery : public DriverFixture {
protected:
    // Another program sets a new rate: the kernel driver keeps the code and sets the event.
    void changeRate() {
        const std::uint32_t rate = kNewRate;
        ASSERT_TRUE(sendToDevice(IOCTL_HVAUDIO_SET_SAMPLE_RATE, &rate, sizeof rate));
        SetEvent(driver_->notificationEvent());
    }

    // The host heard of the new rate once and was asked to reset once.
    void expectHostTold() {
        EXPECT_EQ(host_.rateChanges(), std::vector<double>{double(kNewRate)});
        std::vector<LONG> requests;
        for (const auto& r : host_.requests()) requests.push_back(r.selector);
        EXPECT_EQ(requests, std::vector<LONG>{kAsioResetRequest});
    }
    bool hostTold() { return !host_.rateChanges().empty(); }
    // The reset request comes last: once it is in, the host has been told everything.
    bool hostAskedToReset() { return !host_.requests().empty(); }

    // A start after a change the host has not heard of yet: its ring no longer fits the new
    // buffer size, so the start fails, but the host is told before it returns, and its reset
    // cycle streams at the new settings.
    void expectToldByTheFailedStartAndResetStreams() {
        EXPECT_EQ(driver_->start(), ASE_NotPresent);
        expectHostTold();
        ASSERT_EQ(driver_->disposeBuffers(), ASE_OK);
        LONG minimum, maximum, preferred, granularity;
        ASSERT_EQ(driver_->getBufferSize(&minimum, &maximum, &preferred, &granularity), ASE_OK);
        EXPECT_NE(preferred, kFakeBufferSize) << "the preset's size at the new rate";
        ASSERT_EQ(createAllBuffers(preferred), ASE_OK);
        EXPECT_EQ(driver_->start(), ASE_OK);
    }

    // Holds the streaming thread in the host's next buffer switch until release().
    void holdInBufferSwitch() {
        host_.onBufferSwitch = [this](LONG) {
            inside_.store(true);
            inside_.notify_all();
            released_.wait(false);
        };
        kernel_->completePeriod();
        inside_.wait(false);
    }
    void release() {
        released_.store(true);
        released_.notify_all();
    }
    // Stops on a host thread of its own; returns once the stop has asked the streaming thread to end.
    std::thread stopMeanwhile(std::atomic<ASIOError>& result) {
        std::thread stopper([this, &result] { result = driver_->stop(); });
        EXPECT_TRUE(KernelSide::waitFor(
            [&] { return WaitForSingleObject(driver_->stopEvent(), 0) == WAIT_OBJECT_0; }));
        return stopper;
    }

    void TearDown() override {
        release();
        DriverFixture::TearDown();
    }

private:
    std::atomic<bool> inside_{false};
    std::atomic<bool> released_{false};
};

// The stop and the notification both land while the streaming thread is busy in the host's
// callback, in either order: the thread passes the change on before the stop returns.
struct StopOrder {
    const char* name;
    bool notificationFirst;
};
void PrintTo(const StopOrder& order, std::ostream* out) {
    *out << order.name;
}

class StopMeetsNotification : public NotificationDelivery, public testing::WithParamInterface<StopOrder> {};

TEST_P(StopMeetsNotification, TheChangeReachesTheHostBeforeTheStopReturns) {
    ASSERT_NO_FATAL_FAILURE(startStreaming());
    ASSERT_NO_FATAL_FAILURE(holdInBufferSwitch());
    std::atomic<ASIOError> stopped{ASE_HWMalfunction};
    if (GetParam().notificationFirst) {
        ASSERT_NO_FATAL_FAILURE(changeRate());
    }
    std::thread stopper = stopMeanwhile(stopped);
    if (!GetParam().notificationFirst) {
        ASSERT_NO_FATAL_FAILURE(changeRate());
    }
    release();
    stopper.join();
    EXPECT_EQ(stopped.load(), ASE_OK);
    expectHostTold();
}

INSTANTIATE_TEST_SUITE_P(Orders, StopMeetsNotification,
                         testing::Values(StopOrder{"NotificationThenStop", true},
                                         StopOrder{"StopThenNotification", false}),
                         [](const testing::TestParamInfo<StopOrder>& info) { return info.param.name; });

// A notification that comes once the thread has gone is not lost either: the next start's thread
// finds its event still set.
TEST_F(NotificationDelivery, ANotificationAfterTheStopReachesTheHostFromTheNextStart) {
    ASSERT_NO_FATAL_FAILURE(startStreaming());
    ASSERT_EQ(driver_->stop(), ASE_OK);
    ASSERT_NO_FATAL_FAILURE(changeRate());
    EXPECT_FALSE(hostTold());
    expectToldByTheFailedStartAndResetStreams();
}

// While the driver host stalls, a request the notification needs times out: the read of the code
// (the kernel driver keeps a code it did not hand over) or the read of the new settings (the code
// was taken; the host must not be told the rate cached before the change). Once the kernel driver
// answers again the host is told the new rate.
struct StalledRequest {
    const char* name;
    std::uint32_t code;
};
void PrintTo(const StalledRequest& request, std::ostream* out) {
    *out << request.name;
}

class StalledNotification : public NotificationDelivery, public testing::WithParamInterface<StalledRequest> {
protected:
    // A rate change whose notification meets the stalled request until it has timed out once.
    void changeRateWhileStalled() {
        control_->hold(GetParam().code);
        ASSERT_NO_FATAL_FAILURE(changeRate());
        ASSERT_TRUE(KernelSide::waitFor([&] { return control_->log().cancelledCount >= 1; }));
    }
};

TEST_P(StalledNotification, TheHostIsToldOnceTheKernelDriverAnswersAgain) {
    ASSERT_NO_FATAL_FAILURE(startStreaming());
    ASSERT_NO_FATAL_FAILURE(changeRateWhileStalled());
    control_->normal(GetParam().code);
    ASSERT_TRUE(KernelSide::waitFor([&] { return hostAskedToReset(); }));
    expectHostTold();
}

// The stop comes while the read is still owed and the kernel driver still stalls: the next run
// asks again.
TEST_P(StalledNotification, OneStillOwedAtAStopIsAskedForByTheNextRun) {
    ASSERT_NO_FATAL_FAILURE(startStreaming());
    ASSERT_NO_FATAL_FAILURE(changeRateWhileStalled());
    ASSERT_EQ(driver_->stop(), ASE_OK);
    EXPECT_FALSE(hostTold());
    control_->normal(GetParam().code);
    expectToldByTheFailedStartAndResetStreams();
}

INSTANTIATE_TEST_SUITE_P(Requests, StalledNotification,
                         testing::Values(StalledRequest{"ReadingTheCode", IOCTL_HVAUDIO_GET_NOTIFICATION},
                                         StalledRequest{"ReadingTheSettings",
                                                        IOCTL_HVAUDIO_GET_LATENCY_INFO}),
                         [](const testing::TestParamInfo<StalledRequest>& info) { return info.param.name; });

}  // namespace
}  // namespace asiotest
