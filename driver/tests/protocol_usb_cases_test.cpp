// Protocol cases of the USB layer against the device model: descriptors (the device descriptor
// from the copy read at start, everything else from the device) and class and vendor control
// transfers in both directions, with their size rules.
#include "support/protocol_records.h"
#include "support/protocol_suite.h"

#include <device/velmo_descriptors.h>
#include <device/velmo_device.h>

namespace drvtest {
namespace {

std::vector<std::uint8_t> first(const std::vector<std::uint8_t>& bytes, std::size_t count) {
    return std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + std::min(count, bytes.size()));
}

// What the model holds, as the device sends it.
const std::vector<std::uint8_t> kDeviceDescriptor = [] {
    USB_DEVICE_DESCRIPTOR d = hv::device::velmoDeviceDescriptor({}, false);
    return bytesOf(d);
}();
const std::vector<std::uint8_t> kConfiguration = hv::device::velmoConfiguration({});
const std::vector<std::uint8_t> kProductString = hv::device::velmoString({}, hv::device::kProductString);
const std::vector<std::uint8_t> kManufacturerString =
    hv::device::velmoString({}, hv::device::kManufacturerString);
const auto kConfigurationLength = static_cast<std::uint32_t>(kConfiguration.size());

constexpr std::uint8_t kFeatureLevel = hv::device::kFeatureLevelRequest;
constexpr std::uint8_t kDirectThru = hv::device::kDirectThruRequest;
constexpr std::uint16_t kClockSelector = 1 << 8;  // sampling frequency, channel 0
constexpr std::uint16_t kClockEntityIndex = hv::device::kClockEntity << 8;

const ProtocolCase kUsbCases[] = {
    // The device descriptor comes from the copy read at start, as much as the output holds.
    {.name = "DeviceDescriptor",
     .code = IOCTL_HVUSB_GET_DESCRIPTOR,
     .input = descriptorRequest(kRecipientDevice, USB_DEVICE_DESCRIPTOR_TYPE, 0),
     .outputLength = 64,
     .reply = 18,
     .replyStart = kDeviceDescriptor},
    {.name = "DeviceDescriptorFirstFourBytes",
     .code = IOCTL_HVUSB_GET_DESCRIPTOR,
     .input = descriptorRequest(kRecipientDevice, USB_DEVICE_DESCRIPTOR_TYPE, 0),
     .outputLength = 4,
     .reply = 4,
     .replyStart = first(kDeviceDescriptor, 4)},
    {.name = "DeviceDescriptorLongerInput",
     .code = IOCTL_HVUSB_GET_DESCRIPTOR,
     .input = concat({descriptorRequest(kRecipientDevice, USB_DEVICE_DESCRIPTOR_TYPE, 0), zeros(8)}),
     .outputLength = 18,
     .reply = 18,
     .replyStart = kDeviceDescriptor},
    // Everything else is asked of the device.
    {.name = "ConfigurationDescriptorHead",
     .code = IOCTL_HVUSB_GET_DESCRIPTOR,
     .input = descriptorRequest(kRecipientDevice, USB_CONFIGURATION_DESCRIPTOR_TYPE, 0),
     .outputLength = 9,
     .reply = 9,
     .replyStart = first(kConfiguration, 9)},
    {.name = "ConfigurationDescriptorWhole",
     .code = IOCTL_HVUSB_GET_DESCRIPTOR,
     .input = descriptorRequest(kRecipientDevice, USB_CONFIGURATION_DESCRIPTOR_TYPE, 0),
     .outputLength = 4096,
     .reply = kConfigurationLength,
     .replyStart = kConfiguration},
    {.name = "ProductString",
     .code = IOCTL_HVUSB_GET_DESCRIPTOR,
     .input = descriptorRequest(kRecipientDevice, USB_STRING_DESCRIPTOR_TYPE, 2, 0x0409),
     .outputLength = 255,
     .reply = static_cast<std::uint32_t>(kProductString.size()),
     .replyStart = kProductString},
    {.name = "StringOfTheControlInterface",
     .code = IOCTL_HVUSB_GET_DESCRIPTOR,
     .input = descriptorRequest(kRecipientInterface, USB_STRING_DESCRIPTOR_TYPE, 1, 0x0409),
     .outputLength = 64,
     .reply = static_cast<std::uint32_t>(kManufacturerString.size()),
     .replyStart = kManufacturerString},
    {.name = "EndpointRecipient",
     .code = IOCTL_HVUSB_GET_DESCRIPTOR,
     .input = descriptorRequest(kRecipientEndpoint, USB_STRING_DESCRIPTOR_TYPE, 2, 0x0409),
     .outputLength = 4,
     .reply = 4,
     .replyStart = first(kProductString, 4)},
    {.name = "StringTheDeviceHasNot",
     .code = IOCTL_HVUSB_GET_DESCRIPTOR,
     .input = descriptorRequest(kRecipientDevice, USB_STRING_DESCRIPTOR_TYPE, 9, 0x0409),
     .outputLength = 64,
     .status = status::kUnsuccessful},
    {.name = "DescriptorRecipientOther",
     .code = IOCTL_HVUSB_GET_DESCRIPTOR,
     .input = descriptorRequest(kRecipientOther, USB_DEVICE_DESCRIPTOR_TYPE, 0),
     .outputLength = 18,
     .status = status::kInvalidParameter},
    {.name = "DescriptorWithoutOutput",
     .code = IOCTL_HVUSB_GET_DESCRIPTOR,
     .input = descriptorRequest(kRecipientDevice, USB_DEVICE_DESCRIPTOR_TYPE, 0),
     .status = status::kBufferTooSmall},
    {.name = "DescriptorShortInput",
     .code = IOCTL_HVUSB_GET_DESCRIPTOR,
     .input = zeros(7),
     .outputLength = 18,
     .status = status::kBufferTooSmall},

    // Vendor and class transfers. IN data lands in the output, the reply is what came.
    {.name = "VendorInFeatureLevel",
     .code = IOCTL_HVUSB_CONTROL_TRANSFER,
     .input = controlTransfer(1, kControlTransferVendor, kRecipientDevice, kFeatureLevel, 0, 2, 1),
     .outputLength = 1,
     .reply = 1,
     .replyStart = bytes({2})},
    {.name = "VendorInShortAnswer",
     .code = IOCTL_HVUSB_CONTROL_TRANSFER,
     .input = controlTransfer(0xFF, kControlTransferVendor, kRecipientDevice, kFeatureLevel, 0, 2, 4),
     .outputLength = 8,
     .reply = 1,
     .replyStart = bytes({2})},
    {.name = "ClassInSamplingFrequencyRange",
     .code = IOCTL_HVUSB_CONTROL_TRANSFER,
     .input = controlTransfer(1, kControlTransferClass, kRecipientInterface, 2, kClockSelector,
                              kClockEntityIndex, 256),
     .outputLength = 256,
     .reply = 62,
     .replyStart = concat({bytes({5, 0}), le32(44100), le32(44100), le32(0), le32(48000)})},
    {.name = "VendorInOutputBelowLength",
     .code = IOCTL_HVUSB_CONTROL_TRANSFER,
     .input = controlTransfer(1, kControlTransferVendor, kRecipientDevice, kFeatureLevel, 0, 2, 4),
     .outputLength = 3,
     .status = status::kBufferTooSmall},
    {.name = "VendorInNothingToCarry",
     .code = IOCTL_HVUSB_CONTROL_TRANSFER,
     .input = controlTransfer(1, kControlTransferVendor, kRecipientDevice, kFeatureLevel, 0, 2, 0),
     .status = status::kUnsuccessful},
    {.name = "VendorInStalled",
     .code = IOCTL_HVUSB_CONTROL_TRANSFER,
     .input = controlTransfer(1, kControlTransferVendor, kRecipientDevice, 0x55, 0, 0, 1),
     .outputLength = 1,
     .status = status::kUnsuccessful},
    // OUT data follows the header; the reply never exceeds the output.
    {.name = "VendorOutWithoutData",
     .code = IOCTL_HVUSB_CONTROL_TRANSFER,
     .input = controlTransfer(0, kControlTransferVendor, kRecipientDevice, kDirectThru, 1, 0x0003, 0)},
    {.name = "ClassOutSamplingFrequency",
     .code = IOCTL_HVUSB_CONTROL_TRANSFER,
     .input = controlTransfer(0, kControlTransferClass, kRecipientInterface, 1, kClockSelector,
                              kClockEntityIndex, 4, le32(96000))},
    {.name = "ClassOutWithRoomForAReply",
     .code = IOCTL_HVUSB_CONTROL_TRANSFER,
     .input = controlTransfer(0, kControlTransferClass, kRecipientInterface, 1, kClockSelector,
                              kClockEntityIndex, 4, le32(88200)),
     .outputLength = 2,
     .reply = 2},
    {.name = "OutDataShorterThanLength",
     .code = IOCTL_HVUSB_CONTROL_TRANSFER,
     .input = controlTransfer(0, kControlTransferClass, kRecipientInterface, 1, kClockSelector,
                              kClockEntityIndex, 4, bytes({0x80, 0xBB, 0})),
     .status = status::kInvalidBufferSize},
    {.name = "HeaderShort",
     .code = IOCTL_HVUSB_CONTROL_TRANSFER,
     .input = zeros(15),
     .outputLength = 4,
     .status = status::kBufferTooSmall},
    // Kinds and recipients the protocol does not know, refused before any traffic.
    {.name = "KindStandard",
     .code = IOCTL_HVUSB_CONTROL_TRANSFER,
     .input = controlTransfer(1, 0, kRecipientDevice, USB_REQUEST_GET_STATUS, 0, 0, 2),
     .outputLength = 2,
     .status = status::kInvalidParameter},
    {.name = "KindThree",
     .code = IOCTL_HVUSB_CONTROL_TRANSFER,
     .input = controlTransfer(0, 3, kRecipientDevice, kDirectThru, 1, 0x0003, 0),
     .status = status::kInvalidParameter},
    {.name = "RecipientFour",
     .code = IOCTL_HVUSB_CONTROL_TRANSFER,
     .input = controlTransfer(0, kControlTransferVendor, 4, kDirectThru, 1, 0x0003, 0),
     .status = status::kInvalidParameter},
};
INSTANTIATE_PROTOCOL_CASES(Usb, Setup::Velmo, kUsbCases);

}  // namespace
}  // namespace drvtest
