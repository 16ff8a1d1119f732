// What the Korvane Velmo keeps across power cycles and personalities: its descriptors' layout and
// serial number, the startup configuration of the input pairs, the feature level and the
// firmware image.
#pragma once

#include <device/velmo_descriptors.h>

#include <array>
#include <cstdint>
#include <mutex>
#include <vector>

namespace hv::device {

constexpr std::size_t kInputPairs = 4;

struct ChannelSettings {
    std::array<bool, kInputPairs> directThru{};
    std::array<std::uint8_t, kInputPairs> sensitivity{};  // the byte the host sent; bit 0 is read back
    std::array<bool, kInputPairs> multicore{};
    bool operator==(const ChannelSettings&) const = default;
};

struct VelmoFlash {
    VelmoFlash() = default;
    explicit VelmoFlash(VelmoLayout l) : layout(std::move(l)) {}

    std::mutex lock;  // a leaf: held only to copy in or out
    VelmoLayout layout;
    ChannelSettings startup;
    std::uint8_t featureLevel = 2;
    std::vector<std::uint8_t> firmware = defaultFirmware();
    std::uint32_t firmwareUpdates = 0;  // images manifested

    static std::vector<std::uint8_t> defaultFirmware() {
        std::vector<std::uint8_t> image(4096);
        for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 7 + 3);
        return image;
    }
};

}  // namespace hv::device
