// The Windows path grammar that Path builds on: where the drive of a text ends and how two texts
// join. Both follow what Windows' own path handling (and Python's ntpath) does.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace HV::GP::DETAIL {

bool isPathSeparator(char16_t c);

// Units of the drive at the start of `text`: "C:", "\\server\share", "\\?\UNC\server\share",
// "\\.\device"; a UNC text without a share name is all drive. 0 when there is none.
std::size_t driveLength(std::u16string_view text);

// `second` relative to `first`: a second text with a root or another drive replaces the first
// (or keeps the first's drive), otherwise it follows after a separator. A share or device drive
// and a relative rest are always separated, so a name never merges into the share.
std::u16string joinPath(std::u16string_view first, std::u16string_view second);

}  // namespace HV::GP::DETAIL
