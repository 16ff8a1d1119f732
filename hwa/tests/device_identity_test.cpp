// How a device's identity is read out of replies and paths: string descriptors of any claimed
// length, the ids in a lower-cased device path, the driver version text.
#include <hwa/detail/descriptor_requests.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

using namespace HV::HWA2;

namespace {

// A string descriptor reply of `size` bytes claiming `bLength`, holding "ABCD..." up to its end.
std::vector<std::uint8_t> stringReply(std::uint8_t bLength, std::size_t size) {
    std::vector<std::uint8_t> reply(size, 0);
    reply[0] = bLength;
    reply[1] = 3;
    for (std::size_t i = 2; i + 1 < size; i += 2)
        reply[i] = static_cast<std::uint8_t>('A' + (i / 2 - 1) % 26);
    return reply;
}

TEST(StringDescriptorText, LengthComesFromBLengthAndTheReply) {
    struct Case {
        std::uint8_t bLength;
        std::size_t replySize;
        std::size_t units;
    } const cases[] = {
        {10, 258, 4},                                // (10 - 2) / 2
        {11, 258, 4},                                // an odd length drops the half unit
        {0, 258, 0},                                 // impossible lengths give nothing
        {1, 258, 0},  {2, 258, 0}, {255, 258, 126},  // the most a byte can claim
        {255, 20, 9},                                // a device that claims more than it sent: only what came
    };
    for (const auto& c : cases) {
        const auto reply = stringReply(c.bLength, c.replySize);
        const std::u16string text = DETAIL::stringDescriptorText(reply.data(), reply.size());
        EXPECT_EQ(text.size(), c.units) << int(c.bLength) << " in " << c.replySize;
        if (!text.empty()) {
            EXPECT_EQ(text.substr(0, 2), u"AB");
        }
    }
}

TEST(StringDescriptorText, EndsAtTheFirstZeroUnit) {
    auto reply = stringReply(12, 258);
    reply[6] = 0;  // the third unit
    EXPECT_EQ(DETAIL::stringDescriptorText(reply.data(), reply.size()), u"AB");
}

TEST(IdentifyFromPath, FourHexDigitsAfterEachMarker) {
    struct Case {
        const char16_t* path;
        std::uint16_t vendorId;
        std::uint16_t productId;
        std::uint16_t bcdDevice;
    } const cases[] = {
        {u"\\\\?\\usb#vid_31e2&pid_0a10&rev_0102#sn1#{guid}", 0x31E2, 0x0A10, 0x0102},
        {u"\\\\?\\usb#vid_31e2&pid_0a10#sn1#{guid}", 0x31E2, 0x0A10, 0},
        // Upper-case markers are not found: discovery lower-cases paths first.
        {u"\\\\?\\USB#VID_31E2&PID_0A10#SN1", 0, 0, 0},
        // Fewer than four characters after a marker before the end.
        {u"usb#vid_31e", 0, 0, 0},
        {u"usb#vid_31e2", 0x31E2, 0, 0},
        {u"usb#vid_31e2&pid_0a1", 0x31E2, 0, 0},
        // The number stops at the first character that is no lower-case hexadecimal digit.
        {u"usb#vid_3g00&pid_ABCD&rev_12#x", 0x3, 0, 0x12},
    };
    const std::u16string kept = u"kept";
    for (const auto& c : cases) {
        USBDeviceInfo info;
        info.product = kept;
        EXPECT_TRUE(DETAIL::identifyFromPath(c.path, info));
        EXPECT_EQ(info.vendorId, c.vendorId)
            << std::string(c.path, c.path + std::char_traits<char16_t>::length(c.path));
        EXPECT_EQ(info.productId, c.productId);
        EXPECT_EQ(info.bcdDevice, c.bcdDevice);
        EXPECT_EQ(info.product, kept);
    }
}

TEST(DriverVersionText, ThreeBytesOfThePackedVersion) {
    EXPECT_EQ(DETAIL::driverVersionText(0x04020000), u"4.2.0");
    EXPECT_EQ(DETAIL::driverVersionText(0xFF0A07FF), u"255.10.7");
}

}  // namespace
