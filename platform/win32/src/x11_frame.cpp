// Drawing the frame parts of our X windows in the colours of the menus we draw.
#include "x11_frame.h"
#include "x11_pixels.h"

namespace hv::win32::x11display {
namespace {

constexpr std::uint32_t kBarBackground = 0xFFF2F2F2;
constexpr std::uint32_t kBarLine = 0xFFD8D8D8;
constexpr std::uint32_t kOpenItem = 0xFF3874C8;
constexpr std::uint32_t kText = 0x202020;
constexpr std::uint32_t kOpenText = 0xFFFFFF;
constexpr std::uint32_t kGreyText = 0x9A9A9A;

void drawMenuBar(std::vector<std::uint32_t>& pixels, const FrameLook& look, const MenuFont& font) {
    const RECT& bar = look.barRect;
    fillPixels(pixels, look.width, look.height, bar.left, bar.top, bar.right, bar.bottom - 1, kBarBackground);
    fillPixels(pixels, look.width, look.height, bar.left, bar.bottom - 1, bar.right, bar.bottom, kBarLine);
    for (std::size_t i = 0; i < look.bar.size(); ++i) {
        const menus::BarItem& item = look.bar[i];
        const bool open = static_cast<int>(i) == look.openBarItem;
        if (open)
            fillPixels(pixels, look.width, look.height, item.rect.left, item.rect.top, item.rect.right,
                       item.rect.bottom - 1, kOpenItem);
        const std::uint32_t colour = item.greyed ? kGreyText : open ? kOpenText : kText;
        const int baseline = item.rect.top + (item.rect.bottom - item.rect.top + font.ascent()) / 2 - 1;
        font.draw(pixels.data(), look.width, look.height, item.rect.left + menus::kBarItemPadding, baseline,
                  item.label, colour);
    }
}

}  // namespace

void drawFrame(std::vector<std::uint32_t>& pixels, const FrameLook& look, const MenuFont& font) {
    pixels.resize(static_cast<std::size_t>(look.width) * look.height);
    if (!IsRectEmpty(&look.barRect)) drawMenuBar(pixels, look, font);
}

}  // namespace hv::win32::x11display
