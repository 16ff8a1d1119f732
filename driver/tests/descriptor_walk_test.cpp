// The walk over a configuration descriptor and the search for the firmware-update interface, on
// hand-built descriptors. Each configuration lives in a buffer of exactly its size, so a walk that
// read past the end would show under the address sanitizer.
#include "usb_dfu_device.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

// A configuration descriptor head whose total length covers `rest`.
Bytes configuration(const Bytes& rest) {
    const std::size_t total = 9 + rest.size();
    return cat({Bytes{9, 2, std::uint8_t(total), std::uint8_t(total >> 8), 1, 1, 0, 0x80, 50}, rest});
}

Bytes interfaceDescriptor(std::uint8_t number, std::uint8_t cls, std::uint8_t subclass, std::uint8_t protocol,
                          std::uint8_t length = 9) {
    Bytes d{length, 4, number, 0, 0, cls, subclass, protocol, 0};
    d.resize(length < 9 ? length : 9);
    return d;
}

Bytes endpointDescriptor(std::uint8_t address) {
    return {7, 5, address, 2, 0x00, 0x02, 0};
}

// DFU functional descriptor: attributes, detach time-out, transfer size (and the DFU version when
// it has 9 bytes).
Bytes functionalDescriptor(std::uint8_t length = 9, std::uint8_t attributes = 0x0B,
                           std::uint16_t detach = 250, std::uint16_t transfer = 1024) {
    Bytes d{length,
            0x21,
            attributes,
            std::uint8_t(detach),
            std::uint8_t(detach >> 8),
            std::uint8_t(transfer),
            std::uint8_t(transfer >> 8),
            0x10,
            0x01};
    d.resize(length);
    return d;
}

// The bytes in a block of exactly their size.
struct Exact {
    explicit Exact(const Bytes& bytes) : size(bytes.size()), data(new std::uint8_t[bytes.size()]) {
        std::copy(bytes.begin(), bytes.end(), data.get());
    }
    PUSB_CONFIGURATION_DESCRIPTOR configuration() const {
        return reinterpret_cast<PUSB_CONFIGURATION_DESCRIPTOR>(data.get());
    }
    std::size_t size;
    std::unique_ptr<std::uint8_t[]> data;
};

// The walk as "type@offset" steps, from the configuration descriptor over `length` bytes.
std::string walk(const Exact& block, ULONG length) {
    std::string steps;
    ULONG remaining = length;
    auto* d = reinterpret_cast<PUSB_COMMON_DESCRIPTOR>(block.data.get());
    while ((d = USBDevice::getNextDescriptor(d, remaining)) != nullptr) {
        const auto offset = reinterpret_cast<std::uint8_t*>(d) - block.data.get();
        steps += std::to_string(d->bDescriptorType) + "@" + std::to_string(offset) + " ";
    }
    return steps;
}

TEST(DescriptorWalk, StopsAtTheEndAndAtDescriptorsThatCannotBeSteppedOver) {
    const Bytes iface = interfaceDescriptor(0, 1, 1, 0x20);
    const Bytes endpoint = endpointDescriptor(0x81);
    struct Case {
        const char* what;
        Bytes bytes;
        std::string steps;
    } cases[] = {
        {"every descriptor once", configuration(cat({iface, endpoint, iface})), "4@9 5@18 4@25 "},
        {"only the head", configuration({}), ""},
        {"a descriptor claiming more than remains ends the walk at it",
         configuration(cat({iface, Bytes{12, 5, 0x81, 2, 0}})), "4@9 "},
        {"length 0 ends the walk", configuration(cat({iface, Bytes{0, 5, 1, 2, 3, 4, 5}, endpoint})), "4@9 "},
        {"length 1 ends the walk", configuration(cat({iface, Bytes{1, 5, 1, 2, 3, 4, 5}, endpoint})), "4@9 "},
        {"one byte left over is no descriptor", configuration(cat({iface, Bytes{7}})), "4@9 "},
        {"the smallest descriptor is two bytes", configuration(cat({iface, Bytes{2, 0x24}, endpoint})),
         "4@9 36@18 5@20 "},
    };
    for (const Case& c : cases) {
        Exact block(c.bytes);
        EXPECT_EQ(walk(block, static_cast<ULONG>(block.size)), c.steps) << c.what;
    }

    // A total length below the head's own, and no descriptor at all.
    Exact head(configuration({}));
    EXPECT_EQ(walk(head, 5), "");
    ULONG remaining = 64;
    EXPECT_EQ(USBDevice::getNextDescriptor(nullptr, remaining), nullptr);

    // The remaining count follows the walk, and a walk cut short leaves nothing to walk.
    Exact cut(configuration(cat({iface, Bytes{12, 5, 0x81}})));
    remaining = static_cast<ULONG>(cut.size);
    auto* d =
        USBDevice::getNextDescriptor(reinterpret_cast<PUSB_COMMON_DESCRIPTOR>(cut.data.get()), remaining);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(remaining, cut.size - 9);
    EXPECT_EQ(USBDevice::getNextDescriptor(d, remaining), nullptr);
    EXPECT_EQ(remaining, 0u);
}

TEST(DfuInterfaceSearch, FindsTheFirstInterfaceWithItsFunctionalDescriptor) {
    const Bytes audio = interfaceDescriptor(0, 1, 1, 0x20);
    struct Case {
        const char* what;
        Bytes bytes;
        bool found;
        std::uint8_t mode = 0;
        bool loader = false;
        std::uint16_t number = 0;
    } cases[] = {
        {"no DFU interface", configuration(cat({audio, endpointDescriptor(0x84)})), false},
        {"run-time interface",
         configuration(cat({audio, interfaceDescriptor(4, 0xFE, 1, 1), functionalDescriptor()})), true,
         kDfuModeRuntime, false, 4},
        {"firmware loader", configuration(cat({interfaceDescriptor(0, 0xFE, 1, 2), functionalDescriptor()})),
         true, kDfuModeDevice, true, 0},
        {"protocol 0 as interface 0 is a device in DFU mode",
         configuration(cat({interfaceDescriptor(0, 0xFE, 1, 0), functionalDescriptor()})), true,
         kDfuModeDevice, false, 0},
        {"protocol 0 elsewhere is a run-time interface",
         configuration(cat({audio, interfaceDescriptor(3, 0xFE, 1, 0), functionalDescriptor(7)})), true,
         kDfuModeRuntime, false, 3},
        {"an interface without its functional descriptor is passed over",
         configuration(cat({interfaceDescriptor(2, 0xFE, 1, 1), endpointDescriptor(0x81),
                            interfaceDescriptor(5, 0xFE, 1, 2), functionalDescriptor()})),
         true, kDfuModeDevice, true, 5},
        {"a functional descriptor of six bytes is not one",
         configuration(cat({interfaceDescriptor(3, 0xFE, 1, 1), functionalDescriptor(6)})), false},
        {"a functional descriptor cut off by the total length",
         configuration(cat({interfaceDescriptor(3, 0xFE, 1, 1), Bytes{9, 0x21, 0x0B, 0xFA}})), false},
        {"protocol 3", configuration(cat({interfaceDescriptor(3, 0xFE, 1, 3), functionalDescriptor()})),
         false},
        {"another application-specific subclass",
         configuration(cat({interfaceDescriptor(3, 0xFE, 2, 1), functionalDescriptor()})), false},
        {"a short interface descriptor",
         configuration(cat({interfaceDescriptor(3, 0xFE, 1, 1, 8), functionalDescriptor()})), false},
    };
    for (const Case& c : cases) {
        Exact block(c.bytes);
        USBDFUDevice::tDfuInterface found{};
        ASSERT_EQ(
            USBDFUDevice::findDfuInterface(block.configuration(), static_cast<ULONG>(block.size), found),
            c.found)
            << c.what;
        if (!c.found) continue;
        EXPECT_EQ(found.mode, c.mode) << c.what;
        EXPECT_EQ(found.inFirmwareLoader, c.loader) << c.what;
        EXPECT_EQ(found.interfaceNumber, c.number) << c.what;
        EXPECT_EQ(found.functional.bDescriptorType, 0x21) << c.what;
        EXPECT_EQ(found.functional.bmAttributes, 0x0B) << c.what;
        EXPECT_EQ(found.functional.wDetachTimeOut, 250) << c.what;
        EXPECT_EQ(found.functional.wTransferSize, 1024) << c.what;
    }
}

}  // namespace
