// Drawing the frame parts of our X windows in the colours of the menus we draw.
#include "x11_frame.h"
#include "x11_pixels.h"

namespace hv::win32::x11display {
namespace {

// Fill colours are full 0xAARRGGBB values with an opaque alpha byte; text colours are 0xRRGGBB,
// because MenuFont::draw reads only the low three bytes and makes every pixel it touches opaque
// itself.
constexpr std::uint32_t kBarBackground = 0xFFF2F2F2;
constexpr std::uint32_t kBarLine = 0xFFD8D8D8;
constexpr std::uint32_t kOpenItem = 0xFF3874C8;
constexpr std::uint32_t kText = 0x202020;
constexpr std::uint32_t kOpenText = 0xFFFFFF;
constexpr std::uint32_t kGreyText = 0x9A9A9A;

// The bar's background takes every row of barRect but the last, which becomes a one-pixel
// separator line; then each item is optionally highlighted and labelled.
void drawMenuBar(std::vector<std::uint32_t>& pixels, const FrameLook& look, const MenuFont& font) {
    const RECT& bar = look.barRect;
    fillPixels(pixels, look.width, look.height, bar.left, bar.top, bar.right, bar.bottom - 1, kBarBackground);
    fillPixels(pixels, look.width, look.height, bar.left, bar.bottom - 1, bar.right, bar.bottom, kBarLine);
    for (std::size_t i = 0; i < look.bar.size(); ++i) {
        const menus::BarItem& item = look.bar[i];
        // openBarItem is -1 when no menu is open, which matches no index, so nothing is
        // highlighted.
        const bool open = static_cast<int>(i) == look.openBarItem;
        if (open)
            fillPixels(pixels, look.width, look.height, item.rect.left, item.rect.top, item.rect.right,
                       item.rect.bottom - 1, kOpenItem);
        // A greyed label stays grey even on the open item's highlight.
        const std::uint32_t colour = item.greyed ? kGreyText : open ? kOpenText : kText;
        // Centres the ascent in the item's height, e.g. top 0, bottom 20, ascent 12 gives 0 + (20
        // + 12) / 2 - 1 = 15.
        const int baseline = item.rect.top + (item.rect.bottom - item.rect.top + font.ascent()) / 2 - 1;
        font.draw(pixels.data(), look.width, look.height, item.rect.left + menus::kBarItemPadding, baseline,
                  item.label, colour);
    }
}

constexpr std::uint32_t kFrame = 0xFFF0F0F0;
constexpr std::uint32_t kFrameLine = 0xFF707070;
constexpr std::uint32_t kCaption = 0xFFFFFFFF;
constexpr std::uint32_t kGlyph = 0xFF202020;
constexpr std::uint32_t kGreyGlyph = 0xFFA0A0A0;

// One pixel, written as a 1x1 fill.
void dot(std::vector<std::uint32_t>& pixels, const FrameLook& look, int x, int y, std::uint32_t colour) {
    fillPixels(pixels, look.width, look.height, x, y, x + 1, y + 1, colour);
}

// The border around everything, the caption with its title, and the buttons' glyphs: a cross for
// close, a box for maximise, a bar for minimise, greyed where the style leaves the button out.
void drawWindowsFrame(std::vector<std::uint32_t>& pixels, const FrameLook& look, const MenuFont& font) {
    const RECT& c = look.client;
    auto fill = [&](int left, int top, int right, int bottom, std::uint32_t colour) {
        fillPixels(pixels, look.width, look.height, left, top, right, bottom, colour);
    };
    // The four fills paint the frame around the client rectangle; the next four draw a one-pixel
    // outline on the window's outer edges over them.
    fill(0, 0, look.width, c.top, kFrame);
    fill(0, c.bottom, look.width, look.height, kFrame);
    fill(0, c.top, c.left, c.bottom, kFrame);
    fill(c.right, c.top, look.width, c.bottom, kFrame);
    fill(0, 0, look.width, 1, kFrameLine);
    fill(0, look.height - 1, look.width, look.height, kFrameLine);
    fill(0, 0, 1, look.height, kFrameLine);
    fill(look.width - 1, 0, look.width, look.height, kFrameLine);
    // Without a caption the buttons are not drawn either, since their glyphs are drawn after this
    // return.
    if (IsRectEmpty(&look.caption)) return;
    const RECT& cap = look.caption;
    fill(cap.left, cap.top, cap.right, cap.bottom, kCaption);
    const int baseline = cap.top + (cap.bottom - cap.top + font.ascent()) / 2 - 1;
    // The title starts 8 pixels in from the caption's left edge, with its baseline centred as in
    // the menu bar.
    font.draw(pixels.data(), look.width, look.height, cap.left + 8, baseline, look.title, kGlyph & 0xFFFFFF);
    auto middle = [](const RECT& r) { return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2}; };
    if (!IsRectEmpty(&look.close)) {
        const POINT m = middle(look.close);
        // Two diagonals of 9 pixels each, from -4 to +4 around the middle, form the cross; close
        // is never greyed.
        for (int i = -4; i <= 4; ++i) {
            dot(pixels, look, m.x + i, m.y + i, kGlyph);
            dot(pixels, look, m.x + i, m.y - i, kGlyph);
        }
    }
    if (!IsRectEmpty(&look.maximize)) {
        const POINT m = middle(look.maximize);
        const std::uint32_t colour = look.canMaximize ? kGlyph : kGreyGlyph;
        // A 9x9 outline: top row, bottom row, left column and right column, grey when the style
        // cannot maximise.
        fill(m.x - 4, m.y - 4, m.x + 5, m.y - 3, colour);
        fill(m.x - 4, m.y + 4, m.x + 5, m.y + 5, colour);
        fill(m.x - 4, m.y - 4, m.x - 3, m.y + 5, colour);
        fill(m.x + 4, m.y - 4, m.x + 5, m.y + 5, colour);
    }
    if (!IsRectEmpty(&look.minimize)) {
        const POINT m = middle(look.minimize);
        // A single 9-pixel row through the middle.
        fill(m.x - 4, m.y, m.x + 5, m.y + 1, look.canMinimize ? kGlyph : kGreyGlyph);
    }
}

}  // namespace

// Resizing keeps the pixels already in the buffer and zero-fills any new ones; the frame is drawn
// before the menu bar, so the bar paints over the frame where they overlap.
void drawFrame(std::vector<std::uint32_t>& pixels, const FrameLook& look, const MenuFont& font) {
    pixels.resize(static_cast<std::size_t>(look.width) * look.height);
    if (look.ownFrame) drawWindowsFrame(pixels, look, font);
    // The menu bar is drawn even when a window manager draws the frame.
    if (!IsRectEmpty(&look.barRect)) drawMenuBar(pixels, look, font);
}

}  // namespace hv::win32::x11display
