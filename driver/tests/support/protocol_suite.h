// The table-driven protocol suite: each case is one control request sent through the Win32
// stand-in to the driver under an in-process host, with the status and reply length the driver
// must give and, where it matters, the first bytes of the reply. Every case runs from a 64-bit
// and from a 32-bit process.
//
// Each layer of the driver brings its own table in a file of its own and instantiates the suite
// with it (INSTANTIATE_PROTOCOL_CASES); the cases of one table share a device setup.
#pragma once

#include "driver_host.h"
#include "protocol_records.h"

#include <cstring>
#include <initializer_list>
#include <tuple>

namespace drvtest {

enum class Setup {
    Velmo,                     // the shipped module with a Korvane Velmo
    VelmoInDfuMode,            // the shipped module with a Korvane Velmo in firmware-update mode
    VelmoWithoutDfuInterface,  // a Velmo whose configuration has no firmware-update interface
};

struct ProtocolCase {
    const char* name;  // letters, digits and underscores
    std::uint32_t code;
    std::vector<std::uint8_t> input = {};
    std::uint32_t outputLength = 0;
    std::uint32_t status = status::kSuccess;
    std::uint32_t reply = 0;
    // When not empty: the first bytes the output must hold.
    std::vector<std::uint8_t> replyStart = {};
    // Codes sent first, without buffers, each of which must succeed.
    std::vector<std::uint32_t> first = {};
};

// Test names and failure messages show a case by its name.
void PrintTo(Setup setup, std::ostream* out);
void PrintTo(const ProtocolCase& c, std::ostream* out);

class ProtocolSuite : public DriverHostTest,
                      public testing::WithParamInterface<std::tuple<Setup, ProtocolCase, bool>> {};

std::string protocolCaseName(const testing::TestParamInfo<ProtocolSuite::ParamType>& info);

}  // namespace drvtest

#define INSTANTIATE_PROTOCOL_CASES(name, setup, cases)                                       \
    INSTANTIATE_TEST_SUITE_P(                                                                \
        name, ProtocolSuite,                                                                 \
        testing::Combine(testing::Values(setup), testing::ValuesIn(cases), testing::Bool()), \
        protocolCaseName)
