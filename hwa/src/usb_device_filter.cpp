#include <hwa/usb_device_filter.h>

#include <hwa/fx2_device.h>
#include <hwa/hid_device.h>
#include <hwa/xmos_device.h>

#include <gp/text_conversion.h>

#include <win32/objbase.h>

namespace HV::HWA2 {

USBDeviceFilter::USBDeviceFilter(std::int32_t kind, const char* interfaceSpecification, const char* className,
                                 std::uint16_t vendorId, std::uint16_t productId)
    : kind(kind),
      interfaceSpecification(interfaceSpecification != nullptr ? interfaceSpecification : ""),
      className(className != nullptr ? className : ""),
      vendorId(vendorId),
      productId(productId) {}

bool USBDeviceFilter::interfaceGuid(GUID& guid) const {
    if (interfaceSpecification == kUsbGuidMagic) {
        guid = kUsbDeviceInterfaceGuid;
        return true;
    }
    if (interfaceSpecification == kHidGuidMagic) {
        guid = hidInterfaceGuid();
        return true;
    }
    const std::u16string text = GP::utf8ToWide(interfaceSpecification.c_str());
    return SUCCEEDED(CLSIDFromString(text.c_str(), &guid));
}

std::unique_ptr<USBDevice> USBDeviceFilter::createDevice() const {
    switch (kind) {
        case USBDevice::kKindUSB:
            return std::make_unique<USBDevice>();
        case USBDevice::kKindFX2:
            return std::make_unique<FX2Device>();
        case USBDevice::kKindHID:
            return std::make_unique<HIDDevice>();
        case USBDevice::kKindXMOS:
            return std::make_unique<XMOSDevice>();
        default:
            return nullptr;
    }
}

}  // namespace HV::HWA2
