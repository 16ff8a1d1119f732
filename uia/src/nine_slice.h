// The sections of a scalable picture's frame: fixed corners and bands, repeated edges and centre.
#pragma once

#include <uia/picture.h>

#include <algorithm>

namespace HV::UIA::DETAIL {

struct NineSlice {
    // Margins count only in the directions in which the picture is scalable; a negative margin
    // from a faulty skin counts as 0, so no section reaches outside its frame.
    explicit NineSlice(const Picture& picture)
        : left(picture.isHorizontallyScalable() ? std::max(picture.leftMargin(), 0) : 0),
          right(picture.isHorizontallyScalable() ? std::max(picture.rightMargin(), 0) : 0),
          top(picture.isVerticallyScalable() ? std::max(picture.topMargin(), 0) : 0),
          bottom(picture.isVerticallyScalable() ? std::max(picture.bottomMargin(), 0) : 0),
          middleWidth(
              static_cast<int>(std::max<std::int64_t>(std::int64_t{picture.frameWidth()} - left - right, 0))),
          middleHeight(static_cast<int>(
              std::max<std::int64_t>(std::int64_t{picture.frameHeight()} - top - bottom, 0))) {}

    bool hasMiddle() const { return middleWidth >= 1 && middleHeight >= 1; }

    int left, right, top, bottom;
    int middleWidth, middleHeight;
};

}  // namespace HV::UIA::DETAIL
