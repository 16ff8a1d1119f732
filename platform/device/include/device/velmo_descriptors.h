// The Korvane Velmo's descriptors: device, configuration (USB Audio Class 2.0 control and
// streaming interfaces, USB-MIDI, firmware update) and strings, for the run-time and the DFU-mode
// personalities. The layout options produce the variants a driver must cope with.
#pragma once

#include <usb/usb.h>

#include <cstdint>
#include <string>
#include <vector>

namespace hv::device {

// USB Audio Class 2.0 and USB-MIDI numbers the firmware uses.
constexpr std::uint8_t kClockEntity = 40;
constexpr std::uint8_t kUsbStreamingInputTerminal = 1;  // host -> device audio
constexpr std::uint8_t kLineOutputTerminal = 2;
constexpr std::uint8_t kLineInputTerminal = 3;
constexpr std::uint8_t kUsbStreamingOutputTerminal = 4;  // device -> host audio
constexpr std::uint32_t kChannels = 10;
constexpr std::uint32_t kBytesPerSample = 4;  // 24-bit samples in 4-byte slots
constexpr std::uint32_t kBytesPerFrame = kChannels * kBytesPerSample;
constexpr std::uint16_t kIsoMaxPacket = 1024;
constexpr std::uint16_t kMidiMaxPacket = 512;

constexpr std::uint8_t kInterruptEndpoint = 0x84;
constexpr std::uint8_t kAudioOutEndpoint = 0x01;
constexpr std::uint8_t kFeedbackEndpoint = 0x81;
constexpr std::uint8_t kAudioInEndpoint = 0x82;
constexpr std::uint8_t kMidiInEndpoint = 0x83;
constexpr std::uint8_t kMidiOutEndpoint = 0x02;

constexpr std::uint8_t kControlInterface = 0;
constexpr std::uint8_t kAudioOutInterface = 1;
constexpr std::uint8_t kAudioInInterface = 2;

// String indexes.
constexpr std::uint8_t kManufacturerString = 1;
constexpr std::uint8_t kProductString = 2;
constexpr std::uint8_t kSerialString = 3;
constexpr std::uint8_t kDfuString = 4;

struct VelmoLayout {
    bool interruptEndpoint = true;                  // 0x84 on the control interface
    bool feedbackEndpoint = true;                   // 0x81 beside the audio OUT endpoint
    std::uint8_t feedbackInterval = 4;              // its bInterval
    std::uint8_t midiInterface = 3;                 // 3, or 4 with the DFU interface at 3
    bool midiBulkIn = true;                         // 0x83
    bool dfuInterface = true;                       // the firmware-update run-time interface
    std::u16string serialNumber = u"VLM2417A0042";  // empty: no serial-number string
    std::uint16_t firmwareVersion = 0x0104;         // bcdDevice
};

USB_DEVICE_DESCRIPTOR velmoDeviceDescriptor(const VelmoLayout& layout, bool dfuMode);
std::vector<std::uint8_t> velmoConfiguration(const VelmoLayout& layout);
std::vector<std::uint8_t> dfuModeConfiguration();
// The interface number of the firmware-update interface in the run-time configuration.
std::uint8_t dfuInterfaceNumber(const VelmoLayout& layout);

// A string descriptor (the same text for any language id); empty when the index has none.
// Index 0 is the language list.
std::vector<std::uint8_t> velmoString(const VelmoLayout& layout, std::uint8_t index);

}  // namespace hv::device
