/*
 * Builds the USB descriptors the device presents: the device descriptor, the full configuration in
 * normal mode, a single-interface configuration in update mode, and the string descriptors. A
 * small Bytes builder appends little-endian fields and patches length fields once the descriptors
 * they cover are written. velmoConfiguration writes the audio function first (the control
 * interface with a clock and four terminals, then both streaming interfaces), followed by MIDI and
 * an optional DFU run-time interface whose order and numbers depend on the layout flags. The
 * configuration's total length is patched last.
 */
#include <device/velmo_descriptors.h>

#include <velmo_ids.h>

#include <cstring>
#include <initializer_list>

namespace hv::device {
namespace {

// Descriptor types for class-specific interface and endpoint descriptors, and for the DFU
// functional descriptor.
constexpr std::uint8_t kCsInterface = 0x24;
constexpr std::uint8_t kCsEndpoint = 0x25;
constexpr std::uint8_t kDfuFunctional = 0x21;
constexpr std::uint8_t kAudioClass = 0x01;
constexpr std::uint8_t kAudioControl = 0x01;
constexpr std::uint8_t kAudioStreaming = 0x02;
constexpr std::uint8_t kMidiStreaming = 0x03;
constexpr std::uint8_t kUac2Protocol = 0x20;

// Descriptor byte builder; multi-byte fields are written low byte first, as USB requires, and out
// is returned whole by the callers.
class Bytes {
public:
    // Each value is truncated to its low eight bits.
    Bytes& u8(std::initializer_list<int> values) {
        for (int v : values) out.push_back(static_cast<std::uint8_t>(v));
        return *this;
    }
    Bytes& u16(int v) { return u8({v & 0xFF, (v >> 8) & 0xFF}); }
    Bytes& u32(std::uint32_t v) {
        return u8({int(v & 0xFF), int(v >> 8 & 0xFF), int(v >> 16 & 0xFF), int(v >> 24)});
    }
    std::size_t size() const { return out.size(); }
    // Overwrites a 16-bit length field after the fact; at must already lie inside out.
    void patch16(std::size_t at, std::size_t v) {
        out[at] = static_cast<std::uint8_t>(v);
        out[at + 1] = static_cast<std::uint8_t>(v >> 8);
    }
    std::vector<std::uint8_t> out;
};

void interface(Bytes& b, int number, int alternate, int endpoints, int cls, int subclass, int protocol,
               int name = 0) {
    // Standard nine-byte interface descriptor; name is a string index, 0 meaning none.
    b.u8({9, USB_INTERFACE_DESCRIPTOR_TYPE, number, alternate, endpoints, cls, subclass, protocol, name});
}

void endpoint(Bytes& b, int address, int attributes, int maxPacket, int interval) {
    b.u8({7, USB_ENDPOINT_DESCRIPTOR_TYPE, address, attributes}).u16(maxPacket).u8({interval});
}

void dfuFunctional(Bytes& b) {
    // Will detach, manifestation tolerant, can upload, can download; 1 s detach time-out,
    // 512-byte blocks, DFU 1.1.
    b.u8({9, kDfuFunctional, 0x0F}).u16(1000).u16(512).u16(0x0110);
}

void streamingInterface(Bytes& b, int number, int terminal, bool out, const VelmoLayout& layout) {
    // Alternate setting 0 has no endpoints so the host can leave the interface idle; setting 1
    // carries the stream.
    interface(b, number, 0, 0, kAudioClass, kAudioStreaming, kUac2Protocol);
    // Only the OUT direction gets a feedback endpoint, and only when the layout asks for one,
    // raising the count to 2.
    bool feedback = out && layout.feedbackEndpoint;
    interface(b, number, 1, feedback ? 2 : 1, kAudioClass, kAudioStreaming, kUac2Protocol);
    // AS general: terminal link, no controls, format type I, PCM, 10 channels.
    b.u8({16, kCsInterface, 0x01, terminal, 0x00, 0x01}).u32(0x00000001).u8({int(kChannels)}).u32(0).u8({0});
    // Format type I: 4-byte subslots carrying 24 bits.
    b.u8({6, kCsInterface, 0x02, 0x01, int(kBytesPerSample), 24});
    endpoint(b, out ? kAudioOutEndpoint : kAudioInEndpoint, 0x05, kIsoMaxPacket,
             1);  // isochronous, asynchronous
    // Class-specific isochronous endpoint descriptor: no attributes, no controls, no lock delay.
    b.u8({8, kCsEndpoint, 0x01, 0x00, 0x00, 0x00}).u16(0);
    // Attribute 0x11 marks an isochronous feedback endpoint with four-byte packets.
    if (feedback) endpoint(b, kFeedbackEndpoint, 0x11, 4, layout.feedbackInterval);  // isochronous feedback
}

void midiInterface(Bytes& b, int number, const VelmoLayout& layout) {
    int endpoints = layout.midiBulkIn ? 2 : 1;
    interface(b, number, 0, endpoints, kAudioClass, kMidiStreaming, 0);
    // The header's total length sits at offset 5 and covers only the class-specific descriptors: 7
    // + 6 + 6 + 9 + 9 = 37. That is why it is patched before the endpoints.
    std::size_t header = b.size();
    b.u8({7, kCsInterface, 0x01}).u16(0x0100).u16(0);
    b.u8({6, kCsInterface, 0x02, 0x01, 1, 0});           // embedded IN jack 1 (host -> device)
    b.u8({6, kCsInterface, 0x02, 0x02, 2, 0});           // external IN jack 2 (the MIDI input socket)
    b.u8({9, kCsInterface, 0x03, 0x01, 3, 1, 2, 1, 0});  // embedded OUT jack 3 <- jack 2
    b.u8({9, kCsInterface, 0x03, 0x02, 4, 1, 1, 1, 0});  // external OUT jack 4 <- jack 1
    b.patch16(header + 5, b.size() - header);
    // Nine-byte bulk endpoint; each is followed by a class-specific descriptor tying it to one
    // embedded jack, OUT to jack 1 and IN to jack 3.
    b.u8({9, USB_ENDPOINT_DESCRIPTOR_TYPE, kMidiOutEndpoint, 0x02}).u16(kMidiMaxPacket).u8({0, 0, 0});
    b.u8({5, kCsEndpoint, 0x01, 1, 1});
    if (layout.midiBulkIn) {
        b.u8({9, USB_ENDPOINT_DESCRIPTOR_TYPE, kMidiInEndpoint, 0x02}).u16(kMidiMaxPacket).u8({0, 0, 0});
        b.u8({5, kCsEndpoint, 0x01, 1, 3});
    }
}

}  // namespace

std::uint8_t dfuInterfaceNumber(const VelmoLayout& layout) {
    // DFU takes interface 4 when MIDI sits at 3, and 3 in every other layout.
    return layout.midiInterface == 3 ? 4 : 3;
}

USB_DEVICE_DESCRIPTOR velmoDeviceDescriptor(const VelmoLayout& layout, bool dfuMode) {
    USB_DEVICE_DESCRIPTOR d{};
    d.bLength = sizeof d;
    d.bDescriptorType = USB_DEVICE_DESCRIPTOR_TYPE;
    d.bcdUSB = 0x0200;
    // Miscellaneous class with interface association descriptors, as audio class 2.0 devices
    // announce themselves; a device in firmware-update mode has a plain device class.
    d.bDeviceClass = dfuMode ? 0x00 : 0xEF;
    d.bDeviceSubClass = dfuMode ? 0x00 : 0x02;
    d.bDeviceProtocol = dfuMode ? 0x00 : 0x01;
    d.bMaxPacketSize0 = 64;
    d.idVendor = velmo::kVendorId;
    d.idProduct = dfuMode ? velmo::kDfuProductId : velmo::kProductId;
    d.bcdDevice = layout.firmwareVersion;
    d.iManufacturer = kManufacturerString;
    d.iProduct = kProductString;
    // The serial string index is offered only for a non-empty serial; velmoString would return
    // nothing for an empty one.
    d.iSerialNumber = layout.serialNumber.empty() ? 0 : kSerialString;
    d.bNumConfigurations = 1;
    return d;
}

std::vector<std::uint8_t> velmoConfiguration(const VelmoLayout& layout) {
    Bytes b;
    // Control, two streaming and MIDI make four interfaces, plus one for DFU.
    int interfaces = 4 + (layout.dfuInterface ? 1 : 0);
    // This count must include the vendor interface written below when MIDI is numbered 4 without
    // DFU.
    if (layout.midiInterface == 4 && !layout.dfuInterface) interfaces = 5;  // a placeholder at 3
    // The total length starts at 0 and is patched at the end; 0x80 sets the reserved bit, and 250
    // in 2 mA units asks for 500 mA.
    b.u8({9, USB_CONFIGURATION_DESCRIPTOR_TYPE, 0, 0, interfaces, 1, 0, 0x80, 250});
    // The audio function: control and both streaming interfaces.
    b.u8({8, USB_INTERFACE_ASSOCIATION_DESCRIPTOR_TYPE, 0, 3, kAudioClass, 0x00, kUac2Protocol,
          kProductString});
    interface(b, kControlInterface, 0, layout.interruptEndpoint ? 1 : 0, kAudioClass, kAudioControl,
              kUac2Protocol);
    // The class-specific total length sits at offset 6 of this header and is patched once the
    // clock and terminals are written.
    std::size_t header = b.size();
    b.u8({9, kCsInterface, 0x01}).u16(0x0200).u8({0x08}).u16(0).u8({0});  // header, I/O box
    b.u8({8, kCsInterface, 0x0A, kClockEntity, 0x03, 0x07, 0, 0});        // internal programmable clock
    // Playback path: USB streaming input terminal to line output terminal; the record path below
    // runs from line input to USB streaming output, all clocked by kClockEntity.
    b.u8({17, kCsInterface, 0x02, kUsbStreamingInputTerminal})
        .u16(0x0101)
        .u8({0, kClockEntity, int(kChannels)})
        .u32(0)
        .u8({0})
        .u16(0)
        .u8({0});
    b.u8({12, kCsInterface, 0x03, kLineOutputTerminal})
        .u16(0x0603)
        .u8({0, kUsbStreamingInputTerminal, kClockEntity})
        .u16(0)
        .u8({0});
    b.u8({17, kCsInterface, 0x02, kLineInputTerminal})
        .u16(0x0603)
        .u8({0, kClockEntity, int(kChannels)})
        .u32(0)
        .u8({0})
        .u16(0)
        .u8({0});
    b.u8({12, kCsInterface, 0x03, kUsbStreamingOutputTerminal})
        .u16(0x0101)
        .u8({0, kLineInputTerminal, kClockEntity})
        .u16(0)
        .u8({0});
    b.patch16(header + 6, b.size() - header);
    // The interrupt endpoint belongs to the control interface, so it follows that interface's
    // class-specific descriptors.
    if (layout.interruptEndpoint) endpoint(b, kInterruptEndpoint, 0x03, 6, 4);
    streamingInterface(b, kAudioOutInterface, kUsbStreamingInputTerminal, true, layout);
    streamingInterface(b, kAudioInInterface, kUsbStreamingOutputTerminal, false, layout);

    std::uint8_t dfu = dfuInterfaceNumber(layout);
    // Writes the run-time DFU interface (protocol 1) and its functional descriptor; update mode
    // uses protocol 2 instead.
    auto dfuRuntime = [&] {
        interface(b, dfu, 0, 0, 0xFE, 0x01, 0x01, kDfuString);
        dfuFunctional(b);
    };
    // Whichever of interfaces 3 and 4 exist are written in ascending number.
    if (layout.midiInterface == 3) {
        midiInterface(b, 3, layout);
        if (layout.dfuInterface) dfuRuntime();
    } else {
        if (layout.dfuInterface)
            dfuRuntime();
        else
            interface(b, 3, 0, 0, 0xFF, 0x00, 0x00);  // vendor interface without endpoints
        midiInterface(b, layout.midiInterface, layout);
    }
    // The configuration's total length at offset 2 covers every byte written.
    b.patch16(2, b.size());
    return b.out;
}

std::vector<std::uint8_t> dfuModeConfiguration() {
    Bytes b;
    // A single interface; 100 in 2 mA units asks for 200 mA.
    b.u8({9, USB_CONFIGURATION_DESCRIPTOR_TYPE, 0, 0, 1, 1, 0, 0x80, 100});
    interface(b, 0, 0, 0, 0xFE, 0x01, 0x02, kDfuString);
    dfuFunctional(b);
    b.patch16(2, b.size());
    return b.out;
}

std::vector<std::uint8_t> velmoString(const VelmoLayout& layout, std::uint8_t index) {
    std::u16string text;
    switch (index) {
        case 0:
            return {4, USB_STRING_DESCRIPTOR_TYPE, 0x09, 0x04};  // English (United States)
        case kManufacturerString:
            text = u"Korvane";
            break;
        case kProductString:
            text = u"Korvane Velmo";
            break;
        case kSerialString:
            text = layout.serialNumber;
            break;
        case kDfuString:
            text = u"Korvane Velmo Firmware Update";
            break;
        default:
            // Unknown indices yield an empty vector.
            return {};
    }
    // An empty serial also yields an empty vector rather than a zero-length string.
    if (text.empty()) return {};
    // 126 code units keep bLength at 2 + 252 = 254, within its one byte.
    if (text.size() > 126) text.resize(126);
    std::vector<std::uint8_t> out{static_cast<std::uint8_t>(2 + 2 * text.size()), USB_STRING_DESCRIPTOR_TYPE};
    for (char16_t c : text) {
        // Each code unit is written low byte first as UTF-16LE.
        out.push_back(static_cast<std::uint8_t>(c));
        out.push_back(static_cast<std::uint8_t>(c >> 8));
    }
    return out;
}

}  // namespace hv::device
