// The USB target device against the Korvane Velmo model: descriptors, strings, interfaces and
// the selection of the configuration and of alternate settings.
#include "usb_fixture.h"

#include <device/velmo_descriptors.h>
#include <velmo_ids.h>

#include <usb/fault.h>

namespace hv::wdf::test {
namespace {

using device::VelmoLayout;

// Adds nothing to UsbFixture, so each test below starts with the fixture's driver and framework
// device over a freshly attached velmo. It still has to make the USB target device itself, through
// createUsbDevice or configure.
class UsbDevice : public UsbFixture {};

TEST_F(UsbDevice, DescriptorsAreTheDevicesAndTheConfigurationComesWithItsLength) {
    createUsbDevice();
    USB_DEVICE_DESCRIPTOR d;
    // The device descriptor comes back as the attached device reports it, so vendor, product and
    // serial index must match the ids and constants the device model is built from.
    WdfUsbTargetDeviceGetDeviceDescriptor(usbDevice, &d);
    EXPECT_EQ(d.idVendor, velmo::kVendorId);
    EXPECT_EQ(d.idProduct, velmo::kProductId);
    EXPECT_EQ(d.iSerialNumber, device::kSerialString);

    // The expected bytes are built from a default VelmoLayout, the same layout the fixture's
    // default constructor attaches, so the two byte vectors can be compared whole.
    auto expected = device::velmoConfiguration(VelmoLayout{});
    USHORT length = 0;
    // A null buffer asks only for the size. The call fails with STATUS_BUFFER_TOO_SMALL and writes
    // the full configuration length into `length`.
    EXPECT_EQ(WdfUsbTargetDeviceRetrieveConfigDescriptor(usbDevice, nullptr, &length),
              STATUS_BUFFER_TOO_SMALL);
    EXPECT_EQ(length, expected.size());
    std::vector<std::uint8_t> bytes(length);
    // A 9-byte buffer is still too small. `small` is then rewritten to the full size rather than
    // left at 9, which is what the next check relies on.
    USHORT small = 9;
    EXPECT_EQ(WdfUsbTargetDeviceRetrieveConfigDescriptor(usbDevice, bytes.data(), &small),
              STATUS_BUFFER_TOO_SMALL);
    EXPECT_EQ(small, expected.size());
    // With `length` equal to the full size the copy succeeds, and the bytes must equal the built
    // configuration exactly.
    EXPECT_EQ(WdfUsbTargetDeviceRetrieveConfigDescriptor(usbDevice, bytes.data(), &length), STATUS_SUCCESS);
    EXPECT_EQ(bytes, expected);

    // Interfaces in configuration order, with their settings.
    ASSERT_EQ(WdfUsbTargetDeviceGetNumInterfaces(usbDevice), 5);
    // Index 5 is one past the last of the five interfaces. It yields null rather than an error
    // status.
    EXPECT_EQ(WdfUsbTargetDeviceGetInterface(usbDevice, 5), nullptr);
    // Each row holds an interface number, its count of alternate settings, and the endpoint count
    // of its last setting. Only the last setting is checked per interface.
    struct Expect {
        UCHAR number, settings, endpointsOfLast;
    } table[] = {{0, 1, 1}, {1, 2, 2}, {2, 2, 1}, {3, 1, 2}, {4, 1, 0}};
    for (UCHAR i = 0; i < 5; ++i) {
        WDFUSBINTERFACE usbInterface = WdfUsbTargetDeviceGetInterface(usbDevice, i);
        ASSERT_NE(usbInterface, nullptr);
        EXPECT_EQ(WdfUsbInterfaceGetInterfaceNumber(usbInterface), table[i].number);
        EXPECT_EQ(WdfUsbInterfaceGetNumSettings(usbInterface), table[i].settings);
        // For example, interface 1 has 2 settings, so setting 1 is examined and must have 2
        // endpoints.
        UCHAR last = table[i].settings - 1;
        EXPECT_EQ(WdfUsbInterfaceGetNumEndpoints(usbInterface, last), table[i].endpointsOfLast) << int(i);
        USB_INTERFACE_DESCRIPTOR descriptor;
        WdfUsbInterfaceGetDescriptor(usbInterface, last, &descriptor);
        EXPECT_EQ(descriptor.bInterfaceNumber, table[i].number);
        EXPECT_EQ(descriptor.bAlternateSetting, last);
        // Interfaces and their settings are known from the descriptor alone, but pipes exist only
        // once a configuration is selected.
        EXPECT_EQ(WdfUsbInterfaceGetNumConfiguredPipes(usbInterface), 0) << "no pipes before a configuration";
    }
    WDF_USB_PIPE_INFORMATION info;
    WDF_USB_PIPE_INFORMATION_INIT(&info);
    // Interface 1, setting 1, endpoint index 1 is the second endpoint of that setting. It must be
    // the isochronous feedback endpoint with 4-byte packets and interval 4.
    WdfUsbInterfaceGetEndpointInformation(WdfUsbTargetDeviceGetInterface(usbDevice, 1), 1, 1, &info);
    EXPECT_EQ(info.EndpointAddress, device::kFeedbackEndpoint);
    EXPECT_EQ(info.PipeType, WdfUsbPipeTypeIsochronous);
    EXPECT_EQ(info.MaximumPacketSize, 4u);
    EXPECT_EQ(info.Interval, 4);
}

// Target device creation reads descriptors from the device. The second GET_DESCRIPTOR is stalled,
// so creation must fail and leave the out handle null.
TEST_F(UsbDevice, CreateReadsTheDescriptorsFromTheDeviceAndFailsWithIt) {
    usb::Fault stall;
    stall.kind = usb::FaultKind::Stall;
    stall.request = USB_REQUEST_GET_DESCRIPTOR;
    stall.skip = 1;  // the device descriptor passes, the configuration's head is stalled
    // The returned id lets the test count how many requests the fault actually hit.
    int id = bus.addFault(stall);
    WDFUSBDEVICE made = nullptr;
    EXPECT_EQ(WdfUsbTargetDeviceCreate(device, WDF_NO_OBJECT_ATTRIBUTES, &made), STATUS_UNSUCCESSFUL);
    EXPECT_EQ(made, nullptr);
    // One hit shows the failure came from this fault, not from some other request.
    EXPECT_EQ(bus.faultHits(id), 1u);
    // Fine again without the fault.
    EXPECT_EQ(WdfUsbTargetDeviceCreate(device, WDF_NO_OBJECT_ATTRIBUTES, &made), STATUS_SUCCESS);
}

TEST_F(UsbDevice, StringsByLengthThenContentAndTooSmallBuffersOverflow) {
    createUsbDevice();
    USHORT characters = 0;
    // A null buffer with language id 0 only asks for the length. The length is counted in
    // characters, not bytes.
    ASSERT_EQ(WdfUsbTargetDeviceQueryString(usbDevice, WDF_NO_HANDLE, nullptr, nullptr, &characters,
                                            device::kSerialString, 0),
              STATUS_SUCCESS);
    // The serial number of the default layout. Its 12 characters are what the length query must
    // report.
    std::u16string serial = u"VLM2417A0042";
    ASSERT_EQ(characters, serial.size());
    std::vector<USHORT> text(characters);
    EXPECT_EQ(WdfUsbTargetDeviceQueryString(usbDevice, WDF_NO_HANDLE, nullptr, text.data(), &characters,
                                            device::kSerialString, 0x0409),
              STATUS_SUCCESS);
    EXPECT_EQ(std::u16string(text.begin(), text.end()), serial);

    // A 4-character buffer is too small for the 12-character serial. The call returns
    // STATUS_BUFFER_OVERFLOW, rewrites `room` to 12, and still fills the buffer with the first 4
    // characters.
    USHORT room = 4;
    std::vector<USHORT> part(4);
    EXPECT_EQ(WdfUsbTargetDeviceQueryString(usbDevice, WDF_NO_HANDLE, nullptr, part.data(), &room,
                                            device::kSerialString, 0x0409),
              STATUS_BUFFER_OVERFLOW);
    EXPECT_EQ(room, serial.size());
    EXPECT_EQ(std::u16string(part.begin(), part.end()), u"VLM2");

    WDFMEMORY memory;
    USHORT count = 0;
    // The allocating variant sizes the memory object to the string itself. `count` is in
    // characters.
    ASSERT_EQ(WdfUsbTargetDeviceAllocAndQueryString(usbDevice, WDF_NO_OBJECT_ATTRIBUTES, &memory, &count,
                                                    device::kProductString, 0x0409),
              STATUS_SUCCESS);
    size_t size;
    auto* product = static_cast<const char16_t*>(WdfMemoryGetBuffer(memory, &size));
    EXPECT_EQ(std::u16string(product, count), u"Korvane Velmo");
    // The buffer size is in bytes, two per UTF-16 character, so a 13-character product string
    // gives a 26-byte buffer.
    EXPECT_EQ(size, count * 2u);

    // An index the device has no string for is stalled.
    EXPECT_EQ(
        WdfUsbTargetDeviceQueryString(usbDevice, WDF_NO_HANDLE, nullptr, nullptr, &characters, 9, 0x0409),
        STATUS_UNSUCCESSFUL);
}

// configure passes no setting pairs, so every interface is configured at its setting 0.
TEST_F(UsbDevice, MultipleInterfacesConfigureEveryInterfaceAtItsFirstSetting) {
    configure();
    // The bus and the device model must both record configuration value 1, so the select really
    // reached the device.
    EXPECT_EQ(bus.configurationValue(address), 1);
    EXPECT_EQ(velmo->state().configuration, 1);
    // The interrupt endpoint's pipe exists because its interface's setting 0 carries it. It is an
    // IN interrupt pipe with 6-byte packets.
    WDFUSBPIPE control = pipeOf(device::kInterruptEndpoint);
    ASSERT_NE(control, nullptr);
    WDF_USB_PIPE_INFORMATION info;
    WDF_USB_PIPE_INFORMATION_INIT(&info);
    WdfUsbTargetPipeGetInformation(control, &info);
    EXPECT_EQ(info.PipeType, WdfUsbPipeTypeInterrupt);
    EXPECT_EQ(info.MaximumPacketSize, 6u);
    EXPECT_TRUE(WdfUsbTargetPipeIsInEndpoint(control));
    EXPECT_NE(pipeOf(device::kMidiInEndpoint), nullptr);
    EXPECT_NE(pipeOf(device::kMidiOutEndpoint), nullptr);
    EXPECT_EQ(WdfUsbTargetPipeGetType(pipeOf(device::kMidiOutEndpoint)), WdfUsbPipeTypeBulk);
    // The streaming interfaces have no endpoint at setting 0, so no pipe exists for the audio-out
    // endpoint yet.
    EXPECT_EQ(pipeOf(device::kAudioOutEndpoint), nullptr)
        << "setting 0 of the streaming interfaces has no endpoint";
    EXPECT_EQ(WdfUsbInterfaceGetConfiguredSettingIndex(WdfUsbTargetDeviceGetInterface(usbDevice, 1)), 0);
}

TEST_F(UsbDevice, SelectingASettingReplacesThePipesAndCancelsTheirIo) {
    configure();
    // The MIDI IN pipe lives on an interface other than interface 1. Its pending read shows
    // whether changing interface 1's setting disturbs other interfaces.
    WDFUSBPIPE midiIn = pipeOf(device::kMidiInEndpoint);
    // A read the device leaves pending (it has no MIDI to send).
    ASSERT_NO_FATAL_FAILURE(sendPendingRead(midiIn, device::kMidiMaxPacket));

    // Interface index 1 is the streaming-out interface. Its setting 1 carries the audio-out and
    // feedback endpoints.
    WDFUSBINTERFACE streamingOut = WdfUsbTargetDeviceGetInterface(usbDevice, 1);
    WDF_USB_INTERFACE_SELECT_SETTING_PARAMS params;
    WDF_USB_INTERFACE_SELECT_SETTING_PARAMS_INIT_SETTING(&params, 1);
    ASSERT_EQ(WdfUsbInterfaceSelectSetting(streamingOut, WDF_NO_OBJECT_ATTRIBUTES, &params), STATUS_SUCCESS);
    // The device model and the bus both record the new alternate setting, so the request went out
    // to the device.
    EXPECT_EQ(velmo->state().audioOutAlternate, 1);
    EXPECT_EQ(bus.alternateSetting(address, 1), 1);
    // Setting 1 has two endpoints, so two pipes. Pipe 0 is audio out, pipe 1 is the feedback
    // endpoint seen in the descriptor test.
    ASSERT_EQ(WdfUsbInterfaceGetNumConfiguredPipes(streamingOut), 2);
    WDF_USB_PIPE_INFORMATION info;
    WDF_USB_PIPE_INFORMATION_INIT(&info);
    WDFUSBPIPE out = WdfUsbInterfaceGetConfiguredPipe(streamingOut, 0, &info);
    EXPECT_EQ(info.EndpointAddress, device::kAudioOutEndpoint);
    EXPECT_EQ(info.MaximumPacketSize, device::kIsoMaxPacket);
    EXPECT_EQ(info.SettingIndex, 1);
    EXPECT_EQ(WdfUsbInterfaceGetConfiguredSettingIndex(streamingOut), 1);
    // No completion yet means the MIDI read on another interface is still pending after the
    // setting change.
    EXPECT_EQ(completions.size(), 0u) << "another interface's pipes are untouched";

    // Back to setting 0: the pipe handle is gone. A new configuration cancels the pending read.
    WDF_USB_INTERFACE_SELECT_SETTING_PARAMS_INIT_SETTING(&params, 0);
    // Returning to setting 0 deletes the pipes of setting 1, so the handle saved in `out` is no
    // longer a live object.
    ASSERT_EQ(WdfUsbInterfaceSelectSetting(streamingOut, WDF_NO_OBJECT_ATTRIBUTES, &params), STATUS_SUCCESS);
    EXPECT_FALSE(isLiveHandle(out));
    // usbDevice already exists, so this only selects the configuration again. Reselecting the
    // configuration cancels the pending MIDI read.
    configure();
    ASSERT_EQ(completions.size(), 1u);
    // The read completes as STATUS_CANCELLED, and its USBD status is USBD_STATUS_CANCELED.
    EXPECT_EQ(completions[0].status, STATUS_CANCELLED);
    EXPECT_EQ(completions[0].usbdStatus, USBD_STATUS_CANCELED);

    // This interface has settings 0 and 1 only, so setting 2 is rejected with
    // STATUS_INVALID_PARAMETER.
    WDF_USB_INTERFACE_SELECT_SETTING_PARAMS_INIT_SETTING(&params, 2);
    EXPECT_EQ(WdfUsbInterfaceSelectSetting(streamingOut, WDF_NO_OBJECT_ATTRIBUTES, &params),
              STATUS_INVALID_PARAMETER);
}

TEST_F(UsbDevice, SettingPairsAndDescriptorsChooseSettingsAtConfigurationTime) {
    createUsbDevice();
    // Interfaces 1 and 2 go to setting 1. Interfaces not named in the pairs are configured at
    // setting 0.
    WDF_USB_INTERFACE_SETTING_PAIR pairs[] = {{WdfUsbTargetDeviceGetInterface(usbDevice, 1), 1},
                                              {WdfUsbTargetDeviceGetInterface(usbDevice, 2), 1}};
    WDF_USB_DEVICE_SELECT_CONFIG_PARAMS params;
    WDF_USB_DEVICE_SELECT_CONFIG_PARAMS_INIT_MULTIPLE_INTERFACES(&params, 2, pairs);
    ASSERT_EQ(WdfUsbTargetDeviceSelectConfig(usbDevice, WDF_NO_OBJECT_ATTRIBUTES, &params), STATUS_SUCCESS);
    // The select writes back how many interfaces were configured: all five, not just the two
    // paired ones.
    EXPECT_EQ(params.Types.MultiInterface.NumberOfConfiguredInterfaces, 5);
    EXPECT_NE(pipeOf(device::kAudioOutEndpoint), nullptr);
    EXPECT_NE(pipeOf(device::kAudioInEndpoint), nullptr);
    // The bus records setting 1 for interface 2, so the pair was applied on the device, not only
    // in the framework.
    EXPECT_EQ(bus.alternateSetting(address, 2), 1);

    // This is the descriptor of setting 0 of interface 2, used to select the configuration by
    // descriptors.
    USB_INTERFACE_DESCRIPTOR in;
    WdfUsbInterfaceGetDescriptor(WdfUsbTargetDeviceGetInterface(usbDevice, 2), 0, &in);
    PUSB_INTERFACE_DESCRIPTOR list[] = {&in};
    // Selecting again by a one-entry descriptor list resets the settings. Both streaming
    // interfaces end at setting 0, so neither audio pipe remains from the earlier selection.
    WDF_USB_DEVICE_SELECT_CONFIG_PARAMS_INIT_INTERFACES_DESCRIPTORS(&params, nullptr, list, 1);
    ASSERT_EQ(WdfUsbTargetDeviceSelectConfig(usbDevice, WDF_NO_OBJECT_ATTRIBUTES, &params), STATUS_SUCCESS);
    EXPECT_EQ(pipeOf(device::kAudioInEndpoint), nullptr);
    EXPECT_EQ(pipeOf(device::kAudioOutEndpoint), nullptr);

    // Interface 3 has a single setting, so a pair asking for setting 1 fails the whole select with
    // STATUS_INVALID_PARAMETER.
    WDF_USB_INTERFACE_SETTING_PAIR bad[] = {{WdfUsbTargetDeviceGetInterface(usbDevice, 3), 1}};
    WDF_USB_DEVICE_SELECT_CONFIG_PARAMS_INIT_MULTIPLE_INTERFACES(&params, 1, bad);
    EXPECT_EQ(WdfUsbTargetDeviceSelectConfig(usbDevice, WDF_NO_OBJECT_ATTRIBUTES, &params),
              STATUS_INVALID_PARAMETER);
}

TEST_F(UsbDevice, DeconfigureRemovesThePipesAndTheDeviceConfiguration) {
    // Both streaming interfaces are at setting 1, so an audio-in pipe exists for deconfiguring to
    // remove.
    configureStreaming();
    WDFUSBPIPE in = pipeOf(device::kAudioInEndpoint);
    ASSERT_NE(in, nullptr);
    WDF_USB_DEVICE_SELECT_CONFIG_PARAMS params;
    WDF_USB_DEVICE_SELECT_CONFIG_PARAMS_INIT_DECONFIG(&params);
    ASSERT_EQ(WdfUsbTargetDeviceSelectConfig(usbDevice, WDF_NO_OBJECT_ATTRIBUTES, &params), STATUS_SUCCESS);
    // Deconfiguring sets the bus configuration value back to 0.
    EXPECT_EQ(bus.configurationValue(address), 0);
    // Deconfiguring deletes the pipe objects, not only detaching them.
    EXPECT_FALSE(isLiveHandle(in));
    for (UCHAR i = 0; i < 5; ++i)
        EXPECT_EQ(WdfUsbInterfaceGetNumConfiguredPipes(WdfUsbTargetDeviceGetInterface(usbDevice, i)), 0);
    WDF_USB_INTERFACE_SELECT_SETTING_PARAMS setting;
    WDF_USB_INTERFACE_SELECT_SETTING_PARAMS_INIT_SETTING(&setting, 1);
    // Without a configuration a setting cannot be selected, and the call reports
    // STATUS_INVALID_DEVICE_STATE rather than a parameter error.
    EXPECT_EQ(WdfUsbInterfaceSelectSetting(WdfUsbTargetDeviceGetInterface(usbDevice, 1),
                                           WDF_NO_OBJECT_ATTRIBUTES, &setting),
              STATUS_INVALID_DEVICE_STATE);
}

TEST_F(UsbDevice, SingleInterfaceNeedsADeviceWithOneInterface) {
    createUsbDevice();
    WDF_USB_DEVICE_SELECT_CONFIG_PARAMS params;
    // A single-interface select is only valid for a device with one interface. The default device
    // has five.
    WDF_USB_DEVICE_SELECT_CONFIG_PARAMS_INIT_SINGLE_INTERFACE(&params);
    EXPECT_EQ(WdfUsbTargetDeviceSelectConfig(usbDevice, WDF_NO_OBJECT_ATTRIBUTES, &params),
              STATUS_INVALID_PARAMETER);
    // The rejected select must not have set any configuration on the bus.
    EXPECT_EQ(bus.configurationValue(address), 0);
}

TEST_F(UsbDevice, DeviceOffTheBusFailsWithNotConnected) {
    configure();
    // Detaching the address disconnects the fixture's bus device. From then on, every call that
    // needs the device reports STATUS_DEVICE_NOT_CONNECTED.
    bus.detach(address);
    EXPECT_FALSE(busDevice->connected());
    ULONG frame;
    EXPECT_EQ(WdfUsbTargetDeviceRetrieveCurrentFrameNumber(usbDevice, &frame), STATUS_DEVICE_NOT_CONNECTED);
    UCHAR level = 0;
    WDF_USB_CONTROL_SETUP_PACKET packet;
    WDF_USB_CONTROL_SETUP_PACKET_INIT_VENDOR(&packet, BmRequestDeviceToHost, BmRequestToDevice,
                                             device::kFeatureLevelRequest, 0, 2);
    EXPECT_EQ(control(packet, &level, 1), STATUS_DEVICE_NOT_CONNECTED);
    // Another device at the same address is not this one.
    auto other = std::make_shared<device::VelmoDevice>();
    // A new device attached afterwards gets the same address back.
    ASSERT_EQ(bus.attach(other), address);
    // The target device stays bound to the detached device, not to the address, so the request
    // still fails and never reaches `other`.
    EXPECT_EQ(control(packet, &level, 1), STATUS_DEVICE_NOT_CONNECTED);
    // Either `other` saw no request at all, or its last one was not this vendor request.
    EXPECT_TRUE(other->requestLog().empty() ||
                other->requestLog().back().setup.bRequest != device::kFeatureLevelRequest);
    WDF_USB_DEVICE_SELECT_CONFIG_PARAMS params;
    WDF_USB_DEVICE_SELECT_CONFIG_PARAMS_INIT_DECONFIG(&params);
    // Even a deconfigure needs the device and fails while it is gone.
    EXPECT_EQ(WdfUsbTargetDeviceSelectConfig(usbDevice, WDF_NO_OBJECT_ATTRIBUTES, &params),
              STATUS_DEVICE_NOT_CONNECTED);
}

// Without the fixture, the driver and device are set up and torn down by hand, in the same order
// as UsbFixture.
TEST(UsbDeviceCreate, NeedsADeviceOfTheUsbBus) {
    kclock::VirtualClock clock;
    setKernelClock(&clock);
    DRIVER_OBJECT driverObject{};
    WDF_DRIVER_CONFIG config;
    WDF_DRIVER_CONFIG_INIT(&config, nullptr);
    WDFDRIVER driver;
    ASSERT_EQ(WdfDriverCreate(&driverObject, nullptr, nullptr, &config, &driver), STATUS_SUCCESS);
    // This init has no `bus` set, so the framework device has no USB bus device behind it.
    auto* init = new WDFDEVICE_INIT;  // no bus device: not a USB device
    PWDFDEVICE_INIT pointer = init;
    WDFDEVICE device;
    // Creating the framework device does not need a bus device; only the USB target device does.
    ASSERT_EQ(WdfDeviceCreate(&pointer, WDF_NO_OBJECT_ATTRIBUTES, &device), STATUS_SUCCESS);
    WDFUSBDEVICE usbDevice;
    EXPECT_EQ(WdfUsbTargetDeviceCreate(device, WDF_NO_OBJECT_ATTRIBUTES, &usbDevice),
              STATUS_INVALID_DEVICE_REQUEST);
    WDF_USB_DEVICE_CREATE_CONFIG create;
    // The create-with-parameters call is refused with STATUS_INVALID_PARAMETER for this contract
    // version on this bus-less device.
    WDF_USB_DEVICE_CREATE_CONFIG_INIT(&create, 0x500);
    EXPECT_EQ(WdfUsbTargetDeviceCreateWithParameters(device, &create, WDF_NO_OBJECT_ATTRIBUTES, &usbDevice),
              STATUS_INVALID_PARAMETER);
    // Teardown mirrors the fixture destructor: device first, then driver and its current pointer,
    // then the init and the kernel clock.
    fromHandle<FxDevice>(device, ObjectType::Device, "test")->deleteObject();
    FxDriver::current()->deleteObject();
    FxDriver::setCurrent(nullptr);
    delete init;
    setKernelClock(nullptr);
}

// ---- Instance ids ----

TEST(UsbInstanceId, SerialNumberOrThePortWhenTheSerialCannotBeAnId) {
    // The bus is built on its own virtual clock, which is also set as the kernel clock for the
    // test's duration.
    kclock::VirtualClock clock;
    setKernelClock(&clock);
    usb::Bus bus(clock);
    // Each case pairs a serial number with whether it may appear verbatim in the instance id.
    struct Case {
        std::u16string serial;
        bool usable;
    } cases[] = {{u"VLM2417A0042", true}, {u"", false},           {u"A/B", false},
                 {u"..\\x", false},       {u"with space", false}, {u"\u00e9t\u00e9", false},
                 {u"a,b", false}};
    for (const Case& c : cases) {
        VelmoLayout layout;
        layout.serialNumber = c.serial;
        // Each case attaches a fresh device whose layout carries that serial, and reads its
        // instance id through a bus device bound to its address.
        std::uint8_t address = bus.attach(std::make_shared<device::VelmoDevice>(layout));
        UsbBusDevice busDevice(bus, address);
        std::u16string id = busDevice.instanceId();
        std::u16string prefix = u"USB\\VID_31E2&PID_0A10\\";
        ASSERT_EQ(id.substr(0, prefix.size()), prefix);
        // A usable serial is appended to the prefix unchanged.
        if (c.usable)
            EXPECT_EQ(id.substr(prefix.size()), c.serial);
        else
            EXPECT_EQ(id.find_first_of(u"/\\ ,", prefix.size()), std::u16string::npos) << "port id expected";
        // The device is detached before the next case, so only one test device is on the bus at a
        // time.
        bus.detach(address);
    }
    setKernelClock(nullptr);
}

}  // namespace
}  // namespace hv::wdf::test
