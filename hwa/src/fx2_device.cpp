#include <hwa/fx2_device.h>

#include "usb_device_os_impl.h"

#include <cstring>

namespace HV::HWA2 {

class FX2Device::OSImpl : public USBDevice::OSImpl {
public:
    explicit OSImpl(FX2Device& owner) : USBDevice::OSImpl(owner), device_(owner) {}

    // The FX2 information is asked for once per open; the open succeeds whatever it gives.
    bool open(const std::u16string& path) override {
        if (!USBDevice::OSImpl::open(path)) return false;
        const std::uint8_t input[2] = {1, 0};
        std::uint8_t reply[kFX2InfoReplySize] = {};
        if (deviceIoControl(kFX2InfoCode, input, sizeof input, reply, sizeof reply, nullptr, 0, nullptr) == 0)
            std::memcpy(device_.fx2Info_.data(), reply + 3, device_.fx2Info_.size());
        return true;
    }

private:
    FX2Device& device_;
};

FX2Device::FX2Device() : USBDevice(kKindFX2) {
    setOSImpl(std::make_unique<OSImpl>(*this));
}

}  // namespace HV::HWA2
