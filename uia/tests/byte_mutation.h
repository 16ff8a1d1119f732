// Random damage to a file, as the mutation tests of pictures and fonts apply it with a fixed seed:
// one to eight changes, each a flipped bit, a random byte, a cut, a run of inserted bytes or a
// copied piece.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

namespace HV::UIA::test {

inline void mutateBytes(std::vector<std::uint8_t>& file, std::mt19937& random) {
    auto below = [&](std::size_t n) {
        return n == 0 ? 0 : std::uniform_int_distribution<std::size_t>(0, n - 1)(random);
    };
    const int changes = 1 + static_cast<int>(below(8));
    for (int i = 0; i < changes && !file.empty(); ++i) {
        switch (below(5)) {
            case 0:
                file[below(file.size())] ^= static_cast<std::uint8_t>(1u << below(8));
                break;
            case 1:
                file[below(file.size())] = static_cast<std::uint8_t>(random());
                break;
            case 2:
                file.resize(below(file.size()));
                break;
            case 3: {
                const std::size_t at = below(file.size());
                file.insert(file.begin() + static_cast<std::ptrdiff_t>(at), 1 + below(16),
                            static_cast<std::uint8_t>(random()));
                break;
            }
            default: {
                const std::size_t from = below(file.size());
                const std::size_t length = std::min<std::size_t>(1 + below(64), file.size() - from);
                const std::vector<std::uint8_t> piece(
                    file.begin() + static_cast<std::ptrdiff_t>(from),
                    file.begin() + static_cast<std::ptrdiff_t>(from + length));
                file.insert(file.begin() + static_cast<std::ptrdiff_t>(below(file.size())), piece.begin(),
                            piece.end());
                break;
            }
        }
    }
}

}  // namespace HV::UIA::test
