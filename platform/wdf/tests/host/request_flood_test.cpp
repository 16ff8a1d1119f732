// The request flood's own bounds: it sends no buffer longer than a request carries, since the
// refusal of one would come from its own process and tell nothing of the host.
#include "host_fixture.h"

#include <win32/internal/device_wire.h>

#include <hvtest/shell_command.h>
#include <hvtest/test_programs.h>

#include <string>

namespace hv::wdfhost::test {
namespace {

class RequestFlood : public HostFixture {
protected:
    static int flood(const std::string& arguments, std::string* output) {
        return hv::test::runShellCommand(hv::test::testProgram("wdf_request_flood") + " " + arguments,
                                         output);
    }
};

TEST_F(RequestFlood, ALengthOverTheLongestBufferIsRefusedAndOneUpToItLeavesNothingRefusedAtHome) {
    const std::string longest = std::to_string(hv::win32::wire::kMaxBufferLength);
    std::string output;
    for (const std::string& over :
         {std::to_string(hv::win32::wire::kMaxBufferLength + 1), std::string("-1")}) {
        SCOPED_TRACE(over);
        EXPECT_EQ(flood("--requests 1 --max-length " + over, &output), 2) << output;
        EXPECT_NE(output.find("--max-length takes at most " + longest + " bytes, not " + over),
                  std::string::npos)
            << output;
    }
    EXPECT_EQ(flood("--requests 20 --max-length " + longest, &output), 0) << output;
    EXPECT_NE(output.find("flood: 20 requests"), std::string::npos) << output;
    EXPECT_NE(output.find(" 0 refused before they left this process"), std::string::npos) << output;
}

}  // namespace
}  // namespace hv::wdfhost::test
