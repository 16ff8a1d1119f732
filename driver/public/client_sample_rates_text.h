// The rates a client may ask for, as the user-mode programs say them in a refusal or a usage.
#pragma once

#include "buffer_config.h"

#include <string>

// "44100, 48000, 88200 or 96000".
inline std::string clientSampleRatesText() {
    std::string text, last;
    for (std::uint32_t rate : kStreamSampleRates) {
        if (!isClientSampleRate(rate)) continue;
        if (!last.empty()) text += (text.empty() ? "" : ", ") + last;
        last = std::to_string(rate);
    }
    return text.empty() ? last : text + " or " + last;
}
