// Names compared the way the file system and the registry compare them: one UTF-16 unit at a time,
// each mapped to its simple upper case (no length-changing mappings, surrogates left alone).
#pragma once

#include <string>
#include <string_view>

namespace hv::win32 {

char16_t upcaseUnit(char16_t unit);
std::u16string upcaseName(std::u16string_view name);

bool namesEqualNoCase(std::u16string_view a, std::u16string_view b);

// Orders names by their upper-case units (the order of registry subkeys and of NTFS directories).
int compareNamesNoCase(std::u16string_view a, std::u16string_view b);

}  // namespace hv::win32
