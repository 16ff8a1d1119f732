// Many threads on one handle, as in the ASIO driver (host threads and the streaming thread): each
// request on its own record, cached records always seen whole, and a close and reopen of the
// handle while requests run.
#include <hwa/audio_interface_device.h>

#include "support/connected_device.h"
#include "support/request_mix.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using HV::HWA2::test::ConnectedDeviceTest;

namespace {

// The test driver reports input and output latencies as fixed offsets from the buffer size, so a
// record put together from two refreshes shows.
bool whole(const LatencyInfo& info) {
    return info.inputLatency == info.bufferSize + 40 && info.outputLatency == info.bufferSize + 20;
}

class ConcurrencyTest : public ConnectedDeviceTest {};

TEST_F(ConcurrencyTest, ManyThreadsOnOneHandle) {
    ASSERT_TRUE(device_.refreshLatencyInfo());
    constexpr int kThreads = 6;
    constexpr int kRounds = 40;
    const HV::HWA2::test::RequestMixResult result =
        HV::HWA2::test::runRequestMix(device_, kThreads, kRounds, 48000, 96000, whole);
    EXPECT_EQ(result.failures, 0);
    EXPECT_EQ(result.torn, 0);
    EXPECT_EQ(log().vendorRequestCount, std::uint32_t(kThreads * kRounds * 2 / 5));
}

TEST_F(ConcurrencyTest, CloseAndReopenWhileOthersSend) {
    constexpr int kThreads = 4;
    std::atomic<bool> stop{false};
    std::atomic<int> unexpected{0};
    std::atomic<int> answered{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            while (!stop.load()) {
                DeviceStatus status{};
                const std::uint32_t code = device_.device()->deviceIoControl(
                    IOCTL_HVAUDIO_GET_STATUS, nullptr, 0, &status, sizeof status, nullptr, 0, nullptr);
                // Answered, or refused because the handle is closed or closing.
                if (code == 0)
                    ++answered;
                else if (code != ERROR_INVALID_HANDLE && code != ERROR_OPERATION_ABORTED)
                    ++unexpected;
            }
        });
    }
    HV::HWA2::USBDevice& device = *device_.device();
    for (int round = 0; round < 20; ++round) {
        device.close();
        ASSERT_TRUE(device.open(path()));
    }
    stop = true;
    for (auto& t : threads) t.join();
    EXPECT_EQ(unexpected.load(), 0);
    EXPECT_GT(answered.load(), 0);
    DeviceStatus status{};
    EXPECT_TRUE(device_.readStatus(status));
}

TEST_F(ConcurrencyTest, CloseEndsARequestInFlightWithoutWaitingForItsTimeOut) {
    driver_->hold(IOCTL_HVAUDIO_GET_STATUS);
    std::atomic<std::uint32_t> code{0xFFFFFFFF};
    std::thread waiting([&] {
        DeviceStatus status{};
        code = device_.device()->deviceIoControl(IOCTL_HVAUDIO_GET_STATUS, nullptr, 0, &status, sizeof status,
                                                 nullptr, 60000, nullptr);
    });
    ASSERT_TRUE(HV::HWA2::test::pumpUntil([&] { return log().heldCount == 1; }));
    device_.device()->close();
    waiting.join();
    // Cancelled by the close, not timed out.
    EXPECT_EQ(code.load(), static_cast<std::uint32_t>(ERROR_OPERATION_ABORTED));
    EXPECT_EQ(log().cancelledCount, 1u);
}

}  // namespace
