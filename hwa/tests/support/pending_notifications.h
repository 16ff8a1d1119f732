// The notifications the driver holds for the client, read until it answers "none".
#pragma once

#include <hwa/audio_interface_device.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace HV::HWA2::test {

inline std::vector<std::uint32_t> pendingNotifications(AudioInterfaceDevice& device) {
    std::vector<std::uint32_t> codes;
    // Bounded, so a driver that never answers "none" fails the test instead of hanging it.
    for (int i = 0; i < 16; ++i) {
        std::uint32_t code = 0;
        if (!device.readNotification(code)) {
            ADD_FAILURE() << "the notification could not be read";
            break;
        }
        if (code == AUDIO_NOTIFY_NONE) break;
        codes.push_back(code);
    }
    return codes;
}

}  // namespace HV::HWA2::test
