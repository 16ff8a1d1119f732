// The run-time firmware's answers to control requests.
#include <device/velmo_device.h>

#include <array>
#include <cstring>

namespace hv::device {
namespace {

// The only rates offered in the clock's RANGE reply and accepted by SET CUR; any other rate
// stalls.
constexpr std::array<std::uint32_t, 5> kRates = {44100, 48000, 88200, 96000, 192000};

// Copies only as much as the data stage has room for, and reports that count. For example, a
// request with wLength 9 for a longer configuration descriptor gets its first 9 bytes.
usb::ControlResult reply(std::span<std::uint8_t> in, std::span<const std::uint8_t> bytes) {
    std::size_t n = std::min(in.size(), bytes.size());
    std::memcpy(in.data(), bytes.data(), n);
    return {usb::Handshake::Ack, static_cast<std::uint32_t>(n)};
}

constexpr usb::ControlResult kAck{usb::Handshake::Ack, 0};
constexpr usb::ControlResult kStall{usb::Handshake::Stall, 0};

// The selectors of the four input pairs, 3 to 9 in steps of two.
constexpr std::uint8_t kFirstPairSelector = velmo::inputPairSelector(0);
constexpr std::uint8_t kLastPairSelector = velmo::inputPairSelector(3);

// Little-endian store, the byte order of USB request data.
void put32(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
    p[2] = static_cast<std::uint8_t>(v >> 16);
    p[3] = static_cast<std::uint8_t>(v >> 24);
}

}  // namespace

// The high byte of wValue is the descriptor type and the low byte its index. Used by both
// personalities; dfuMode picks the descriptor set.
usb::ControlResult answerDescriptor(const VelmoLayout& layout, bool dfuMode,
                                    const USB_DEFAULT_PIPE_SETUP_PACKET& setup, std::span<std::uint8_t> in) {
    std::uint8_t type = setup.wValue >> 8;
    std::uint8_t index = setup.wValue & 0xFF;
    switch (type) {
        case USB_DEVICE_DESCRIPTOR_TYPE: {
            USB_DEVICE_DESCRIPTOR d = velmoDeviceDescriptor(layout, dfuMode);
            return reply(in, {reinterpret_cast<const std::uint8_t*>(&d), sizeof d});
        }
        case USB_CONFIGURATION_DESCRIPTOR_TYPE: {
            // There is only one configuration, index 0.
            if (index != 0) return kStall;
            auto bytes = dfuMode ? dfuModeConfiguration() : velmoConfiguration(layout);
            return reply(in, bytes);
        }
        case USB_STRING_DESCRIPTOR_TYPE: {
            auto bytes = velmoString(layout, index);  // the same text for every language id
            // An index velmoString has no text for stalls.
            if (bytes.empty()) return kStall;
            return reply(in, bytes);
        }
        case USB_DEVICE_QUALIFIER_DESCRIPTOR_TYPE: {
            USB_DEVICE_DESCRIPTOR d = velmoDeviceDescriptor(layout, dfuMode);
            // Mirrors the device descriptor's class, subclass and protocol, with bcdUSB 2.00, a
            // 64-byte EP0, one configuration and a reserved 0.
            std::uint8_t q[10] = {10,
                                  USB_DEVICE_QUALIFIER_DESCRIPTOR_TYPE,
                                  0x00,
                                  0x02,
                                  d.bDeviceClass,
                                  d.bDeviceSubClass,
                                  d.bDeviceProtocol,
                                  64,
                                  1,
                                  0};
            return reply(in, q);
        }
        default:
            return kStall;
    }
}

// Dispatches on the type bits: standard, class or vendor; the reserved type stalls. Class requests
// must target an interface and need a configuration set; they go to the audio control interface,
// or to the DFU interface when the layout has one.
usb::ControlResult VelmoDevice::control(const USB_DEFAULT_PIPE_SETUP_PACKET& setup,
                                        std::span<const std::uint8_t> out, std::span<std::uint8_t> in) {
    std::lock_guard guard(lock_);
    usb::ControlResult r = kStall;
    switch (setup.bmRequestType & 0x60) {
        case 0x00:
            r = standardRequest(setup, in);
            break;
        case 0x20: {
            std::uint8_t interface = setup.wIndex & 0xFF;
            if ((setup.bmRequestType & 0x1F) != BMREQUEST_TO_INTERFACE || configuration_ == 0) break;
            if (interface == kControlInterface)
                r = audioClassRequest(setup, out, in);
            else if (layout_.dfuInterface && interface == dfuInterfaceNumber(layout_))
                r = dfuRequest(setup, out, in);
            break;
        }
        case 0x40:
            if ((setup.bmRequestType & 0x1F) == BMREQUEST_TO_DEVICE) r = vendorRequest(setup, in);
            break;
        default:
            break;
    }
    bool toHost = (setup.bmRequestType & 0x80) != 0;
    // A NAK comes from a request cut short by leaving the bus. It produced no IN data, so the
    // host's OUT data is logged and the request is not marked as stalled.
    if (r.handshake != usb::Handshake::Nak)
        log(setup, toHost ? std::span<const std::uint8_t>(in.data(), r.length) : out,
            r.handshake == usb::Handshake::Stall);
    else
        log(setup, out, false);
    return r;
}

// The recipient matters only for SET_INTERFACE; the other requests answer the same whatever it is.
usb::ControlResult VelmoDevice::standardRequest(const USB_DEFAULT_PIPE_SETUP_PACKET& setup,
                                                std::span<std::uint8_t> in) {
    std::uint8_t recipient = setup.bmRequestType & 0x1F;
    switch (setup.bRequest) {
        case USB_REQUEST_GET_DESCRIPTOR:
            return answerDescriptor(layout_, false, setup, in);
        case USB_REQUEST_SET_ADDRESS:
            return kAck;
        case USB_REQUEST_SET_CONFIGURATION:
            if (setup.wValue > 1) return kStall;
            // Any accepted configuration, 0 included, resets both streaming interfaces to
            // alternate 0, which stops both streams.
            configuration_ = static_cast<std::uint8_t>(setup.wValue);
            setAlternate(kAudioOutInterface, 0);
            setAlternate(kAudioInInterface, 0);
            return kAck;
        case USB_REQUEST_GET_CONFIGURATION: {
            std::uint8_t value = configuration_;
            return reply(in, {&value, 1});
        }
        case USB_REQUEST_SET_INTERFACE: {
            std::uint8_t interface = setup.wIndex & 0xFF;
            // Five interfaces when there is a DFU interface or MIDI sits at 4, otherwise four (0
            // to 3).
            std::uint8_t interfaces =
                static_cast<std::uint8_t>(layout_.dfuInterface || layout_.midiInterface == 4 ? 5 : 4);
            if (configuration_ == 0 || recipient != BMREQUEST_TO_INTERFACE || interface >= interfaces)
                return kStall;
            bool streaming = interface == kAudioOutInterface || interface == kAudioInInterface;
            // The streaming interfaces have alternates 0 and 1; every other interface has only 0.
            if (setup.wValue > (streaming ? 1 : 0)) return kStall;
            setAlternate(interface, static_cast<std::uint8_t>(setup.wValue));
            return kAck;
        }
        case USB_REQUEST_GET_INTERFACE: {
            std::uint8_t interface = setup.wIndex & 0xFF;
            std::uint8_t value = interface == kAudioOutInterface  ? audioOutAlternate_
                                 : interface == kAudioInInterface ? audioInAlternate_
                                                                  : 0;
            return reply(in, {&value, 1});
        }
        case USB_REQUEST_GET_STATUS: {
            // Two zero bytes whatever the recipient.
            std::uint8_t status[2] = {0, 0};
            return reply(in, status);
        }
        case USB_REQUEST_CLEAR_FEATURE:
        case USB_REQUEST_SET_FEATURE:
            return kAck;
        default:
            return kStall;
    }
}

// Stream starts and stops are stamped with now(), the microframe at which the host selected the
// alternate. Other interfaces keep no alternate state.
void VelmoDevice::setAlternate(std::uint8_t interface, std::uint8_t alternate) {
    if (interface == kAudioOutInterface) {
        audioOutAlternate_ = alternate;
        audio_.setOutputStreaming(alternate == 1, now());
    } else if (interface == kAudioInInterface) {
        audioInAlternate_ = alternate;
        audio_.setInputStreaming(alternate == 1, now());
    }
}

// The high byte of wIndex is the entity; wValue holds the control selector (high) and the channel
// (low). Only clock entity channel 0 is handled. 0xA1 is a class read from an interface, 0x21 a
// class write.
usb::ControlResult VelmoDevice::audioClassRequest(const USB_DEFAULT_PIPE_SETUP_PACKET& setup,
                                                  std::span<const std::uint8_t> out,
                                                  std::span<std::uint8_t> in) {
    std::uint8_t entity = setup.wIndex >> 8;
    std::uint8_t selector = setup.wValue >> 8;
    std::uint8_t channel = setup.wValue & 0xFF;
    constexpr std::uint8_t kCur = 1, kRange = 2;
    constexpr std::uint8_t kFrequency = 1, kValidity = 2;
    if (entity != kClockEntity || channel != 0) return kStall;
    if (setup.bmRequestType == 0xA1 && setup.bRequest == kCur && selector == kFrequency) {
        std::uint8_t bytes[4];
        put32(bytes, audio_.clock().rate());
        return reply(in, bytes);
    }
    if (setup.bmRequestType == 0xA1 && setup.bRequest == kCur && selector == kValidity) {
        std::uint8_t valid = 1;
        return reply(in, {&valid, 1});
    }
    // The reply is a 2-byte count, then for each rate min, max and resolution of 4 bytes each,
    // with min equal to max and resolution 0. Five rates give 2 + 60 = 62 bytes.
    if (setup.bmRequestType == 0xA1 && setup.bRequest == kRange && selector == kFrequency) {
        std::vector<std::uint8_t> bytes{static_cast<std::uint8_t>(kRates.size()), 0};
        for (std::uint32_t rate : kRates) {
            std::uint8_t sub[12] = {};
            put32(sub, rate);
            put32(sub + 4, rate);
            bytes.insert(bytes.end(), sub, sub + 12);
        }
        return reply(in, bytes);
    }
    if (setup.bmRequestType == 0x21 && setup.bRequest == kCur && selector == kFrequency) {
        if (out.size() < 4) return kStall;
        // out[3] is widened before the 24-bit shift so that shift stays unsigned.
        std::uint32_t rate = out[0] | out[1] << 8 | out[2] << 16 | std::uint32_t(out[3]) << 24;
        if (std::find(kRates.begin(), kRates.end(), rate) == kRates.end()) return kStall;
        // Re-setting the current rate is acknowledged without touching the clock or queuing a
        // notification.
        if (rate != audio_.clock().rate()) {
            // The new rate takes effect from the next microframe.
            audio_.setRate(rate, now() + 1);
            // Tell the host on the interrupt endpoint: CUR of control 1, channel 0, entity 40.
            if (layout_.interruptEndpoint) {
                interrupts_.push_back({0x00, kCur, 0x00, kFrequency, kControlInterface, kClockEntity});
                if (port_) port_->wake();
            }
        }
        return kAck;
    }
    return kStall;
}

usb::ControlResult VelmoDevice::vendorRequest(const USB_DEFAULT_PIPE_SETUP_PACKET& setup,
                                              std::span<std::uint8_t> in) {
    bool toHost = (setup.bmRequestType & 0x80) != 0;
    switch (setup.bRequest) {
        case kStartupRequest:
            if (toHost) return kStall;
            // Only counted; nothing else changes.
            ++startupRequests_;
            return kAck;
        case kStoreStartupRequest: {
            if (toHost) return kStall;
            std::lock_guard flash(flash_->lock);
            // Commits the working copy to flash; current_ is unaffected.
            flash_->startup = startupEdit_;
            return kAck;
        }
        case kFeatureLevelRequest:
            // Must be a read with the expected wIndex and room for one byte.
            if (!toHost || setup.wIndex != velmo::kFeatureLevelIndex || in.empty()) return kStall;
            in[0] = featureLevel_;
            return {usb::Handshake::Ack, 1};
        case kDirectThruRequest:
        case kSensitivityRequest:
        case kMulticoreRequest: {
            // The high byte of wIndex picks the settings set: values above kStartupSettings stall,
            // kStartupSettings edits startupEdit_, and lower values edit current_. The low byte
            // must be one of the four pair selectors.
            std::uint8_t set = setup.wIndex >> 8;
            std::uint8_t selector = setup.wIndex & 0xFF;
            if (set > velmo::kStartupSettings || selector < kFirstPairSelector ||
                selector > kLastPairSelector || (selector - kFirstPairSelector) % 2 != 0)
                return kStall;
            // Below kMulticoreFeatureLevel, multicore stalls for reads and writes alike.
            if (setup.bRequest == kMulticoreRequest && featureLevel_ < velmo::kMulticoreFeatureLevel)
                return kStall;
            // The selector offset is halved into a pair number, so the second selector after the
            // first (offset 4) is pair 2.
            std::size_t pair = (selector - kFirstPairSelector) / 2;
            ChannelSettings& s = set == velmo::kStartupSettings ? startupEdit_ : current_;
            if (toHost) {
                if (in.empty()) return kStall;
                in[0] = setup.bRequest == kDirectThruRequest  ? std::uint8_t(s.directThru[pair])
                        : setup.bRequest == kMulticoreRequest ? std::uint8_t(s.multicore[pair])
                                                              : s.sensitivity[pair];
                return {usb::Handshake::Ack, 1};
            }
            // The value comes from the low byte of wValue. directThru and multicore store any
            // nonzero value as true; sensitivity keeps the raw byte.
            std::uint8_t value = setup.wValue & 0xFF;
            if (setup.bRequest == kDirectThruRequest)
                s.directThru[pair] = value != 0;
            else if (setup.bRequest == kMulticoreRequest)
                s.multicore[pair] = value != 0;
            else
                s.sensitivity[pair] = value;
            return kAck;
        }
        default:
            return kStall;
    }
}

// Detach and enter leave the bus for the DFU personality, and restart leaves it for a new run-time
// device. All three NAK because the device is gone before the status stage. F2 and F3 are
// acknowledged no-ops, and anything else goes to dfu_.
usb::ControlResult VelmoDevice::dfuRequest(const USB_DEFAULT_PIPE_SETUP_PACKET& setup,
                                           std::span<const std::uint8_t> out, std::span<std::uint8_t> in) {
    if (setup.bmRequestType == 0x21) {
        switch (setup.bRequest) {
            case kDfuDetach:
            case kEnterDfuRequest:
                leaveBus(true);  // gone before the status stage
                return {usb::Handshake::Nak, 0};
            case kRestartRequest:
                leaveBus(false);
                return {usb::Handshake::Nak, 0};
            case velmo::kMakerRequestF2:
            case velmo::kMakerRequestF3:
                return kAck;
            default:
                break;
        }
    }
    return dfu_.request(setup, out, in);
}

}  // namespace hv::device
