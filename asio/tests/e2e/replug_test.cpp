// The interface's cable pulled and plugged in again while a host streams: the driver hears of the
// device's return on the host's thread, asks the host to reset, and the reset streams again.
#include "e2e_machine.h"

namespace asiotest {
namespace {

TEST_F(EndToEnd, AfterTheCableIsPluggedInAgainTheHostsResetStreamsAgain) {
    int number = 0;
    ASSERT_NO_FATAL_FAILURE(plugAndInitDriver(number));
    ASSERT_EQ(host_->createAndStart(), ASE_OK);
    const std::uint64_t wanted = 8 * static_cast<std::uint64_t>(host_->bufferSize());
    ASSERT_TRUE(host_->pumpUntil([&] { return host_->loopback().checkedSamples() >= wanted; }))
        << host_->loopback().describe();
    EXPECT_TRUE(host_->loopback().intact()) << host_->loopback().describe();

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        pullCable();
        // The driver's handle goes when it hears of the removal, and the device with it.
        ASSERT_TRUE(host_->pumpUntil([&] {
            return host().devices().empty() || host().waitForRemovals(std::chrono::milliseconds(0));
        })) << "the driver kept the removed device open";
        EXPECT_EQ(host_->restarts(), round) << "a removal alone asks the host for nothing";

        const int number = plugCableAgain();
        ASSERT_NE(number, 0);
        ASSERT_TRUE(host_->pumpUntil([&] {
            return !host_->restartError().empty() ||
                   (host_->restarts() > round && host_->loopback().checkedSamples() >= wanted);
        })) << describe(number);
        EXPECT_TRUE(host_->restartError().empty()) << host_->restartError();
        EXPECT_TRUE(host_->loopback().intact()) << host_->loopback().describe();
    }
}

}  // namespace
}  // namespace asiotest
