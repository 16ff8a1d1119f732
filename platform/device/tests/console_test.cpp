// The `hvhost ctl` commands for the simulated device.
#include <device/device_console.h>

#include <kclock/virtual_clock.h>

#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <sstream>
#include <string>

namespace hv::device {
namespace {

// Members are built in the order they are declared, so the clock exists before the bus that takes
// it, and the bus exists before the console that takes the bus; reordering them would hand a
// constructor an object that is not built yet.
class Console : public ::testing::Test {
protected:
    kclock::VirtualClock clock;
    usb::Bus bus{clock};
    DeviceConsole console{bus};
};

// Every "error" answer here comes from a command that does not match the plug state, and none of
// those commands changes that state.
TEST_F(Console, PlugUnplugAndReplugKeepsTheStoredState) {
    EXPECT_EQ(console.execute("state"), "error: no device plugged in");
    EXPECT_EQ(console.execute("plug"), "ok address 1");
    EXPECT_EQ(console.execute("plug"), "error: already plugged in");
    // This is written to the flash's startup settings while the device is plugged in; after the
    // unplug and replug, the current state carries directThru[2], so the flash outlives the
    // replug.
    console.device()->flash()->startup.directThru[2] = true;
    EXPECT_EQ(console.execute("unplug"), "ok");
    EXPECT_TRUE(bus.addresses().empty());
    EXPECT_EQ(console.execute("unplug"), "error: not plugged in");
    EXPECT_EQ(console.execute("plug"), "ok address 1");
    EXPECT_TRUE(console.device()->state().current.directThru[2]);
    EXPECT_EQ(console.execute("unplug"), "ok");
    // The unplug before this frees address 1, so the DFU plug gets the same address again.
    EXPECT_EQ(console.execute("plug dfu"), "ok address 1");
    EXPECT_EQ(console.device(), nullptr);  // the DFU personality is not the audio device
}

// One table row: a command line and the text its answer must begin with; the "ok fault" rows check
// more than a bare "ok".
struct CommandCase {
    const char* line;
    const char* answerStart;
};

class Commands : public Console, public ::testing::WithParamInterface<CommandCase> {
protected:
    // Every case starts with the device plugged in, so an "error" in the table comes from the
    // command's own arguments and not from an empty bus.
    Commands() { console.execute("plug"); }
};

TEST_P(Commands, AreCheckedBeforeTheyAct) {
    std::string answer = console.execute(GetParam().line);
    // rfind with start position 0 can only match at position 0, so this is a starts-with check; on
    // failure the whole answer is printed.
    EXPECT_EQ(answer.rfind(GetParam().answerStart, 0), 0u) << answer;
}

INSTANTIATE_TEST_SUITE_P(
    Table, Commands,
    ::testing::Values(
        CommandCase{"ppm 100", "ok"}, CommandCase{"ppm -99.5", "ok"}, CommandCase{"ppm 1e9", "error"},
        CommandCase{"ppm fast", "error"}, CommandCase{"signal pattern", "ok"},
        CommandCase{"signal tone 3 440 0.5", "ok"}, CommandCase{"signal tone 10 440 0.5", "error"},
        CommandCase{"signal tone 1 440 2", "error"}, CommandCase{"signal file /nonexistent.wav", "error"},
        CommandCase{"loopback on 64", "ok"}, CommandCase{"loopback on -1", "error"},
        CommandCase{"loopback off", "ok"}, CommandCase{"midi 0 90 3c 64", "ok"},
        CommandCase{"midi 16 90", "error"}, CommandCase{"midi 0 zz", "error"},
        CommandCase{"midi 0 123", "error"}, CommandCase{"fault stall endpoint=0x82 count=2", "ok fault"},
        CommandCase{"fault late delay=16", "ok fault"}, CommandCase{"fault melt", "error"},
        CommandCase{"fault stall endpoint=300", "error"}, CommandCase{"fault stall banana", "error"},
        CommandCase{"fault clear", "ok"}, CommandCase{"record /nonexistent/dir/x.wav", "error"},
        CommandCase{"state", "ok rate=48000"}, CommandCase{"reboot", "error"}, CommandCase{"", "error"}),
    [](const ::testing::TestParamInfo<CommandCase>& info) {
        // The command line as a test name: letters and digits kept, everything else one '_'.
        std::string name;
        // Example: "ppm -99.5" at index 1 becomes "ppm__99_5_1", and the blank line at index 25
        // becomes "empty_25".
        for (const char* c = info.param.line; *c; ++c)
            name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
        // The index suffix keeps two names apart even when two command lines reduce to the same
        // string.
        return (name.empty() ? std::string("empty") : name) + "_" + std::to_string(info.index);
    });

// The endpoints `help` offers for endpoint=N are the device's own: every endpoint its configuration
// descriptor has, and the default pipe; each is taken as it is written there.
TEST_F(Console, HelpNamesTheEndpointsAFaultCanHit) {
    const std::string help = console.execute("help");
    const std::string prefix = "\nfault endpoints: ";
    const auto at = help.find(prefix);
    ASSERT_NE(at, std::string::npos) << help;
    // at points at the prefix's leading newline, so searching from at + 1 finds the end of the
    // endpoints line; the substring is just the comma-separated list.
    std::istringstream listed(help.substr(at + prefix.size(), help.find('\n', at + 1) - at - prefix.size()));
    std::set<unsigned> offered;
    for (std::string entry; std::getline(listed, entry, ',');) {
        // Leading spaces are dropped. With base 0, stoul reads "0x82" as hex and stops at the
        // first space, so a label after the number is ignored.
        const std::string number = entry.substr(entry.find_first_not_of(' '));
        offered.insert(static_cast<unsigned>(std::stoul(number, nullptr, 0)));
        // Only the number token goes into the command, and the fault parser must accept each
        // offered endpoint.
        const std::string fault = "fault stall endpoint=" + number.substr(0, number.find(' '));
        EXPECT_EQ(console.execute(fault).rfind("ok fault", 0), 0u) << fault;
    }
    // Endpoint 0, the default pipe, has no endpoint descriptor, so it is added to the set here.
    std::set<unsigned> endpoints{0};
    const std::vector<std::uint8_t> configuration = velmoConfiguration(VelmoLayout{});
    // Walks the descriptor chain: byte 0 of each descriptor is its length and byte 1 is its type.
    // A zero length ends the walk instead of looping forever, and i + 2 < size keeps the address
    // byte in range.
    for (std::size_t i = 0; i + 2 < configuration.size() && configuration[i] > 0; i += configuration[i])
        if (configuration[i + 1] == USB_ENDPOINT_DESCRIPTOR_TYPE) endpoints.insert(configuration[i + 2]);
    EXPECT_EQ(offered, endpoints) << help;
    // The labels must appear with the numbers in this exact hex form and in this order.
    EXPECT_NE(help.find("0x82 audio in, 0x01 audio out"), std::string::npos) << help;
}

TEST_F(Console, CommandsReachTheModel) {
    // The plain Console fixture does not plug anything in, so this plug is needed before device()
    // returns a device.
    console.execute("plug");
    EXPECT_EQ(console.execute("ppm 50"), "ok");
    EXPECT_EQ(console.execute("loopback on 32"), "ok");
    EXPECT_EQ(console.execute("midi 1 90 40 7f"), "ok");
    auto s = console.device()->state();
    EXPECT_EQ(s.ppm, 50);
    EXPECT_TRUE(s.loopback);
    EXPECT_EQ(s.loopbackDelay, 32u);
    // The one MIDI message sent stays queued as a single packet, because nothing has read the MIDI
    // IN endpoint.
    EXPECT_EQ(s.midiPacketsPending, 1u);
    EXPECT_NE(console.execute("state").find("ppm=50"), std::string::npos);
}

}  // namespace
}  // namespace hv::device
