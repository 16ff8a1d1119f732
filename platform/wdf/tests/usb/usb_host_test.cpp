// A small driver under the driver host, in this process on the virtual clock, with the simulated
// USB bus and a Korvane Velmo: it creates its USB target device, selects the configuration and a
// streaming setting, reads a string descriptor, and announces itself at each power-up. The host's
// ctl commands reach the device's console.
#include <wdf/wdfusb.h>

#include <wdfhost/host.h>
#include <wdfhost/usb_bus.h>

#include <win32/internal/hv_root.h>

#include <hvtest/temp_root.h>

#include <kclock/virtual_clock.h>

#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdlib>
#include <functional>
#include <set>
#include <thread>

namespace {

// What the driver saw; the host calls it on the test's thread.
struct Seen {
    // -1 marks a step the driver never reached. For example, `setting` stays -1 when the device
    // has no interface index 2.
    NTSTATUS create = -1;
    NTSTATUS select = -1;
    NTSTATUS setting = -1;
    NTSTATUS descriptor = -1;
    NTSTATUS startup = -1;
    USHORT configurationLength = 0;
    UCHAR interfaces = 0;
    ULONG inPacketSize = 0;
    std::u16string product;
    int d0Entries = 0;
    // Counts release-hardware calls, and `d0Entries` counts power-ups, across every device the
    // host creates during a test.
    int releases = 0;
} seen;

struct DeviceContext {
    // This is null in the zero-initialized context until creation succeeds, which release-hardware
    // checks before using it.
    WDFUSBDEVICE usbDevice;
};
WDF_DECLARE_CONTEXT_TYPE(DeviceContext)

NTSTATUS evtPrepareHardware(WDFDEVICE device, WDFCMRESLIST, WDFCMRESLIST) {
    // The steps run in order, and each needs the one before: create the target device, select a
    // configuration, read a string, then move interface 2 to setting 1.
    DeviceContext* context = WdfObjectGet_DeviceContext(device);
    seen.create = WdfUsbTargetDeviceCreate(device, WDF_NO_OBJECT_ATTRIBUTES, &context->usbDevice);
    if (!NT_SUCCESS(seen.create)) return seen.create;
    // A null buffer only reports the configuration length. The status of this call is not
    // recorded.
    WdfUsbTargetDeviceRetrieveConfigDescriptor(context->usbDevice, nullptr, &seen.configurationLength);

    WDF_USB_DEVICE_SELECT_CONFIG_PARAMS params;
    WDF_USB_DEVICE_SELECT_CONFIG_PARAMS_INIT_MULTIPLE_INTERFACES(&params, 0, nullptr);
    // With no pairs, every interface is configured at setting 0.
    seen.select = WdfUsbTargetDeviceSelectConfig(context->usbDevice, WDF_NO_OBJECT_ATTRIBUTES, &params);
    if (!NT_SUCCESS(seen.select)) return seen.select;
    seen.interfaces = WdfUsbTargetDeviceGetNumInterfaces(context->usbDevice);

    // The request fetches string descriptor index 2 for the given language into a 255-byte buffer,
    // with a one-second timeout.
    std::uint8_t text[255]{};
    URB urb{};
    auto& d = urb.UrbControlDescriptorRequest;
    d.Hdr.Length = sizeof d;
    d.Hdr.Function = URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE;
    d.DescriptorType = USB_STRING_DESCRIPTOR_TYPE;
    d.Index = 2;
    d.LanguageId = 0x0409;
    d.TransferBuffer = text;
    d.TransferBufferLength = sizeof text;
    WDF_REQUEST_SEND_OPTIONS options;
    WDF_REQUEST_SEND_OPTIONS_INIT(&options, 0);
    WDF_REQUEST_SEND_OPTIONS_SET_TIMEOUT(&options, WDF_REL_TIMEOUT_IN_SEC(1));
    seen.descriptor =
        WdfUsbTargetDeviceSendUrbSynchronously(context->usbDevice, WDF_NO_HANDLE, &options, &urb);
    // After the send, TransferBufferLength holds the bytes returned. Characters are decoded
    // little-endian from byte 2, past the descriptor header, and `at + 1 < length` drops a
    // trailing odd byte. For example, 28 bytes give 13 characters.
    for (ULONG at = 2; at + 1 < d.TransferBufferLength; at += 2)
        seen.product.push_back(char16_t(text[at] | text[at + 1] << 8));

    WDFUSBINTERFACE audioIn = WdfUsbTargetDeviceGetInterface(context->usbDevice, 2);
    if (!audioIn) return STATUS_SUCCESS;  // the firmware-update personality
    WDF_USB_INTERFACE_SELECT_SETTING_PARAMS setting;
    WDF_USB_INTERFACE_SELECT_SETTING_PARAMS_INIT_SETTING(&setting, 1);
    // Setting 1 of interface 2 gives it an IN pipe, whose packet size is read from configured pipe
    // 0.
    seen.setting = WdfUsbInterfaceSelectSetting(audioIn, WDF_NO_OBJECT_ATTRIBUTES, &setting);
    WDF_USB_PIPE_INFORMATION info;
    WDF_USB_PIPE_INFORMATION_INIT(&info);
    if (WdfUsbInterfaceGetConfiguredPipe(audioIn, 0, &info)) seen.inPacketSize = info.MaximumPacketSize;

    return STATUS_SUCCESS;
}

// Every power-up sends the vendor request and records its status. D0 entry succeeds even when the
// request fails.
NTSTATUS evtD0Entry(WDFDEVICE device, WDF_POWER_DEVICE_STATE) {
    ++seen.d0Entries;
    WDF_USB_CONTROL_SETUP_PACKET packet;
    WDF_USB_CONTROL_SETUP_PACKET_INIT_VENDOR(&packet, BmRequestHostToDevice, BmRequestToDevice, 0xB2, 1, 1);
    ULONG moved;
    seen.startup = WdfUsbTargetDeviceSendControlTransferSynchronously(
        WdfObjectGet_DeviceContext(device)->usbDevice, WDF_NO_HANDLE, nullptr, &packet, nullptr, &moved);
    return STATUS_SUCCESS;
}

NTSTATUS evtReleaseHardware(WDFDEVICE device, WDFCMRESLIST) {
    ++seen.releases;
    WDFUSBDEVICE usbDevice = WdfObjectGet_DeviceContext(device)->usbDevice;
    if (!usbDevice) return STATUS_SUCCESS;
    // Sent I/O is cancelled by stopping the target before the configuration is removed.
    WdfIoTargetStop(WdfUsbTargetDeviceGetIoTarget(usbDevice), WdfIoTargetCancelSentIo);
    WDF_USB_DEVICE_SELECT_CONFIG_PARAMS params;
    WDF_USB_DEVICE_SELECT_CONFIG_PARAMS_INIT_DECONFIG(&params);
    WdfUsbTargetDeviceSelectConfig(usbDevice, WDF_NO_OBJECT_ATTRIBUTES, &params);
    return STATUS_SUCCESS;
}

// The context type gives each framework device a DeviceContext where prepare-hardware stores the
// target device.
NTSTATUS evtDeviceAdd(WDFDRIVER, PWDFDEVICE_INIT init) {
    WDF_PNPPOWER_EVENT_CALLBACKS pnp;
    WDF_PNPPOWER_EVENT_CALLBACKS_INIT(&pnp);
    pnp.EvtDevicePrepareHardware = evtPrepareHardware;
    pnp.EvtDeviceReleaseHardware = evtReleaseHardware;
    pnp.EvtDeviceD0Entry = evtD0Entry;
    WdfDeviceInitSetPnpPowerEventCallbacks(init, &pnp);
    WDF_OBJECT_ATTRIBUTES attributes;
    WDF_OBJECT_ATTRIBUTES_INIT_CONTEXT_TYPE(&attributes, DeviceContext);
    WDFDEVICE device;
    return WdfDeviceCreate(&init, &attributes, &device);
}

NTSTATUS testDriverEntry(PDRIVER_OBJECT driverObject, PUNICODE_STRING registryPath) {
    WDF_DRIVER_CONFIG config;
    WDF_DRIVER_CONFIG_INIT(&config, evtDeviceAdd);
    return WdfDriverCreate(driverObject, registryPath, WDF_NO_OBJECT_ATTRIBUTES, &config, WDF_NO_HANDLE);
}

// The host runs the test driver in this process on the fixture's virtual clock, over a simulated
// USB bus.
class HostOnUsb : public ::testing::Test {
protected:
    // `seen` is global, so it is reset for each test.
    HostOnUsb() { seen = Seen{}; }
    // The host is destroyed before HV_ROOT is unset and the root setting is reset.
    ~HostOnUsb() override {
        host.reset();
        ::unsetenv("HV_ROOT");
        hv::win32::resetHvRootForTests();
    }

    // No control socket is opened; ctl commands go straight through host->control. Each initial
    // bus device is plugged and must get a device number above 0.
    void startHost(hv::wdfhost::UsbBusOptions busOptions = {}) {
        hv::wdfhost::HostOptions options;
        options.driverEntry = reinterpret_cast<void*>(&testDriverEntry);
        options.clock = &clock;
        options.controlSocket = false;
        host = std::make_unique<hv::wdfhost::Host>(options);
        auto bus = std::make_unique<hv::wdfhost::UsbHostBus>(busOptions);
        usbBus = bus.get();
        host->setBus(std::move(bus));
        std::string error;
        ASSERT_TRUE(host->start(&error)) << error;
        for (auto& device : usbBus->initialDevices()) ASSERT_GT(host->plug(device, &error), 0) << error;
    }

    // Steps the virtual clock while the host's I/O threads work, until done() or 5 s of real time.
    bool stepUntil(const std::function<bool()>& done) {
        // The deadline is in real time while steps are in virtual time. Each microframe step is
        // followed by a 50 µs sleep, so the host's threads get to run.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            clock.advanceBy(hv::usb::kMicroframeNanos);
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
        return true;
    }

    std::string ctl(std::vector<std::string> arguments, bool expectOk = true) {
        std::string reply;
        // The command's success must equal `expectOk`; the reply is returned either way for
        // content checks.
        EXPECT_EQ(host->control(arguments, &reply), expectOk) << reply;
        return reply;
    }

    hv::test::TempRoot root{"hvwdf-usbhost"};
    hv::kclock::VirtualClock clock;
    std::unique_ptr<hv::wdfhost::Host> host;
    hv::wdfhost::UsbHostBus* usbBus = nullptr;
};

TEST_F(HostOnUsb, ADriverSelectsTheConfigurationAndReadsADescriptor) {
    startHost();
    EXPECT_EQ(seen.create, STATUS_SUCCESS);
    EXPECT_EQ(seen.select, STATUS_SUCCESS);
    EXPECT_EQ(seen.setting, STATUS_SUCCESS);
    EXPECT_EQ(seen.descriptor, STATUS_SUCCESS);
    EXPECT_EQ(seen.startup, STATUS_SUCCESS);
    EXPECT_EQ(seen.interfaces, 5);
    // Only a lower bound on the configuration length is checked here, not its exact size.
    EXPECT_GT(seen.configurationLength, 100);
    EXPECT_EQ(seen.inPacketSize, 1024u);
    EXPECT_EQ(seen.product, u"Korvane Velmo");

    auto devices = host->devices();
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0].state, "working");
    // The description carries vendor and product ids in lowercase hexadecimal.
    EXPECT_NE(devices[0].description.find("31e2:0a10"), std::string::npos) << devices[0].description;

    std::string state = ctl({"state"});
    // The device console's state must show configuration 1, the input stream at setting 1, and
    // exactly one vendor startup request.
    for (const char* part : {"configuration=1", "in=1", "startup_requests=1"})
        EXPECT_NE(state.find(part), std::string::npos) << part << " in " << state;
}

TEST_F(HostOnUsb, CtlCommandsReachTheDeviceConsoleAndUnplugTakesItOffTheBus) {
    startHost();
    ctl({"ppm", "50"});
    EXPECT_NE(ctl({"velmo", "1", "state"}).find("ppm=50"), std::string::npos);
    // A non-numeric value fails, and the reply explains the expected form.
    EXPECT_NE(ctl({"ppm", "lots"}, false).find("ppm <value"), std::string::npos) << "the console says why";
    EXPECT_NE(ctl({"velmo", "2", "state"}, false).find("no device 2 (this host has 1 Velmo)"),
              std::string::npos);
    EXPECT_NE(ctl({"velmo", "one", "state"}, false).find("usage"), std::string::npos);
    EXPECT_NE(ctl({"velmo", "1", "help"}).find("loopback"), std::string::npos);

    // Unplugging takes the device off the bus and releases the driver's hardware once.
    ctl({"unplug", "1"});
    EXPECT_TRUE(usbBus->bus()->addresses().empty());
    EXPECT_EQ(seen.releases, 1);
    // Removals are waited out before plugging again.
    host->waitForRemovals(std::chrono::seconds(5));

    // Plugged again: the same device (its serial number), a new host device.
    EXPECT_EQ(ctl({"plug"}), "plugged device 2");
    EXPECT_EQ(seen.d0Entries, 2);
    EXPECT_EQ(usbBus->bus()->addresses().size(), 1u);
    EXPECT_NE(ctl({"state"}).find("startup_requests=1"), std::string::npos) << "the new device heard it once";
    // With nothing unplugged, plug fails and says so.
    EXPECT_EQ(ctl({"plug"}, false), "every device is plugged in");
}

TEST_F(HostOnUsb, NoDeviceAtStartThenOnePluggedInDfuMode) {
    // Zero initial devices, without DFU mode.
    startHost({0, false});
    EXPECT_TRUE(host->devices().empty());
    EXPECT_EQ(ctl({"plug", "dfu"}), "plugged device 1");
    EXPECT_EQ(seen.create, STATUS_SUCCESS);
    // The firmware-update personality has a single interface, so prepare-hardware stops before the
    // setting step.
    EXPECT_EQ(seen.interfaces, 1) << "the firmware-update personality has one interface";
    EXPECT_EQ(seen.setting, -1) << "it has no streaming interface";
    EXPECT_NE(seen.startup, STATUS_SUCCESS) << "it knows no vendor requests";
    EXPECT_NE(ctl({"state"}, false).find("no device"), std::string::npos)
        << "the console drives the run-time device";
}

TEST_F(HostOnUsb, ADeviceLeavingTheBusByItselfIsRemovedAndItsNewPersonalityPlugged) {
    startHost();
    // The firmware-update request makes the device drop off and come back in DFU mode.
    {
        hv::wdf::UsbBusDevice velmo(*usbBus->bus(), usbBus->bus()->addresses().at(0));
        // This class request makes the device leave the bus, so the bus answers
        // USBD_STATUS_DEVICE_GONE. The temporary bus device is dropped at the end of the block.
        EXPECT_EQ(velmo.controlSync({0x21, 0xF0, 0, 4, 0}, nullptr, 0, nullptr, 0), USBD_STATUS_DEVICE_GONE);
    }
    // The host must remove device 1 by itself and bring up device 2, the reattached personality,
    // until it is working.
    ASSERT_TRUE(stepUntil([&] {
        auto devices = host->devices();
        return devices.size() == 1 && devices[0].number == 2 && devices[0].state == "working";
    })) << "the host still has "
        << host->devices().size() << " devices";
    // The new personality reports a different product id.
    EXPECT_NE(host->devices()[0].description.find("31e2:0a11"), std::string::npos)
        << host->devices()[0].description;
    EXPECT_EQ(seen.releases, 1) << "the run-time personality was taken down";
    EXPECT_EQ(seen.interfaces, 1);
}

TEST_F(HostOnUsb, SeveralDevicesEachWithItsOwnSerialNumberAndConsole) {
    // Three devices at start, not in DFU mode. Each gets its own consecutive serial number, which
    // shows up in its instance id.
    startHost({3, false});
    ASSERT_EQ(host->devices().size(), 3u);
    std::set<std::u16string> ids;
    for (std::uint8_t address : usbBus->bus()->addresses())
        ids.insert(hv::wdf::UsbBusDevice(*usbBus->bus(), address).instanceId());
    EXPECT_EQ(ids, (std::set<std::u16string>{u"USB\\VID_31E2&PID_0A10\\VLM2417A0042",
                                             u"USB\\VID_31E2&PID_0A10\\VLM2417A0043",
                                             u"USB\\VID_31E2&PID_0A10\\VLM2417A0044"}));
    // Setting ppm on device 3 must leave device 1 at 0, so each device has its own console state.
    ctl({"velmo", "3", "ppm", "-20"});
    EXPECT_NE(ctl({"velmo", "3", "state"}).find("ppm=-20"), std::string::npos);
    EXPECT_NE(ctl({"velmo", "1", "state"}).find("ppm=0"), std::string::npos);
    EXPECT_NE(ctl({"velmo", "4", "state"}, false).find("no device 4 (this host has 3 Velmos)"),
              std::string::npos);
}

TEST(UsbBusOptions, CountNoneAndDfuAreTheOptions) {
    // The usb bus must be registered before makeBus can find it by name.
    hv::wdfhost::registerUsbBus();
    struct Case {
        std::vector<std::string> options;
        bool ok;
    } cases[] = {{{}, true},      {{"3"}, true},   {{"none"}, true}, {{"dfu"}, true}, {{"2", "dfu"}, true},
                 {{"17"}, false}, {{"-1"}, false}, {{"two"}, false}, {{"0x2"}, false}};
    for (const Case& c : cases) {
        std::string error;
        auto bus = hv::wdfhost::makeBus("usb", c.options, &error);
        EXPECT_EQ(bus != nullptr, c.ok) << (c.options.empty() ? "" : c.options[0]) << ": " << error;
        if (bus) {
            EXPECT_EQ(bus->name(), "usb");
        }
    }
}

}  // namespace
