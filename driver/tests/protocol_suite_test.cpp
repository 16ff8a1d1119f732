// The protocol suite's one test; the case tables live beside it, one file per layer.
#include "support/protocol_suite.h"
#include "support/kernel_probe.h"

namespace drvtest {

std::string protocolCaseName(const testing::TestParamInfo<ProtocolSuite::ParamType>& info) {
    return std::string(std::get<1>(info.param).name) + (std::get<2>(info.param) ? "_from32Bit" : "");
}

void PrintTo(Setup setup, std::ostream* out) {
    switch (setup) {
        case Setup::Velmo:
            *out << "Velmo";
            break;
        case Setup::VelmoInDfuMode:
            *out << "VelmoInDfuMode";
            break;
        case Setup::VelmoWithoutDfuInterface:
            *out << "VelmoWithoutDfuInterface";
            break;
    }
}
void PrintTo(const ProtocolCase& c, std::ostream* out) {
    *out << c.name;
}

namespace {

TEST_P(ProtocolSuite, Reply) {
    const auto& [setup, c, from32Bit] = GetParam();
    ASSERT_TRUE(startHost());
    hv::device::VelmoLayout layout;
    layout.dfuInterface = setup != Setup::VelmoWithoutDfuInterface;
    ASSERT_NE(plugVelmo(layout, setup == Setup::VelmoInDfuMode), 0);
    HANDLE device = openDevice(from32Bit);
    ASSERT_NE(device, INVALID_HANDLE_VALUE);

    for (std::uint32_t code : c.first) {
        Reply before = ioctl(device, code);
        ASSERT_EQ(statusText(before.status), statusText(status::kSuccess))
            << "code sent first: " << std::hex << code;
    }
    Reply reply = ioctl(device, c.code, c.input, c.outputLength);
    EXPECT_EQ(statusText(reply.status), statusText(c.status));
    EXPECT_EQ(reply.information, c.reply);
    ASSERT_LE(c.replyStart.size(), reply.output.size());
    EXPECT_EQ(std::vector<std::uint8_t>(reply.output.begin(), reply.output.begin() + c.replyStart.size()),
              c.replyStart);
}

}  // namespace
}  // namespace drvtest
