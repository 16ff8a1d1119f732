// Settings changed by another program while a host streams: the driver tells the host (a new
// rate, then a reset request), and the host's reset cycle streams at the new settings.
#include "e2e_machine.h"

namespace asiotest {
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
        const std::size_t ratesBefore = host_->rateChanges().size();
        const int resetsBefore = host_->resetRequests();
        ASSERT_NO_FATAL_FAILURE(changeSettingsAndAwaitRestart(c.command, number));
        EXPECT_EQ(rateChangesSince(ratesBefore), c.rateChanges);
        EXPECT_EQ(host_->resetRequests() - resetsBefore, 1) << "one reset request for one change";
        EXPECT_EQ(host_->bufferSizeChanges(), 0) << "a reset is asked for while no settings dialog is open";
        expectStreamingAt(c.rate, c.bufferSize, number);
        EXPECT_EQ(bus().velmo(busIndex_)->state().sampleRate, static_cast<std::uint32_t>(c.rate));
    }
}

}  // namespace
}  // namespace asiotest
