// Windows' matching of a name against a find pattern (FindFirstFileW).
#pragma once

#include <string_view>

namespace hv::win32 {

bool matchesFindPattern(std::u16string_view name, std::u16string_view pattern);

}  // namespace hv::win32
