// A device of the FX2 family (kind 1): opened as the base, then asked for its FX2 information.
#pragma once

#include <hwa/usb_device.h>

#include <array>
#include <cstdint>

namespace HV::HWA2 {

class FX2Device : public USBDevice {
public:
    class OSImpl;

    // The FX2 information request and its reply.
    static constexpr std::uint32_t kFX2InfoCode = 0x80892018;
    static constexpr std::uint32_t kFX2InfoReplySize = 15;

    // Bytes 3 to 13 of the reply, as the device sent them; zero until a reply came.
    using FX2Info = std::array<std::uint8_t, 11>;

    FX2Device();

    const FX2Info& fx2Info() const { return fx2Info_; }

private:
    friend class OSImpl;
    FX2Info fx2Info_{};
};

}  // namespace HV::HWA2
