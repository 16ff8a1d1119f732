// Layered windows on X: with a compositor their X window has a 32-bit visual and the premultiplied
// pixels go as they are; without one the pixels that are mostly clear are cut away with a shape.
#include "x11_backend.h"

#include <X11/extensions/shape.h>

namespace hv::win32::x11display {

bool X11Backend::compositorRunningLocked() {
    return XGetSelectionOwner(display_, compositorSelection_) != None;
}

// A pixel at least half opaque stays; the bounding shape is set again only when that changed.
void X11Backend::shapeFromAlphaLocked(XWindowRecord& record, const Surface& surface) {
    const int stride = (surface.width + 7) / 8;
    std::vector<unsigned char> bits(static_cast<std::size_t>(stride) * surface.height, 0);
    for (int y = 0; y < surface.height; ++y) {
        for (int x = 0; x < surface.width; ++x) {
            if ((surface.pixels[static_cast<std::size_t>(y) * surface.width + x] >> 24) >= 0x80)
                bits[static_cast<std::size_t>(y) * stride + x / 8] |=
                    static_cast<unsigned char>(1 << (x % 8));
        }
    }
    if (bits == record.shape) return;
    record.shape = std::move(bits);
    Pixmap mask =
        XCreateBitmapFromData(display_, record.id, reinterpret_cast<const char*>(record.shape.data()),
                              static_cast<unsigned>(surface.width), static_cast<unsigned>(surface.height));
    XShapeCombineMask(display_, record.id, ShapeBounding, record.clientAt.x, record.clientAt.y, mask,
                      ShapeSet);
    XFreePixmap(display_, mask);
}

}  // namespace hv::win32::x11display
