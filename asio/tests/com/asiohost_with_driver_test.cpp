// asiohost with the registered driver module and the driver host's test driver: the host finds
// the driver, describes it, and sets the device's buffer configuration before it streams. (The
// test driver does not stream, so no period ever comes.)
#include "com_machine.h"

#include <gtest/gtest.h>

#include <string>

namespace asiotest {
namespace {

TEST(AsioHostWithDriver, DescribesTheDriverAndSetsTheDevicesBufferBeforeStreaming) {
    ComMachine machine;
    std::string output;
    ASSERT_EQ(runCommand(built("hvregsvr32") + " /s " + ComMachine::modulePath(), &output), 0) << output;
    const std::string host = built("asiohost") + " ";

    ASSERT_EQ(runCommand(host + "list", &output), 0);
    EXPECT_NE(output.find("Korvane Velmo\t{A336DCAE-6D86-458D-B0FF-FBBA0DE27443}\tKorvane Velmo"),
              std::string::npos)
        << output;
    EXPECT_EQ(runCommand(host + "info", &output), 3) << "no device yet";
    EXPECT_NE(output.find("init failed: Device not connected."), std::string::npos) << output;

    ASSERT_TRUE(machine.startHost());
    ASSERT_TRUE(machine.plugAudioInterface());
    ASSERT_EQ(runCommand(host + "info --driver \"korvane velmo\"", &output), 0) << output;
    for (const char* line :
         {"driver: Korvane Velmo (version 0x40200)", "channels: 10 in, 10 out", "in   0  Main Left",
          "out  9  Ch D right", "latencies: input 296, output 532 samples",
          "buffer size: min 256, max 256, preferred 256", "rates: 44100 48000 88200 96000",
          "clock 0: Internal (current)", "time info: yes"})
        EXPECT_NE(output.find(line), std::string::npos) << line << "\n" << output;

    // Every call can be traced at the driver's boundary, with its arguments and result.
    ASSERT_EQ(runCommand("HV_ASIO_TRACE=1 " + host + "info", &output), 0) << output;
    for (const char* line : {"ASIO: init((nil)) -> 1", "ASIO: getChannels -> 0 (10 in, 10 out)",
                             "ASIO: canSampleRate(32000) -> -995", "ASIO: future(10) -> 0x3F4847A0"})
        EXPECT_NE(output.find(line), std::string::npos) << line << "\n" << output;

    EXPECT_EQ(runCommand(host + "stream --seconds 0.2 --buffer 128 --usb-ms 2 --rate 96000", &output), 4)
        << output;
    EXPECT_NE(output.find("stream: 96000 Hz, buffer 128, 0.20 s"), std::string::npos) << output;
    EXPECT_NE(output.find("underruns: 0"), std::string::npos) << "read from the device's status\n" << output;
    EXPECT_NE(output.find("loopback: not back"), std::string::npos) << output;
    // The settings dialog opens inside the host while it streams, and closes again.
    EXPECT_EQ(runCommand(host + "panel --close-after 0.2 --seconds 0.1", &output), 4) << output;
    EXPECT_NE(output.find("controlPanel: ASE_OK"), std::string::npos) << output;
    // Without a display it cannot open: the host hears so at once and says why. (--close-after
    // only bounds a dialog that opened all the same.)
    EXPECT_EQ(
        runCommand("env -u HV_DISPLAY -u DISPLAY " + host + "panel --close-after 20 --seconds 0.1", &output),
        3)
        << output;
    EXPECT_NE(output.find("controlPanel: ASE_NotPresent"), std::string::npos) << output;
    EXPECT_NE(output.find("the driver's control panel cannot open: no display (DISPLAY is not set)"),
              std::string::npos)
        << output;
}

}  // namespace
}  // namespace asiotest
