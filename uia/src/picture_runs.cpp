// Horizontal and vertical runs, rectangle outlines and fills, and area copies.
#include <uia/picture.h>

#include "compositing.h"

#include <cstring>

namespace HV::UIA {

// Draws nothing when length is below 1 or there is no pixel buffer. Clipping may shorten the run,
// and a stride of 1 writes consecutive pixels along the row.
void Picture::drawHorizontalLine(int x, int y, int length, std::uint32_t colour) {
    if (length < 1 || pixels == nullptr) return;
    GP::Rect run{x, y, static_cast<int>(std::int64_t{x} + length), y + 1};
    if (clipping && !clipToClipRect(run, nullptr, nullptr)) return;
    writeRun(pixelAt(run.x0, run.y0), static_cast<std::size_t>(run.x1 - run.x0), 1, colour);
}

void Picture::drawVerticalLine(int x, int y, int length, std::uint32_t colour) {
    if (length < 1 || pixels == nullptr) return;
    GP::Rect run{x, y, x + 1, static_cast<int>(std::int64_t{y} + length)};
    if (clipping && !clipToClipRect(run, nullptr, nullptr)) return;
    // A stride of width pixels moves one row down for each pixel written.
    writeRun(pixelAt(run.x0, run.y0), static_cast<std::size_t>(run.y1 - run.y0),
             static_cast<std::size_t>(width), colour);
}

void Picture::drawRect(int x, int y, int w, int h, std::uint32_t colour) {
    if (w < 1 || h < 1 || pixels == nullptr) return;
    const GP::Rect whole{x, y, x + w, y + h};
    GP::Rect visible = whole;
    if (clipping && !clipToClipRect(visible, nullptr, nullptr)) return;
    const int spanWidth = visible.x1 - visible.x0;
    // Each edge is drawn only where it still lies at its own place after clipping.
    const bool top = visible.y0 == whole.y0;
    // The bottom edge needs h of at least 2, so a one-row rectangle is not written twice.
    const bool bottom = h >= 2 && visible.y1 == whole.y1;
    if (top) writeRun(pixelAt(visible.x0, whole.y0), spanWidth, 1, colour);
    if (bottom) writeRun(pixelAt(visible.x0, whole.y1 - 1), spanWidth, 1, colour);
    // With h below 3 there is no row between the top and bottom edges, so no side columns are
    // drawn.
    if (h < 3) return;
    // The columns start below the top edge only when that edge was drawn. Example: whole y spans
    // 0..10 and the clip leaves 3..10; top is false and bottom is true, so the columns run from 3
    // to 9, a length of 6.
    const int columnTop = top ? whole.y0 + 1 : visible.y0;
    const int columnBottom = bottom ? whole.y1 - 1 : visible.y1;
    if (columnBottom <= columnTop) return;
    const auto columnLength = static_cast<std::size_t>(columnBottom - columnTop);
    // Each side column is drawn only when clipping left that side's edge in place.
    if (visible.x0 == whole.x0) writeRun(pixelAt(whole.x0, columnTop), columnLength, width, colour);
    if (visible.x1 == whole.x1) writeRun(pixelAt(whole.x1 - 1, columnTop), columnLength, width, colour);
}

void Picture::fillRect(int x, int y, int w, int h, std::uint32_t colour) {
    if (w < 1 || h < 1 || pixels == nullptr) return;
    GP::Rect area{x, y, static_cast<int>(std::int64_t{x} + w), static_cast<int>(std::int64_t{y} + h)};
    if (clipping && !clipToClipRect(area, nullptr, nullptr)) return;
    // Without a clip rectangle the picture's own edges still bound the fill: painters fill whole
    // widgets that may reach past a smaller back buffer.
    if (!clipping) {
        area.intersect(relativeBounds());
        if (area.isEmpty()) return;
    }
    const auto spanWidth = static_cast<std::size_t>(area.x1 - area.x0);
    const auto rows = static_cast<std::size_t>(area.y1 - area.y0);
    // Rows that follow each other in memory are one run.
    if (rows == 1 || spanWidth == static_cast<std::size_t>(width)) {
        writeRun(pixelAt(area.x0, area.y0), spanWidth * rows, 1, colour);
        return;
    }
    // A narrower area needs one run per row, because each row's span is separated from the next by
    // the pixels outside it.
    for (int row = area.y0; row < area.y1; ++row) writeRun(pixelAt(area.x0, row), spanWidth, 1, colour);
}

// Copies row by row at 4 bytes per pixel. An opaque source uses memmove, which allows the rows to
// overlap when source is this same picture. A transparent source is blended pixel by pixel onto
// the existing destination with DETAIL::composite.
void Picture::copyRect(int x, int y, int w, int h, const Picture& source, int sourceX, int sourceY) {
    if (w < 1 || h < 1 || pixels == nullptr || source.pixels == nullptr) return;
    for (int row = 0; row < h; ++row) {
        std::uint32_t* to = pixelAt(x, y + row);
        const std::uint32_t* from = source.pixelAt(sourceX, sourceY + row);
        if (!source.transparent()) {
            std::memmove(to, from, std::size_t(w) * 4);
            continue;
        }
        for (int i = 0; i < w; ++i) to[i] = DETAIL::composite(to[i], from[i]);
    }
}

}  // namespace HV::UIA
