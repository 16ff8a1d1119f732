// Devices on the bus: enumeration at plug-in, removal, and the host's view of the configuration
// and alternate settings, kept from the standard requests the device accepted.
#include "bus_impl.h"

#include <cstring>

namespace hv::usb {
namespace {

// Looks up the pipe by endpoint address, creating it if absent, and marks it active and not
// halted. Setting lastServiced to -1 means the iso check `m <= lastServiced` treats every later
// microframe as unused on this pipe.
void activate(DeviceState& device, const EndpointInfo& endpoint) {
    PipeState& pipe = device.pipes[endpoint.address];
    pipe.info = endpoint;
    pipe.active = true;
    pipe.halted = false;
    pipe.lastServiced = -1;
}

}  // namespace

// Runs one control request straight through the device function, with no queue and no microframe
// timing. The capture sees submission and completion at the same instant. Only a successful
// request updates the host's view through trackStandardRequest.
ControlResult Bus::Impl::controlNow(DeviceState& device, const USB_DEFAULT_PIPE_SETUP_PACKET& setup,
                                    std::uint8_t* data, std::uint32_t length, USBD_STATUS& status) {
    Transfer t;
    t.endpoint = 0;
    t.setup = setup;
    t.buffer = data;
    t.length = length;
    t.schedule.id = nextId++;
    t.schedule.address = device.address;
    t.schedule.type = EndpointType::Control;
    kclock::Nanos now = clock.now();
    if (capture) capture->submitted(t, now);
    // The data stage is the smaller of wLength and the caller's buffer. For example, wLength 18
    // with an 8-byte buffer moves 8 bytes.
    std::uint32_t dataLength = std::min<std::uint32_t>(setup.wLength, length);
    // Bit 7 of bmRequestType gives the direction: set means device to host.
    bool in = (setup.bmRequestType & 0x80) != 0;
    std::span<const std::uint8_t> out;
    std::span<std::uint8_t> inData;
    if (in)
        inData = {data, dataLength};
    else
        out = {data, dataLength};
    ControlResult r = device.function->control(setup, out, inData);
    if (r.handshake == Handshake::Ack) {
        status = USBD_STATUS_SUCCESS;
        // IN reports what the device returned, capped at the data stage. OUT counts the whole data
        // stage as sent.
        t.actualLength = in ? std::min(r.length, dataLength) : dataLength;
    } else {
        // Any handshake other than Ack or Stall becomes DEV_NOT_RESPONDING; a Nak gets no retry
        // here.
        status = r.handshake == Handshake::Stall ? USBD_STATUS_STALL_PID : USBD_STATUS_DEV_NOT_RESPONDING;
    }
    t.status = status;
    if (capture) capture->completed(t, now);
    // The caller sees the transferred length, which stays at the Transfer's initial value unless
    // the request succeeded.
    r.length = t.actualLength;
    if (status == USBD_STATUS_SUCCESS) {
        std::vector<Completion> none;
        trackStandardRequest(device, setup, none);
    }
    return r;
}

// Takes the lowest free address from 1 to 127 and returns 0 if none is free or function is null.
// The device joins `devices` only once every enumeration step has succeeded. On any failure the
// function is told it was detached.
std::uint8_t Bus::Impl::attachLocked(std::shared_ptr<Function> function) {
    std::uint8_t address = 0;
    for (std::uint8_t a = 1; a < 128; ++a) {
        if (!devices.count(a)) {
            address = a;
            break;
        }
    }
    if (!address || !function) return 0;

    auto device = std::make_shared<DeviceState>();
    device->function = std::move(function);
    device->port = makeBusPort(weak_from_this(), device.get());
    // Starts one microframe behind the bus so the first advanceTo call moves it forward.
    device->advancedTo = microframeAt(clock.now()) - 1;
    PipeState& control = device->pipes[0];
    control.info.type = EndpointType::Control;
    // The default control pipe uses 64 bytes until the device descriptor supplies bMaxPacketSize0.
    control.info.maxPacketSize = 64;
    control.info.bytesPerMicroframe = 64;
    device->function->attached(device->port.get());

    // Enumerate as the hub driver does: address, then the descriptors.
    auto fail = [&] {
        device->function->detached();
        return std::uint8_t(0);
    };
    USBD_STATUS status;
    // SET_ADDRESS goes to address 0, as to an unaddressed device. The new address is recorded only
    // after the device accepts it.
    device->address = 0;
    controlNow(*device, {0x00, USB_REQUEST_SET_ADDRESS, address, 0, 0}, nullptr, 0, status);
    if (status != USBD_STATUS_SUCCESS) return fail();
    device->address = address;

    std::uint8_t descriptor[sizeof(USB_DEVICE_DESCRIPTOR)]{};
    ControlResult r = controlNow(
        *device, {0x80, USB_REQUEST_GET_DESCRIPTOR, USB_DEVICE_DESCRIPTOR_TYPE << 8, 0, sizeof descriptor},
        descriptor, sizeof descriptor, status);
    // A device descriptor shorter than the structure fails enumeration.
    if (status != USBD_STATUS_SUCCESS || r.length < sizeof descriptor) return fail();
    std::memcpy(&device->deviceDescriptor, descriptor, sizeof descriptor);
    control.info.maxPacketSize = device->deviceDescriptor.bMaxPacketSize0;
    control.info.bytesPerMicroframe = device->deviceDescriptor.bMaxPacketSize0;

    std::uint8_t head[sizeof(USB_CONFIGURATION_DESCRIPTOR)]{};
    r = controlNow(*device,
                   {0x80, USB_REQUEST_GET_DESCRIPTOR, USB_CONFIGURATION_DESCRIPTOR_TYPE << 8, 0, sizeof head},
                   head, sizeof head, status);
    // Only the first 4 bytes are needed. wTotalLength is little-endian at bytes 2 and 3, so bytes
    // 0x20 and 0x00 give 32.
    if (status != USBD_STATUS_SUCCESS || r.length < 4) return fail();
    std::uint16_t total = static_cast<std::uint16_t>(head[2] | head[3] << 8);
    std::vector<std::uint8_t> bytes(total);
    r = controlNow(*device,
                   {0x80, USB_REQUEST_GET_DESCRIPTOR, USB_CONFIGURATION_DESCRIPTOR_TYPE << 8, 0, total},
                   bytes.data(), total, status);
    if (status != USBD_STATUS_SUCCESS) return fail();
    // Keeps only the bytes the device returned, which may be fewer than wTotalLength.
    bytes.resize(r.length);
    device->configurationBytes = std::move(bytes);
    device->configuration = parseConfiguration(device->configurationBytes);

    devices[address] = std::move(device);
    return address;
}

// Ignores an unknown address. `gone` is set before the pipes are cancelled so the service loops
// stop visiting this device. The local shared_ptr keeps the state alive after erase. The address
// goes into `departed` for notify once the lock is released.
void Bus::Impl::detachLocked(std::uint8_t address, std::vector<Completion>& done,
                             std::vector<std::uint8_t>& departed) {
    auto it = devices.find(address);
    if (it == devices.end()) return;
    std::shared_ptr<DeviceState> device = it->second;
    device->gone = true;
    for (auto& [key, pipe] : device->pipes) cancelPipe(*device, pipe, USBD_STATUS_DEVICE_GONE, done, device);
    devices.erase(it);
    device->function->detached();
    departed.push_back(address);
}

void Bus::Impl::trackStandardRequest(DeviceState& device, const USB_DEFAULT_PIPE_SETUP_PACKET& setup,
                                     std::vector<Completion>& done) {
    // Bits 5 and 6 of bmRequestType give the request type; only standard requests (both bits zero)
    // are tracked.
    if ((setup.bmRequestType & 0x60) != 0) return;  // class or vendor
    std::uint8_t recipient = setup.bmRequestType & 0x1F;
    if (recipient == BMREQUEST_TO_DEVICE && setup.bRequest == USB_REQUEST_SET_CONFIGURATION) {
        applyConfiguration(device, static_cast<std::uint8_t>(setup.wValue), done);
    } else if (recipient == BMREQUEST_TO_INTERFACE && setup.bRequest == USB_REQUEST_SET_INTERFACE) {
        applyAlternate(device, static_cast<std::uint8_t>(setup.wIndex),
                       static_cast<std::uint8_t>(setup.wValue), done);
    } else if (recipient == BMREQUEST_TO_ENDPOINT && setup.bRequest == USB_REQUEST_CLEAR_FEATURE &&
               setup.wValue == USB_FEATURE_ENDPOINT_STALL) {
        // The low byte of wIndex is the endpoint address, which is the pipe map key.
        auto pipe = device.pipes.find(static_cast<std::uint8_t>(setup.wIndex));
        if (pipe != device.pipes.end()) pipe->second.halted = false;
    }
}

void Bus::Impl::applyConfiguration(DeviceState& device, std::uint8_t value, std::vector<Completion>& done) {
    // `self` stays null while the device is still being enumerated, so no cancellation runs then.
    // The count check keeps operator[] from inserting an entry.
    auto self = devices.count(device.address) ? devices[device.address] : nullptr;
    for (auto& [key, pipe] : device.pipes) {
        // The default control pipe survives every configuration change.
        if (key == 0) continue;
        if (self) cancelPipe(device, pipe, USBD_STATUS_CANCELED, done, self);
        pipe.active = false;
    }
    device.alternates.clear();
    device.configurationValue = value;
    // Value 0, or a value matching no parsed configuration, leaves the device unconfigured with
    // every non-zero pipe inactive.
    if (value == 0 || !device.configuration || device.configuration->descriptor.bConfigurationValue != value)
        return;
    for (const auto& interface : device.configuration->interfaces) {
        const AlternateSetting* setting = interface.setting(0);
        // Uses alternate 0, falling back to the first listed setting if 0 is absent.
        if (!setting && !interface.settings.empty()) setting = &interface.settings.front();
        if (!setting) continue;
        device.alternates[interface.number] = setting->descriptor.bAlternateSetting;
        for (const auto& endpoint : setting->endpoints) activate(device, endpoint);
    }
}

void Bus::Impl::applyAlternate(DeviceState& device, std::uint8_t number, std::uint8_t alternate,
                               std::vector<Completion>& done) {
    // SET_INTERFACE is ignored while unconfigured, or when the interface or alternate does not
    // exist. The current endpoints then stay as they were.
    if (device.configurationValue == 0 || !device.configuration) return;
    const InterfaceInfo* interface = device.configuration->interface(number);
    if (!interface) return;
    const AlternateSetting* next = interface->setting(alternate);
    if (!next) return;
    auto self = devices.count(device.address) ? devices[device.address] : nullptr;
    auto current = device.alternates.find(number);
    if (current != device.alternates.end()) {
        if (const AlternateSetting* old = interface->setting(current->second)) {
            // Cancels and deactivates the old setting's endpoints. Endpoints that the new setting
            // shares are reactivated just below, with their halt cleared.
            for (const auto& endpoint : old->endpoints) {
                auto pipe = device.pipes.find(endpoint.address);
                if (pipe == device.pipes.end()) continue;
                if (self) cancelPipe(device, pipe->second, USBD_STATUS_CANCELED, done, self);
                pipe->second.active = false;
            }
        }
    }
    device.alternates[number] = alternate;
    for (const auto& endpoint : next->endpoints) activate(device, endpoint);
}

}  // namespace hv::usb
