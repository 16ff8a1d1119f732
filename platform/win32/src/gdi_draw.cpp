// Drawing through a device context: filling with a brush, and SetDIBitsToDevice, which copies
// a 32-bit picture the way Windows does: the source point (xSrc, ySrc) counts from the bottom-left
// corner of the picture whichever way its rows run, so a top-down picture (negative height) is
// addressed as if it were bottom-up.
#include "gdi_state.h"

#include <win32/internal/last_error.h>
#include <win32/winerror.h>
#include <win32/winuser.h>

#include <algorithm>
#include <cstring>

namespace hv::win32::gdi {
namespace {

constexpr std::uint32_t kOpaque = 0xFF000000u;

bool brushColourLocked(HBRUSH brush, std::uint32_t* pixel) {
    // Class brushes may be a system colour index plus one.
    auto value = reinterpret_cast<std::uintptr_t>(brush);
    if (value >= 1 && value <= COLOR_MENUBAR + 1) {
        *pixel = pixelFromColour(GetSysColor(static_cast<int>(value - 1)));
        return true;
    }
    auto* object = findObjectLocked(brush);
    if (!object || object->kind != GdiObject::Kind::Brush) return false;
    *pixel = pixelFromColour(object->colour);
    return true;
}

}  // namespace
}  // namespace hv::win32::gdi

using namespace hv::win32;
using namespace hv::win32::gdi;

extern "C" {

int FillRect(HDC hdc, const RECT* rect, HBRUSH brush) {
    if (!rect) return 0;
    GdiGuard guard(gdiLock());
    auto* dc = findDcLocked(hdc);
    std::uint32_t pixel = 0;
    if (!dc || !brushColourLocked(brush, &pixel)) {
        setLastErrorInternal(ERROR_INVALID_HANDLE);
        return 0;
    }
    DrawTarget target = DrawTarget::forDcLocked(*dc);
    if (!target.valid()) return 1;
    // GDI leaves the alpha byte of a picture 0; a window shows no alpha at all.
    if (target.opaque()) pixel |= kOpaque;
    for (RECT piece : target.area().rects()) {
        if (!IntersectRect(&piece, &piece, rect)) continue;
        for (int y = piece.top; y < piece.bottom; ++y) {
            for (int x = piece.left; x < piece.right; ++x) target.at(x, y) = pixel;
        }
    }
    return 1;
}

int SetDIBitsToDevice(HDC hdc, int xDest, int yDest, DWORD width, DWORD height, int xSrc, int ySrc,
                      UINT startScan, UINT scanLines, const void* bits, const BITMAPINFO* info, UINT usage) {
    if (!bits || !info || usage != DIB_RGB_COLORS) {
        setLastErrorInternal(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const BITMAPINFOHEADER& h = info->bmiHeader;
    const long long dibWidth = h.biWidth;
    const long long dibHeight = h.biHeight < 0 ? -static_cast<long long>(h.biHeight) : h.biHeight;
    if (h.biSize < sizeof(BITMAPINFOHEADER) || h.biBitCount != 32 || h.biCompression != BI_RGB ||
        dibWidth <= 0 || dibHeight <= 0 || width > 0x7FFFFFFF || height > 0x7FFFFFFF) {
        setLastErrorInternal(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const bool topDown = h.biHeight < 0;
    // The rows the caller's bits hold, numbered from the bottom of the picture.
    const long long bandFirst = startScan;
    const long long bandEnd = std::min<long long>(dibHeight, bandFirst + scanLines);
    if (bandEnd <= bandFirst) return 0;

    GdiGuard guard(gdiLock());
    auto* dc = findDcLocked(hdc);
    if (!dc) {
        setLastErrorInternal(ERROR_INVALID_HANDLE);
        return 0;
    }
    DrawTarget target = DrawTarget::forDcLocked(*dc);
    const auto* source = static_cast<const unsigned char*>(bits);
    const size_t stride = static_cast<size_t>(dibWidth) * 4;
    if (target.valid()) {
        for (RECT piece : target.area().rects()) {
            RECT dest{
                xDest, yDest,
                static_cast<int>(std::min<long long>(xDest + static_cast<long long>(width), 0x7FFFFFFF)),
                static_cast<int>(std::min<long long>(yDest + static_cast<long long>(height), 0x7FFFFFFF))};
            if (!IntersectRect(&piece, &piece, &dest)) continue;
            for (int y = piece.top; y < piece.bottom; ++y) {
                // Destination row i shows source row ySrc + height - 1 - i, counted from the bottom.
                const long long fromBottom = static_cast<long long>(ySrc) + height - 1 - (y - yDest);
                if (fromBottom < bandFirst || fromBottom >= bandEnd) continue;
                const long long memoryRow = topDown ? (bandEnd - 1 - fromBottom) : (fromBottom - bandFirst);
                for (int x = piece.left; x < piece.right; ++x) {
                    const long long sx = static_cast<long long>(xSrc) + (x - xDest);
                    if (sx < 0 || sx >= dibWidth) continue;
                    std::uint32_t value;
                    std::memcpy(
                        &value,
                        source + static_cast<size_t>(memoryRow) * stride + static_cast<size_t>(sx) * 4,
                        sizeof value);
                    target.at(x, y) = target.opaque() ? (value | kOpaque) : value;
                }
            }
        }
    }
    return static_cast<int>(bandEnd - bandFirst);
}

}  // extern "C"
