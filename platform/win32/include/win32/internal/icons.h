// What an icon or cursor handle stands for, for the code that draws it.
#pragma once

#include <win32/winuser.h>

#include <cstddef>
#include <optional>

namespace hv::win32::icons {

struct IconImage {
    bool cursor = false;
    UINT standardId = 0;  // IDI_* or IDC_* number of a system icon or cursor; 0 for a resource
    int width = 0;
    int height = 0;
    POINT hotspot{};  // cursors from resources
    // The RT_ICON or RT_CURSOR image (a DIB or a PNG); the hot spot of a cursor comes first in
    // the resource and is not part of these bytes. Null for system icons and cursors.
    const unsigned char* bits = nullptr;
    std::size_t size = 0;
};

std::optional<IconImage> image(HANDLE iconOrCursor);

}  // namespace hv::win32::icons
