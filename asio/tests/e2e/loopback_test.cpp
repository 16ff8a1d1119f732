// All ten outputs through the kernel driver, the device and its loopback, and back on the ten
// inputs, at every rate the device runs at.
#include "e2e_machine.h"

#include "support/engine_probe.h"

#include <cstdio>

namespace asiotest {
namespace {

TEST_F(EndToEnd, EveryOutputComesBackBitExactOnItsInputAtEveryRate) {
    int number = 0;
    ASSERT_NO_FATAL_FAILURE(plugAndInitDriver(number));
    IASIO* driver = host_->driver();

    // Each rate gets its own createAndStart and stopAndDispose on the same driver.
    for (const double rate : {44100.0, 48000.0, 88200.0, 96000.0}) {
        SCOPED_TRACE(testing::Message() << rate << " Hz");
        ASSERT_EQ(driver->setSampleRate(rate), ASE_OK);
        ASSERT_EQ(host_->createAndStart(), ASE_OK);
        // Sixteen buffers of checked samples on the slowest channel, for example 4096 with a
        // 256-sample buffer.
        const std::uint64_t wanted = 16 * static_cast<std::uint64_t>(host_->bufferSize());
        EXPECT_TRUE(host_->pumpUntil([&] {
            const LoopbackCheck loopback = host_->loopback();
            // Stops early once damaged, since more pumping cannot make it intact; the intact check
            // below then fails with the per-channel description.
            return loopback.checkedSamples() >= wanted || loopback.damaged();
        })) << "the loopback did not come back\n"
            << describe(number);
        host_->stopAndDispose();

        // A fresh snapshot after stopping, so the verdict and delay reflect the stream as it
        // ended.
        const LoopbackCheck loopback = host_->loopback();
        EXPECT_TRUE(loopback.intact()) << loopback.describe();
        EXPECT_GE(loopback.checkedSamples(), wanted);
        ASIOSampleRate now = 0;
        ASSERT_EQ(driver->getSampleRate(&now), ASE_OK);
        EXPECT_EQ(now, rate);
        EXPECT_EQ(bus().velmo(busIndex_)->state().sampleRate, static_cast<std::uint32_t>(rate))
            << "the rate the device was set to";
        EXPECT_TRUE(host_->restartError().empty()) << host_->restartError();
        std::printf("%.0f Hz, buffer %d: round trip %lld samples, reported latencies %d samples\n", rate,
                    host_->bufferSize(), static_cast<long long>(loopback.delay()),
                    host_->reportedRoundTrip());
    }
    // Checked once after all four rates, so an underrun at any rate fails the test.
    EXPECT_EQ(drvtest::engineView(host().frameworkDevice(number)).outputUnderruns, 0u)
        << "the driver's thread answered every period";
}

}  // namespace
}  // namespace asiotest
