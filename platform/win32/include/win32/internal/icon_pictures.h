// The picture of an icon, for a display that shows it (a window manager's icon, the tray): the
// icon resource's image (a DIB with its mask, or a PNG) decoded to pixels.
#pragma once

#include <win32/winuser.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace hv::win32::icons {

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;  // 0xAARRGGBB, straight alpha, top row first
};

// Decodes an RT_ICON image: a PNG, or a BITMAPINFOHEADER DIB of 1, 4, 8, 24 or 32 bits a pixel
// (BI_RGB) whose height counts the colour rows and the AND mask's rows. Nothing for damaged or
// unsupported data.
std::optional<Picture> decodeIconImage(const unsigned char* bits, std::size_t size);

// The picture of an icon handle of a module's resources; nothing for system icons and cursors.
std::optional<Picture> pictureOf(HICON icon);

}  // namespace hv::win32::icons
