#include <usb/configuration.h>

#include <algorithm>
#include <cstring>

namespace hv::usb {

const AlternateSetting* InterfaceInfo::setting(std::uint8_t alternate) const {
    for (const auto& s : settings)
        if (s.descriptor.bAlternateSetting == alternate) return &s;
    return nullptr;
}

const InterfaceInfo* ConfigurationInfo::interface(std::uint8_t number) const {
    for (const auto& i : interfaces)
        if (i.number == number) return &i;
    return nullptr;
}

EndpointInfo endpointInfoFrom(const USB_ENDPOINT_DESCRIPTOR& d, std::uint8_t interfaceNumber,
                              std::uint8_t alternateSetting) {
    EndpointInfo e;
    e.address = d.bEndpointAddress;
    e.type = static_cast<EndpointType>(d.bmAttributes & USB_ENDPOINT_TYPE_MASK);
    e.maxPacketSize = d.wMaxPacketSize & 0x7FF;
    std::uint32_t extra = (d.wMaxPacketSize >> 11) & 3;  // high-bandwidth: extra transactions
    if (extra == 3) extra = 0;
    e.bytesPerMicroframe = e.maxPacketSize * (1 + extra);
    e.bInterval = d.bInterval;
    if (e.type == EndpointType::Isochronous || e.type == EndpointType::Interrupt) {
        unsigned exponent = std::clamp<unsigned>(d.bInterval, 1, 16) - 1;
        e.intervalMicroframes = 1u << exponent;
    }
    e.interfaceNumber = interfaceNumber;
    e.alternateSetting = alternateSetting;
    return e;
}

std::optional<ConfigurationInfo> parseConfiguration(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < sizeof(USB_CONFIGURATION_DESCRIPTOR)) return std::nullopt;
    ConfigurationInfo config;
    std::memcpy(&config.descriptor, bytes.data(), sizeof config.descriptor);
    if (config.descriptor.bDescriptorType != USB_CONFIGURATION_DESCRIPTOR_TYPE ||
        config.descriptor.bLength < sizeof(USB_CONFIGURATION_DESCRIPTOR))
        return std::nullopt;
    std::size_t total = std::min<std::size_t>(config.descriptor.wTotalLength, bytes.size());
    AlternateSetting* current = nullptr;
    for (std::size_t at = config.descriptor.bLength; at < total;) {
        std::uint8_t length = bytes[at];
        if (length < 2 || at + length > total) break;  // keep what was readable
        std::uint8_t type = bytes[at + 1];
        if (type == USB_INTERFACE_DESCRIPTOR_TYPE) {
            if (length < sizeof(USB_INTERFACE_DESCRIPTOR)) break;
            USB_INTERFACE_DESCRIPTOR d;
            std::memcpy(&d, bytes.data() + at, sizeof d);
            auto it = std::find_if(config.interfaces.begin(), config.interfaces.end(),
                                   [&](const InterfaceInfo& i) { return i.number == d.bInterfaceNumber; });
            if (it == config.interfaces.end()) {
                config.interfaces.push_back(InterfaceInfo{d.bInterfaceNumber, {}});
                it = config.interfaces.end() - 1;
            }
            it->settings.push_back(AlternateSetting{d, {}});
            current = &it->settings.back();
        } else if (type == USB_ENDPOINT_DESCRIPTOR_TYPE) {
            if (length < sizeof(USB_ENDPOINT_DESCRIPTOR)) break;
            if (current) {
                USB_ENDPOINT_DESCRIPTOR d;
                std::memcpy(&d, bytes.data() + at, sizeof d);
                current->endpoints.push_back(endpointInfoFrom(d, current->descriptor.bInterfaceNumber,
                                                              current->descriptor.bAlternateSetting));
            }
        }
        at += length;
    }
    return config;
}

}  // namespace hv::usb
