/*
 * Reads a USB device's identity either from its device descriptor and string descriptors, asked of
 * the driver, or from the vendor, product and revision fields of its interface path.
 * readDescriptorInfo fills the ids and optionally the strings through readStringDescriptor, which
 * decodes its reply with stringDescriptorText.
 */
#include <hwa/detail/descriptor_requests.h>

#include <hvaudio_protocol.h>

#include <win32/windows.h>

#include <cstring>
#include <string>

namespace HV::HWA2::DETAIL {

namespace {

constexpr std::uint8_t kDeviceDescriptorType = 1;
constexpr std::uint8_t kStringDescriptorType = 3;

// A descriptor request sent and waited for without an overlapped record: identification runs
// once per open, before the device is handed to anyone.
bool requestDescriptor(HANDLE handle, std::uint8_t type, std::uint8_t index, void* reply, DWORD size,
                       DWORD* returned) {
    DescriptorRequest request{};
    request.recipient = kRecipientDevice;
    request.descriptorType = type;
    request.index = index;
    request.languageId = 0;
    *returned = 0;
    return DeviceIoControl(handle, IOCTL_HVUSB_GET_DESCRIPTOR, &request, sizeof request, reply, size,
                           returned, nullptr) != FALSE;
}

// Little-endian 16-bit field, as USB descriptors store them: bytes {0x34, 0x12} give 0x1234.
std::uint16_t word(const std::uint8_t* bytes) {
    return static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8);
}

int hexDigit(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    return -1;
}

// Reads up to four hex digits right after the marker, so a marker must be five units long; gives 0
// when the marker is missing or the path ends before the fourth digit. "#vid_1a2b" gives 0x1a2b;
// "#vid_1g&pid_0002" stops at g and gives 0x1.
std::uint16_t idAfter(const std::u16string& path, std::u16string_view marker) {
    const std::size_t at = path.find(marker);
    if (at == std::u16string::npos || at + 8 >= path.size()) return 0;
    std::uint16_t value = 0;
    for (std::size_t i = at + 5; i < at + 9; ++i) {
        // Paths are lower-cased before they get here; anything else ends the number.
        const int digit = hexDigit(path[i]);
        if (digit < 0) break;
        value = static_cast<std::uint16_t>(value << 4 | digit);
    }
    return value;
}

}  // namespace

bool readDescriptorInfo(HANDLE handle, USBDeviceInfo& info, bool withStrings) {
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return false;
    std::uint8_t descriptor[kDeviceDescriptorSize] = {};
    DWORD returned = 0;
    if (!requestDescriptor(handle, kDeviceDescriptorType, 0, descriptor, sizeof descriptor, &returned) ||
        returned < kDeviceDescriptorSize)
        return false;
    // Offsets 8, 10 and 12 of the standard device descriptor hold idVendor, idProduct and
    // bcdDevice; 14, 15 and 16 hold the manufacturer, product and serial string indices.
    info.vendorId = word(descriptor + 8);
    info.productId = word(descriptor + 10);
    info.bcdDevice = word(descriptor + 12);
    if (withStrings) {
        struct {
            std::uint8_t index;
            std::u16string* text;
        } const strings[] = {{descriptor[15], &info.product},
                             {descriptor[14], &info.manufacturer},
                             {descriptor[16], &info.serialNumber}};
        // Index 0 means the device has no such string; that string, like one that fails to read,
        // is left empty and the call still succeeds.
        for (const auto& s : strings)
            if (s.index == 0 || !readStringDescriptor(handle, s.index, *s.text)) s.text->clear();
    }
    return true;
}

bool readStringDescriptor(HANDLE handle, std::uint8_t index, std::u16string& text) {
    text.clear();
    std::uint8_t reply[kStringDescriptorReplySize] = {};
    DWORD returned = 0;
    // Four bytes at least: the two-byte header and one UTF-16 unit.
    if (!requestDescriptor(handle, kStringDescriptorType, index, reply, sizeof reply, &returned) ||
        returned < 4)
        return false;
    text = stringDescriptorText(reply, returned);
    return true;
}

std::u16string stringDescriptorText(const std::uint8_t* reply, std::size_t size) {
    std::u16string text;
    if (size < 2) return text;
    const std::size_t bLength = reply[0];
    // bLength counts bytes including the header: bLength 10 gives four units, cut to three if only
    // 8 bytes came back. A zero unit ends the text early.
    std::size_t units = bLength < 2 ? 0 : (bLength - 2) / 2;
    // A device may claim more than it sent: read only what the reply holds.
    if (units > (size - 2) / 2) units = (size - 2) / 2;
    for (std::size_t i = 0; i < units; ++i) {
        const char16_t unit = word(reply + 2 + 2 * i);
        if (unit == 0) break;
        text.push_back(unit);
    }
    return text;
}

bool identifyFromPath(const std::u16string& path, USBDeviceInfo& info) {
    info.vendorId = idAfter(path, u"#vid_");
    info.productId = idAfter(path, u"&pid_");
    // Each id is 0 when its marker is absent, so this never fails.
    info.bcdDevice = idAfter(path, u"&rev_");
    return true;
}

// Top three bytes in decimal, low byte dropped: 0x01020304 gives "1.2.3".
std::u16string driverVersionText(std::uint32_t version) {
    const std::string text = std::to_string(version >> 24) + "." + std::to_string((version >> 16) & 0xFF) +
                             "." + std::to_string((version >> 8) & 0xFF);
    return std::u16string(text.begin(), text.end());
}

}  // namespace HV::HWA2::DETAIL
