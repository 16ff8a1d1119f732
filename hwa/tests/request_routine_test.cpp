// The overlapped request routine against a driver that holds its reply: the time-out (given, and
// the default of 500 ms), the cancellation that follows it, a reply that comes all the same, the
// abort event, and the caller's buffer, which nothing writes into once the routine has returned.
#include <hwa/audio_interface_device.h>

#include "support/connected_device.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>

using HV::HWA2::test::ConnectedDeviceTest;
using Clock = std::chrono::steady_clock;

namespace {

class RequestRoutineTest : public ConnectedDeviceTest {
protected:
    std::uint32_t status(void* buffer, std::uint32_t* returned, std::uint32_t timeoutMs,
                         const HANDLE* abort = nullptr) {
        return device_.device()->deviceIoControl(IOCTL_HVAUDIO_GET_STATUS, nullptr, 0, buffer,
                                                 sizeof(DeviceStatus), returned, timeoutMs, abort);
    }
    static long long msSince(Clock::time_point start) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    }
};

TEST_F(RequestRoutineTest, AHeldReplyTimesOutIsCancelledAndNeverReachesTheBuffer) {
    driver_->hold(IOCTL_HVAUDIO_GET_STATUS);
    unsigned char buffer[sizeof(DeviceStatus)];
    std::memset(buffer, 0x55, sizeof buffer);
    std::uint32_t returned = 99;
    const auto start = Clock::now();
    EXPECT_EQ(status(buffer, &returned, 40), static_cast<std::uint32_t>(WAIT_TIMEOUT));
    EXPECT_GE(msSince(start), 40);
    EXPECT_EQ(returned, 0u);
    // The cancellation reached the driver before the routine returned.
    fakevelmo::Log log = this->log();
    EXPECT_EQ(log.cancelledCount, 1u);
    EXPECT_EQ(log.heldCount, 0u);
    // Releasing what the driver holds now writes nothing.
    driver_->releaseHeld();
    for (unsigned char b : buffer) ASSERT_EQ(b, 0x55);

    // The thread's record serves the next request.
    driver_->normal(IOCTL_HVAUDIO_GET_STATUS);
    EXPECT_EQ(status(buffer, &returned, 0), 0u);
    EXPECT_EQ(returned, sizeof(DeviceStatus));
}

TEST_F(RequestRoutineTest, AReplyHeldPastCancellationIsWaitedForAndStands) {
    // The driver ignores the cancellation and answers later: the routine returns only once the
    // reply has landed, so nothing lands after it, and reports the reply, which the driver may
    // have given up something for (a notification code it cleared).
    driver_->holdPastCancel(IOCTL_HVAUDIO_GET_STATUS, 120);
    unsigned char buffer[sizeof(DeviceStatus)];
    std::memset(buffer, 0x55, sizeof buffer);
    std::uint32_t returned = 99;
    const auto start = Clock::now();
    EXPECT_EQ(status(buffer, &returned, 20), 0u);
    EXPECT_GE(msSince(start), 120);
    EXPECT_EQ(returned, sizeof(DeviceStatus));
    EXPECT_EQ(log().heldCount, 0u);
    unsigned char atReturn[sizeof buffer];
    std::memcpy(atReturn, buffer, sizeof buffer);
    EXPECT_EQ(atReturn[0], 0xEE);
    driver_->releaseHeld();
    EXPECT_EQ(std::memcmp(atReturn, buffer, sizeof buffer), 0);
}

TEST_F(RequestRoutineTest, TimeOutZeroWaitsHalfASecond) {
    driver_->hold(IOCTL_HVAUDIO_GET_STATUS);
    DeviceStatus result{};
    const auto start = Clock::now();
    EXPECT_FALSE(device_.readStatus(result));
    EXPECT_GE(msSince(start), 500);
    EXPECT_EQ(log().cancelledCount, 1u);
}

TEST_F(RequestRoutineTest, TheAbortEventEndsTheWait) {
    driver_->hold(IOCTL_HVAUDIO_GET_STATUS);
    HANDLE abort = CreateEventW(nullptr, TRUE, TRUE, nullptr);
    unsigned char buffer[sizeof(DeviceStatus)];
    std::memset(buffer, 0x55, sizeof buffer);
    EXPECT_EQ(status(buffer, nullptr, 10000, &abort), static_cast<std::uint32_t>(ERROR_CANCELLED));
    // Cancelled before or after it reached the driver: either way it is over.
    EXPECT_EQ(log().heldCount, 0u);
    driver_->releaseHeld();
    for (unsigned char b : buffer) ASSERT_EQ(b, 0x55);
    CloseHandle(abort);

    // Without the abort set, a reply wins.
    driver_->normal(IOCTL_HVAUDIO_GET_STATUS);
    HANDLE idle = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::uint32_t returned = 0;
    EXPECT_EQ(status(buffer, &returned, 0, &idle), 0u);
    EXPECT_EQ(returned, sizeof(DeviceStatus));
    CloseHandle(idle);
}

TEST_F(RequestRoutineTest, FailuresComeBackAsWin32Codes) {
    driver_->refuse(IOCTL_HVAUDIO_GET_STATUS,
                    static_cast<std::int32_t>(0xC0000010));  // invalid device request
    DeviceStatus result{};
    EXPECT_EQ(status(&result, nullptr, 0), static_cast<std::uint32_t>(ERROR_INVALID_FUNCTION));
    device_.device()->close();
    EXPECT_EQ(status(&result, nullptr, 0), static_cast<std::uint32_t>(ERROR_INVALID_HANDLE));
}

}  // namespace
