// Settings changed by another program while a host streams: the driver tells the host (a new
// rate, then a reset request), and the host's reset cycle streams at the new settings.
#include "e2e_machine.h"

namespace asioe2e {
namespace {

TEST_F(EndToEnd, ChangesFromAnotherProgramReachTheHostAndItsResetStreamsAgain) {
    int number = 0;
    ASSERT_NO_FATAL_FAILURE(plugAndInitDriver(number));
    IASIO* driver = host_->driver();
    ASSERT_EQ(driver->setSampleRate(44100), ASE_OK);
    ASSERT_EQ(host_->createAndStart(), ASE_OK);
    ASSERT_TRUE(host_->pumpUntil([&] { return host_->loopback().checkedSamples() > 0; }));

    struct Case {
        const char* what;
        const char* command;
        std::vector<double> rateChanges;  // told to the host by this change
        double rate;
        LONG bufferSize;
    } const cases[] = {
        {"a new rate", "rate 48000", {48000}, 48000, 256},
        {"a new process buffer alone", "buffer 128", {}, 48000, 128},
        {"a new USB buffer: a format change at the same rate", "usb 2", {48000}, 48000, 128},
        {"a new rate keeps the custom process buffer", "rate 96000", {96000}, 96000, 128},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<double> ratesBefore = host_->rateChanges();
        const int restartsBefore = host_->restarts();
        const int resetsBefore = host_->resetRequests();
        std::string output;
        ASSERT_EQ(runBuilt(std::string("asio_e2e_settings ") + c.command, &output), 0) << output;

        // The host restarts once it is told, and the new stream carries the loopback again.
        ASSERT_TRUE(host_->pumpUntil([&] {
            return !host_->restartError().empty() ||
                   (host_->restarts() > restartsBefore && host_->loopback().checkedSamples() >= 8 * 256u);
        })) << describe(number);
        std::vector<double> told = host_->rateChanges();
        told.erase(told.begin(), told.begin() + static_cast<std::ptrdiff_t>(ratesBefore.size()));
        EXPECT_EQ(told, c.rateChanges);
        EXPECT_EQ(host_->resetRequests() - resetsBefore, 1) << "one reset request for one change";
        EXPECT_EQ(host_->bufferSizeChanges(), 0) << "a reset is asked for while no settings dialog is open";
        EXPECT_TRUE(host_->restartError().empty()) << host_->restartError();
        EXPECT_TRUE(host_->loopback().intact()) << describe(number);
        EXPECT_EQ(host_->bufferSize(), c.bufferSize);
        ASIOSampleRate rate = 0;
        ASSERT_EQ(driver->getSampleRate(&rate), ASE_OK);
        EXPECT_EQ(rate, c.rate);
        EXPECT_EQ(bus().velmo(busIndex_)->state().sampleRate, static_cast<std::uint32_t>(c.rate));
    }
}

}  // namespace
}  // namespace asioe2e
