// A stream's first start at the smallest process buffers, as asiohost starts it: the rate and
// the buffer are the device's settings before the driver is loaded, and the stream starts once.
// Nothing fails on the way, so no error counter moves.
#include "e2e_machine.h"

#include "support/engine_probe.h"

#include <ostream>
#include <string>

namespace asiotest {
namespace {

struct FirstStart {
    double rate;
    LONG samples;
};

void PrintTo(const FirstStart& c, std::ostream* out) {
    *out << c.rate << " Hz, " << c.samples << " samples";
}

class StreamStart : public EndToEnd, public testing::WithParamInterface<FirstStart> {};

TEST_P(StreamStart, CountsNoErrorWhereNothingFailed) {
    const FirstStart c = GetParam();
    const int number = plugLoopedVelmo();
    ASSERT_NE(number, 0);
    for (const std::string& command :
         {"rate " + std::to_string(static_cast<int>(c.rate)), "buffer " + std::to_string(c.samples)}) {
        std::string output;
        ASSERT_EQ(runBuilt("asio_e2e_settings " + command, &output), 0) << output;
    }
    std::string error;
    ASSERT_TRUE(host_->load(&error)) << error;
    ASSERT_EQ(host_->driver()->init(nullptr), ASIOTrue) << host_->errorMessage();
    ASSERT_EQ(host_->createAndStart(), ASE_OK);
    ASSERT_EQ(host_->bufferSize(), c.samples);
    const auto samples = static_cast<std::uint64_t>(c.samples);
    ASSERT_TRUE(host_->pumpUntil([&] { return host_->loopback().checkedSamples() >= 256 * samples; }))
        << describe(number);
    EXPECT_TRUE(host_->loopback().intact()) << describe(number);
    const drvtest::EngineView engine = drvtest::engineView(host().frameworkDevice(number));
    EXPECT_EQ(engine.outputUsbErrors, 0u) << describe(number);
    EXPECT_EQ(engine.inputUsbErrors, 0u) << describe(number);
    EXPECT_EQ(engine.inputDataErrors, 0u) << describe(number);
    EXPECT_EQ(host_->restarts(), 0) << describe(number);
}

INSTANTIATE_TEST_SUITE_P(SmallestBuffers, StreamStart,
                         testing::Values(FirstStart{44100, 32}, FirstStart{48000, 32}, FirstStart{88200, 64},
                                         FirstStart{96000, 64}, FirstStart{44100, 64},
                                         FirstStart{44100, 256}),
                         [](const testing::TestParamInfo<FirstStart>& info) {
                             return std::to_string(static_cast<int>(info.param.rate)) + "Hz" +
                                    std::to_string(info.param.samples) + "Samples";
                         });

}  // namespace
}  // namespace asiotest
