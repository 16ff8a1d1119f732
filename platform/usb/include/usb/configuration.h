// A configuration descriptor read into interfaces, alternate settings and endpoints, as the host
// keeps it after enumeration.
#pragma once

#include <usb/transfer.h>
#include <usb/usb.h>

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace hv::usb {

struct EndpointInfo {
    std::uint8_t address = 0;
    EndpointType type = EndpointType::Control;
    std::uint16_t maxPacketSize = 0;       // wMaxPacketSize bits 0-10
    std::uint32_t bytesPerMicroframe = 0;  // max packet times the high-bandwidth multiplier
    std::uint8_t bInterval = 0;
    std::uint32_t intervalMicroframes = 1;  // high speed: 2^(bInterval-1) for iso and interrupt
    std::uint8_t interfaceNumber = 0;
    std::uint8_t alternateSetting = 0;
};

struct AlternateSetting {
    USB_INTERFACE_DESCRIPTOR descriptor{};
    std::vector<EndpointInfo> endpoints;
};

struct InterfaceInfo {
    std::uint8_t number = 0;
    std::vector<AlternateSetting> settings;  // in descriptor order
    const AlternateSetting* setting(std::uint8_t alternate) const;
};

struct ConfigurationInfo {
    USB_CONFIGURATION_DESCRIPTOR descriptor{};
    std::vector<InterfaceInfo> interfaces;  // in order of first appearance
    const InterfaceInfo* interface(std::uint8_t number) const;
};

// Reads a configuration descriptor (wTotalLength bytes). The walk stops at a descriptor shorter
// than 2 bytes or running past the end, or a short interface or endpoint descriptor, keeping what
// came before it; nullopt only when the configuration descriptor itself is not valid.
std::optional<ConfigurationInfo> parseConfiguration(std::span<const std::uint8_t> bytes);

EndpointInfo endpointInfoFrom(const USB_ENDPOINT_DESCRIPTOR& descriptor, std::uint8_t interfaceNumber,
                              std::uint8_t alternateSetting);

}  // namespace hv::usb
