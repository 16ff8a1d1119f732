// Animation frames and the masks of their empty nine-slice sections.
#include <uia/picture.h>

#include "nine_slice.h"

namespace HV::UIA {

GP::Point Picture::frameOrigin(unsigned frame) const {
    if (frameCount() < 2) return GP::Point{};
    const std::int64_t index = std::min(frame, frameCount() - 1);
    if (layout() == kFramesStacked) return GP::Point{0, static_cast<std::int32_t>(index * frameHeight())};
    return GP::Point{static_cast<std::int32_t>(index * frameWidth()), 0};
}

void Picture::computeEmptySectionMasks() {
    sectionMasks.clear();
    const DETAIL::NineSlice slice(*this);
    if (pixels == nullptr || scalable() == 0 || !transparent() || !slice.hasMiddle()) return;
    const unsigned frames = frameCount() < 1 ? 1 : frameCount();
    // Section boundaries within a frame: columns at 0, left, left + middle, frame width.
    const int columnEdges[4] = {0, slice.left, slice.left + slice.middleWidth, frameWidth()};
    const int rowEdges[4] = {0, slice.top, slice.top + slice.middleHeight, frameHeight()};
    sectionMasks.assign(frames, 511);
    for (unsigned frame = 0; frame < frames; ++frame) {
        const GP::Point at = frameOrigin(frame);
        std::int32_t mask = 511;
        for (int band = 0; band < 3; ++band) {
            for (int column = 0; column < 3; ++column) {
                const int bit = 1 << (3 * band + column);
                bool empty = true;
                for (int y = rowEdges[band]; y < rowEdges[band + 1] && empty; ++y) {
                    const std::uint32_t* row = pixels + std::size_t(at.y + y) * std::size_t(width) + at.x;
                    for (int x = columnEdges[column]; x < columnEdges[column + 1]; ++x) {
                        if ((row[x] >> 24) != 0) {
                            empty = false;
                            break;
                        }
                    }
                }
                if (!empty) mask &= ~bit;
            }
        }
        sectionMasks[frame] = mask;
    }
}

}  // namespace HV::UIA
