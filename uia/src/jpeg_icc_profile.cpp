#include "jpeg_icc_profile.h"

#include <array>
#include <cstring>

namespace HV::UIA {
namespace {

constexpr unsigned kApp2 = JPEG_APP0 + 2;
constexpr unsigned kOverhead = 14;  // "ICC_PROFILE\0", sequence number, marker count

bool isIccMarker(const jpeg_saved_marker_ptr marker) {
    return marker->marker == kApp2 && marker->data_length >= kOverhead &&
           std::memcmp(marker->data, "ICC_PROFILE\0", 12) == 0;
}

}  // namespace

bool readIccProfile(const jpeg_decompress_struct& decompressor, std::vector<std::uint8_t>& profile) {
    profile.clear();
    std::array<jpeg_saved_marker_ptr, 256> bySequence{};
    unsigned total = 0;
    for (jpeg_saved_marker_ptr marker = decompressor.marker_list; marker != nullptr; marker = marker->next) {
        if (!isIccMarker(marker)) continue;
        const unsigned sequence = marker->data[12];
        const unsigned count = marker->data[13];
        if (total == 0) {
            total = count;
        } else if (count != total) {
            return false;
        }
        if (sequence == 0 || sequence > total || bySequence[sequence] != nullptr) return false;
        bySequence[sequence] = marker;
    }
    if (total == 0) return false;
    for (unsigned sequence = 1; sequence <= total; ++sequence) {
        const jpeg_saved_marker_ptr marker = bySequence[sequence];
        if (marker == nullptr) {
            profile.clear();
            return false;
        }
        profile.insert(profile.end(), marker->data + kOverhead, marker->data + marker->data_length);
    }
    return !profile.empty();
}

}  // namespace HV::UIA
