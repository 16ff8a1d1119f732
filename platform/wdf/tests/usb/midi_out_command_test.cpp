// `hvhost ctl velmo <k> midi-out`: the host, as a kernel MIDI driver, queries the Velmo driver's
// MIDI client interface and sends MIDI through it; the device on the bus must receive exactly what
// the driver's rules make of those bytes, and a device that is away or asleep refuses cleanly.
// The real driver module runs under a host in this process, on the real clock.
#include <wdfhost/host.h>
#include <wdfhost/usb_bus.h>

#include <win32/internal/hv_root.h>

#include <hvtest/built_files.h>
#include <hvtest/temp_root.h>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

class MidiOutCommand : public ::testing::Test {
protected:
    MidiOutCommand() {
        hv::wdfhost::HostOptions options;
        options.driverPath = hv::test::builtFile("hvvelmousb.so");
        options.controlSocket = false;
        host = std::make_unique<hv::wdfhost::Host>(options);
        auto bus = std::make_unique<hv::wdfhost::UsbHostBus>(hv::wdfhost::UsbBusOptions{2, false});
        usbBus = bus.get();
        host->setBus(std::move(bus));
        std::string error;
        EXPECT_TRUE(host->start(&error)) << error;
        for (auto& device : usbBus->initialDevices()) EXPECT_GT(host->plug(device, &error), 0) << error;
    }
    ~MidiOutCommand() override {
        host.reset();
        ::unsetenv("HV_ROOT");
        hv::win32::resetHvRootForTests();
    }

    // The reply of a ctl command and whether it succeeded.
    std::pair<bool, std::string> ctl(std::vector<std::string> arguments) {
        std::string reply;
        bool ok = host->control(arguments, &reply);
        return {ok, reply};
    }

    hv::test::TempRoot root{"hvwdf-midiout"};
    std::unique_ptr<hv::wdfhost::Host> host;
    hv::wdfhost::UsbHostBus* usbBus = nullptr;
};

TEST_F(MidiOutCommand, TheDeviceReceivesWhatWasSentAndSplitSysExArrivesWhole) {
    struct Case {
        const char* name;
        std::vector<std::string> command;
        std::string received;
    } cases[] = {
        {"a note", {"velmo", "1", "midi-out", "0", "90", "3c", "7f"}, "received 0: 90 3c 7f"},
        {"the second device, cable 5",
         {"velmo", "2", "midi-out", "5", "c0", "05", "e0", "00", "40"},
         "received 5: c0 05 e0 00 40"},
        {"SysEx over three calls, then a message",
         {"velmo", "1", "midi-out", "3", "f0", "7d", "01", "/", "02", "03", "/", "04", "f7", "c0", "05"},
         "received 3: f0 7d 01 02 03 04 f7 c0 05"},
        {"real time inside a SysEx keeps its place",
         {"velmo", "2", "midi-out", "0", "f0", "7d", "01", "f8", "02", "f7"},
         "received 0: f0 7d 01 f8 02 f7"},
        // Running status is not taken: what follows the first message is dropped, the call succeeds.
        {"running status",
         {"velmo", "1", "midi-out", "0", "90", "3c", "7f", "3e", "7f"},
         "received 0: 90 3c 7f"},
        {"a note cut between calls",
         {"velmo", "1", "midi-out", "0", "90", "3c", "/", "7f"},
         "received nothing"},
    };
    for (const Case& c : cases) {
        auto [ok, reply] = ctl(c.command);
        EXPECT_TRUE(ok) << c.name << ": " << reply;
        EXPECT_EQ(reply, c.received) << c.name;
    }
    // Each send went to its own device only.
    EXPECT_EQ(ctl({"velmo", "2", "midi-received"}).second, "0: f0 7d 01 f8 02 f7");
    EXPECT_TRUE(ctl({"velmo", "2", "midi-received", "clear"}).first);
    EXPECT_EQ(ctl({"velmo", "2", "midi-received"}).second, "nothing");
}

TEST_F(MidiOutCommand, ADeviceAwayOrAsleepRefusesAndTheHostCarriesOn) {
    const std::vector<std::string> note{"velmo", "1", "midi-out", "0", "90", "3c", "7f"};
    ASSERT_TRUE(ctl({"suspend", "1"}).first);
    auto [asleep, why] = ctl(note);
    EXPECT_FALSE(asleep);
    EXPECT_NE(why.find("0 of 3 bytes taken"), std::string::npos) << why;
    ASSERT_TRUE(ctl({"resume", "1"}).first);
    EXPECT_EQ(ctl(note).second, "received 0: 90 3c 7f");

    ASSERT_TRUE(ctl({"velmo", "1", "unplug"}).first);
    host->waitForRemovals(std::chrono::seconds(5));
    EXPECT_EQ(ctl(note), std::make_pair(false, std::string("device 1 is not plugged in")));
    EXPECT_EQ(ctl({"velmo", "2", "midi-out", "0", "80", "3c", "00"}).second, "received 0: 80 3c 00")
        << "the other device still takes MIDI";
    ASSERT_TRUE(ctl({"velmo", "1", "plug"}).first);
    usbBus->drainEvents();
    EXPECT_EQ(ctl(note).second, "received 0: 90 3c 7f") << "the device plugged again takes MIDI";
}

TEST_F(MidiOutCommand, MalformedCommandsAreRefusedWithTheirUsage) {
    for (std::vector<std::string> bad : std::vector<std::vector<std::string>>{
             {"velmo", "1", "midi-out"},
             {"velmo", "1", "midi-out", "0"},
             {"velmo", "1", "midi-out", "16", "90", "3c", "7f"},
             {"velmo", "1", "midi-out", "0", "90", "3c", "100"},
             {"velmo", "1", "midi-out", "0", "90", "x", "7f"},
         }) {
        auto [ok, reply] = ctl(bad);
        EXPECT_FALSE(ok) << reply;
        EXPECT_NE(reply.find("usage: midi-out"), std::string::npos) << reply;
    }
}

}  // namespace
