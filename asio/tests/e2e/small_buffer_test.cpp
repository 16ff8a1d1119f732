// Process buffers small against the USB buffer: one input completion then completes several
// periods at once (at 48 kHz with a 4 ms USB buffer and 32 samples, six), and every one of them
// must reach the host and come back, sample for sample.
#include "e2e_machine.h"

#include "support/engine_probe.h"

#include <string>

namespace asiotest {
namespace {

TEST_F(EndToEnd, EveryPeriodOfAUsbBufferReachesTheHostWithSmallProcessBuffers) {
    int number = 0;
    ASSERT_NO_FATAL_FAILURE(plugAndInitDriver(number));
    IASIO* driver = host_->driver();

    struct Case {
        double rate;
        int usbBufferMs;
    } const cases[] = {{44100, 3}, {48000, 4}};
    for (const Case& c : cases) {
        ASSERT_EQ(driver->setSampleRate(c.rate), ASE_OK);
        ASSERT_EQ(host_->createAndStart(), ASE_OK);
        for (const char* command : {"usb ", "buffer "}) {
            const std::string argument = command[0] == 'u' ? std::to_string(c.usbBufferMs) : "256";
            std::string output;
            const int restartsBefore = host_->restarts();
            ASSERT_EQ(runBuilt(std::string("asio_e2e_settings ") + command + argument, &output), 0) << output;
            // Nothing to restart for when the setting was already in place.
            if (output.find("unchanged") == std::string::npos) {
                ASSERT_TRUE(host_->pumpUntil([&] { return host_->restarts() > restartsBefore; }))
                    << command << argument << ": " << describe(number);
            }
        }
        for (const int samples : {32, 64, 256}) {
            SCOPED_TRACE(testing::Message() << c.rate << " Hz, USB buffer " << c.usbBufferMs << " ms, "
                                            << samples << " samples");
            if (samples != host_->bufferSize()) {
                std::string output;
                const int restartsBefore = host_->restarts();
                ASSERT_EQ(runBuilt("asio_e2e_settings buffer " + std::to_string(samples), &output), 0)
                    << output;
                ASSERT_TRUE(host_->pumpUntil([&] { return host_->restarts() > restartsBefore; }))
                    << describe(number);
            }
            ASSERT_EQ(host_->bufferSize(), samples);
            const std::uint64_t callbacksBefore = host_->callbacks();
            // Enough periods that the ring's slots are reused many times over.
            const std::uint64_t wanted = 64 * static_cast<std::uint64_t>(samples);
            EXPECT_TRUE(host_->pumpUntil([&] {
                const LoopbackCheck loopback = host_->loopback();
                return loopback.checkedSamples() >= wanted || loopback.damaged() ||
                       (loopback.delay() < 0 && host_->callbacks() - callbacksBefore > 4096);
            })) << describe(number);
            const LoopbackCheck loopback = host_->loopback();
            EXPECT_TRUE(loopback.intact()) << describe(number);
            EXPECT_GE(loopback.checkedSamples(), wanted) << describe(number);
            EXPECT_TRUE(host_->restartError().empty()) << host_->restartError();
        }
        host_->stopAndDispose();
    }
    EXPECT_EQ(drvtest::engineView(host().frameworkDevice(number)).outputUnderruns, 0u)
        << "the driver's thread answered every period";
}

}  // namespace
}  // namespace asiotest
