#include "output_source.h"

#include "loopback_checker.h"

#include <cmath>

std::int32_t OutputSource::sample(int channel, std::uint64_t n, double rate) const {
    switch (kind_) {
        case Kind::Pattern:
            return loopbackSample(channel, n);
        case Kind::Sine: {
            constexpr double kHalfScale = 0x3FFFFF;  // -6 dBFS in 24 bits
            const double phase = 2.0 * M_PI * frequency_ * static_cast<double>(n) / rate;
            return static_cast<std::int32_t>(std::lround(kHalfScale * std::sin(phase))) * 256;
        }
        case Kind::Silence:
            return 0;
        case Kind::File: {
            const std::uint64_t frames = file_.frames();
            if (frames == 0) return 0;
            const std::uint32_t fileChannel = static_cast<std::uint32_t>(channel) % file_.channels;
            return file_.samples[(n % frames) * file_.channels + fileChannel] & ~0xFF;
        }
    }
    return 0;
}
