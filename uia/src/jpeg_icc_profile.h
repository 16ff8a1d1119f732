// The ICC profile embedded in a JPEG file: the APP2 "ICC_PROFILE" markers that libjpeg saved,
// joined in the order of their sequence numbers.
#pragma once

#include <cstdio>  // jpeglib.h needs FILE

#include <jpeglib.h>

#include <cstdint>
#include <vector>

namespace HV::UIA {

// False, with the profile empty, when no marker set is there or the set is incomplete or faulty.
bool readIccProfile(const jpeg_decompress_struct& decompressor, std::vector<std::uint8_t>& profile);

}  // namespace HV::UIA
