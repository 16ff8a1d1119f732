// The USB and audio-class layers with the device model: the requests the driver sends on its own
// (at prepare, at each entry to D0 and at each stream start) in the device's request log, the
// layouts it accepts, the serial number it reads, and plugging, unplugging, suspending and resuming
// with nothing left behind.
#include "support/driver_host.h"
#include "support/kernel_probe.h"
#include "support/protocol_records.h"
#include "support/velmo_bus.h"

#include <device/velmo_device.h>

#include <wdf/internal/usb_bus_device.h>

#include <algorithm>
#include <sstream>

namespace drvtest {
namespace {

using hv::device::RequestRecord;
using hv::device::VelmoLayout;

// A control request as "bmRequestType bRequest wValue wIndex [data]", all in hexadecimal.
std::string describe(const RequestRecord& r) {
    std::ostringstream out;
    out << std::hex << int(r.setup.bmRequestType) << " " << int(r.setup.bRequest) << " " << r.setup.wValue
        << " " << r.setup.wIndex;
    if ((r.setup.bmRequestType & 0x80) == 0 && !r.data.empty()) {
        out << " [";
        for (std::uint8_t b : r.data) out << " " << int(b);
        out << " ]";
    }
    if (r.stalled) out << " stalled";
    return out.str();
}

std::vector<std::string> describe(const std::vector<RequestRecord>& log) {
    std::vector<std::string> out;
    for (const RequestRecord& r : log) out.push_back(describe(r));
    return out;
}

class AudioClassDevice : public DriverHostTest {
protected:
    void SetUp() override {
        DriverHostTest::SetUp();
        ASSERT_TRUE(startHost(HostSetup{linkedDriverEntry()}));
    }
    std::shared_ptr<hv::device::VelmoDevice> model(std::size_t index = 0) { return bus().velmo(index); }
};

TEST_F(AudioClassDevice, RequestsAtPrepareAtD0EntryAndAtStreamStartComeInOrder) {
    std::size_t index = 0;
    auto busDevice = attachVelmo({}, false, &index);
    ASSERT_TRUE(busDevice);
    model(index)->clearRequestLog();
    const int device = plugAttached(busDevice);
    ASSERT_NE(device, 0);

    // The host reads the serial number for the instance id and the framework the descriptors; the
    // driver then asks for the serial number (its length first), selects the configuration with
    // every interface at setting 0, puts audio in and then audio out at setting 1, and at D0 entry
    // announces itself with vendor request 0xB2.
    const std::vector<std::string> plugged = {
        "80 6 303 409",  // instance id: serial number
        "80 6 100 0",    // framework: device descriptor
        "80 6 200 0",    // framework: configuration head
        "80 6 200 0",    // framework: whole configuration
        "80 6 303 0",    // driver: serial number length
        "80 6 303 0",    // driver: serial number
        "0 9 1 0",       // SET_CONFIGURATION 1
        "1 b 1 2",       // SET_INTERFACE audio in, setting 1
        "1 b 1 1",       // SET_INTERFACE audio out, setting 1
        "40 b2 1 1",     // start-up request
    };
    EXPECT_EQ(describe(model(index)->requestLog()), plugged);
    EXPECT_EQ(model(index)->state().audioInAlternate, 1);
    EXPECT_EQ(model(index)->state().audioOutAlternate, 1);

    // Every stream start sends the rate to the clock entity: SET CUR sampling frequency.
    model(index)->clearRequestLog();
    void* frameworkDevice = host().frameworkDevice(device);
    EXPECT_EQ(statusText(startStreamOnDevice(frameworkDevice, 96000)), statusText(status::kSuccess));
    EXPECT_EQ(statusText(startStreamOnDevice(frameworkDevice, 44100)), statusText(status::kSuccess));
    EXPECT_EQ(describe(model(index)->requestLog()),
              (std::vector<std::string>{"21 1 100 2800 [ 0 77 1 0 ]", "21 1 100 2800 [ 44 ac 0 0 ]"}));
    EXPECT_EQ(model(index)->state().sampleRate, 44100u);
    // A rate the clock refuses fails the start with the transfer's status.
    EXPECT_EQ(statusText(startStreamOnDevice(frameworkDevice, 12345)), statusText(status::kUnsuccessful));

    // Each return to D0 announces the host again; going to sleep sends nothing.
    model(index)->clearRequestLog();
    ASSERT_TRUE(host().suspend(device, nullptr));
    EXPECT_TRUE(model(index)->requestLog().empty());
    ASSERT_TRUE(host().resume(device, nullptr));
    EXPECT_EQ(describe(model(index)->requestLog()), (std::vector<std::string>{"40 b2 1 1"}));
}

TEST_F(AudioClassDevice, ClassRequestsReachTheClockEntityAsTheRecordSays) {
    std::size_t index = 0;
    plugVelmo({}, false, nullptr, &index);
    HANDLE handle = openDevice();
    model(index)->clearRequestLog();
    // Record {CUR, entity 40, selector 1, channel 0, 4 bytes} goes out as wValue 0x0100, wIndex 0x2800.
    EXPECT_EQ(
        ioctl(handle, IOCTL_HVAUDIO_CLASS_SET_REQUEST, classRequest(1, 40, 1, 0, 4, le32(88200))).status,
        status::kSuccess);
    // GET RANGE goes out as bRequest 3; GET MEM as well.
    ioctl(handle, IOCTL_HVAUDIO_CLASS_GET_REQUEST, bytes({2, 40, 1, 0}), 69);
    ioctl(handle, IOCTL_HVAUDIO_CLASS_GET_REQUEST, bytes({3, 40, 1, 7}), 16);
    Reply cur = ioctl(handle, IOCTL_HVAUDIO_CLASS_GET_REQUEST, bytes({1, 40, 1, 0}), 9);
    EXPECT_EQ(cur.output, concat({classRequest(1, 40, 1, 0, 4), le32(88200)}));
    EXPECT_EQ(describe(model(index)->requestLog()),
              (std::vector<std::string>{"21 1 100 2800 [ 88 58 1 0 ]", "a1 3 100 2800 stalled",
                                        "a1 3 107 2800 stalled", "a1 1 100 2800"}));
    EXPECT_EQ(model(index)->state().sampleRate, 88200u);
}

TEST_F(AudioClassDevice, LayoutsTheDriverAcceptsAndTheOneItRefuses) {
    // The audio queues carry 3 ms (24 microframes) of 1024-byte packets; the feedback queue polls
    // for 16 ms as soon as possible.
    const StreamingQueue in{32, 1024, 24, 1};
    const StreamingQueue out{32, 1024, 24, 0};
    const StreamingQueue feedbackEvery8{32, 4, 16, 5};
    const StreamingQueue none{};
    struct Case {
        const char* what;
        VelmoLayout layout;
        DevicePipes pipes;
        StreamingQueue feedback;
    } cases[] = {
        {"the Velmo", {}, {true, true, true, true, true, true, 128, true}, feedbackEvery8},
        {"no interrupt endpoint",
         {.interruptEndpoint = false},
         {false, true, true, true, true, true, 128, true},
         feedbackEvery8},
        {"no feedback endpoint",
         {.feedbackEndpoint = false},
         {true, true, true, false, true, true, 128, true},
         none},
        {"a feedback endpoint polled every 16 microframes",
         {.feedbackInterval = 5},
         {true, true, true, false, true, true, 128, true},
         none},
        {"a feedback endpoint polled every microframe",
         {.feedbackInterval = 1},
         {true, true, true, true, true, true, 128, true},
         {32, 4, 128, 5}},
        {"MIDI on interface 4 behind the DFU interface",
         {.midiInterface = 4},
         {true, true, true, true, true, true, 128, true},
         feedbackEvery8},
        {"MIDI on interface 4 behind an interface without endpoints",
         {.midiInterface = 4, .dfuInterface = false},
         {true, true, true, true, true, true, 128, true},
         feedbackEvery8},
    };
    for (const Case& c : cases) {
        const int device = plugVelmo(c.layout);
        ASSERT_NE(device, 0) << c.what;
        const DevicePipes pipes = pipesOf(host().frameworkDevice(device));
        EXPECT_EQ(pipes.controlIn, c.pipes.controlIn) << c.what;
        EXPECT_EQ(pipes.audioIn, c.pipes.audioIn) << c.what;
        EXPECT_EQ(pipes.audioOut, c.pipes.audioOut) << c.what;
        EXPECT_EQ(pipes.feedback, c.pipes.feedback) << c.what;
        EXPECT_EQ(pipes.midiIn, c.pipes.midiIn) << c.what;
        EXPECT_EQ(pipes.midiOut, c.pipes.midiOut) << c.what;
        EXPECT_EQ(pipes.midiOutPacketsPerTransfer, c.pipes.midiOutPacketsPerTransfer) << c.what;
        EXPECT_EQ(pipes.pipesRunning, c.pipes.pipesRunning) << c.what;
        const StreamingQueues queues = streamingQueuesOf(host().frameworkDevice(device));
        EXPECT_EQ(queues.input, in) << c.what;
        EXPECT_EQ(queues.output, out) << c.what;
        EXPECT_EQ(queues.feedback, c.feedback) << c.what;
        ASSERT_TRUE(host().unplug(device, nullptr)) << c.what;
        ASSERT_TRUE(host().waitForRemovals(std::chrono::seconds(10))) << c.what;
    }

    // Without a bulk IN endpoint 0x83 on any interface from 3 up the device does not start, and
    // nothing of it stays.
    setDriverDebugLevel(1);
    const std::size_t blocks = driverPoolBlocks();
    std::string error;
    EXPECT_EQ(plugVelmo({.midiBulkIn = false}, false, &error), 0);
    setDriverDebugLevel(0);
    EXPECT_NE(error.find("STATUS_INVALID_PARAMETER"), std::string::npos) << error;
    auto lines = debugLines();
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "USBAudioClassDevice::prepareHardware: WdfUsbTargetDeviceGetInterface(MIDI) failed!"),
              lines.end());
    EXPECT_TRUE(interfacePaths().empty());
    EXPECT_EQ(driverPoolBlocks(), blocks);
}

TEST_F(AudioClassDevice, TheSerialNumberIsReadWhenItFits) {
    struct Case {
        std::u16string serial;
        std::u16string read;
    } cases[] = {
        {u"VLM2417A0042", u"VLM2417A0042"},
        {u"", u""},
        {std::u16string(31, u'7'), std::u16string(31, u'7')},
        {std::u16string(32, u'8'), u""},
    };
    for (const Case& c : cases) {
        VelmoLayout layout;
        layout.serialNumber = c.serial;
        const int device = plugVelmo(layout);
        ASSERT_NE(device, 0);
        EXPECT_EQ(serialNumberOf(host().frameworkDevice(device)), c.read);
        ASSERT_TRUE(host().unplug(device, nullptr));
        ASSERT_TRUE(host().waitForRemovals(std::chrono::seconds(10)));
    }
}

TEST_F(AudioClassDevice, SuspendResumeAndReplugLeaveNothingBehindAndTheDeviceIsServedAgain) {
    const std::size_t driverOnly = driverPoolBlocks();
    const std::size_t objectsWithoutDevice = hv::wdfhost::liveFrameworkObjects();
    std::size_t index = 0;
    int device = plugVelmo({}, false, nullptr, &index);
    HANDLE handle = openDevice();
    const std::size_t blocksPlugged = driverPoolBlocks();

    auto served = [&](HANDLE h) {
        EXPECT_EQ(ioctl(h, IOCTL_HVAUDIO_GET_BUFFER_CONFIG, {}, 12).output, bufferConfig(6, 256, 3));
        EXPECT_EQ(ioctl(h, IOCTL_HVAUDIO_CLASS_GET_REQUEST, bytes({1, 40, 1, 0}), 9).status,
                  status::kSuccess);
    };
    for (int round = 0; round < 3; ++round) {
        ASSERT_TRUE(host().suspend(device, nullptr));
        EXPECT_FALSE(pipesOf(host().frameworkDevice(device)).pipesRunning);
        ASSERT_TRUE(host().resume(device, nullptr));
        EXPECT_TRUE(pipesOf(host().frameworkDevice(device)).pipesRunning);
        served(handle);
        EXPECT_EQ(driverPoolBlocks(), blocksPlugged) << "round " << round;
    }
    EXPECT_EQ(model(index)->state().startupRequests, 4u) << "one announcement per entry to D0";

    // Taken away by PnP, and pulled out of the bus like a cable, each with a handle open.
    for (bool byCable : {false, true, false}) {
        if (byCable) {
            ASSERT_EQ(bus().console(index)->execute("unplug"), "ok");
            ASSERT_TRUE(waitUntil([&] { return bus().idle() && interfacePaths().empty(); }));
        } else {
            ASSERT_TRUE(host().unplug(device, nullptr));
        }
        EXPECT_NE(ioctl(handle, IOCTL_HVAUDIO_GET_BUFFER_CONFIG, {}, 12).status, status::kSuccess);
        CloseHandle(handle);
        handles_.clear();
        ASSERT_TRUE(host().waitForRemovals(std::chrono::seconds(10)));
        // The host lets go of the closed handle and the device's objects on its own threads.
        EXPECT_TRUE(waitUntil([&] { return driverPoolBlocks() == driverOnly; }, std::chrono::seconds(5)))
            << driverPoolBlocks() << " blocks of the driver, " << driverOnly << " before ("
            << (byCable ? "cable)" : "PnP)");
        EXPECT_TRUE(waitUntil([&] { return hv::wdfhost::liveFrameworkObjects() == objectsWithoutDevice; },
                              std::chrono::seconds(5)))
            << hv::wdfhost::liveFrameworkObjects() << " framework objects, " << objectsWithoutDevice
            << " before";

        // Plugged in again, the same device (the same serial number) is served as before.
        ASSERT_EQ(bus().console(index)->execute("plug").rfind("ok", 0), 0u);
        ASSERT_TRUE(waitUntil([&] { return bus().idle() && !interfacePaths().empty(); }));
        device = host().devices().back().number;
        handle = openDevice();
        ASSERT_NE(handle, INVALID_HANDLE_VALUE);
        served(handle);
        EXPECT_EQ(driverPoolBlocks(), blocksPlugged);
    }
}

}  // namespace
}  // namespace drvtest
