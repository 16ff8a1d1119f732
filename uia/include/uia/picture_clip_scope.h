// Narrows a picture's clip for one scope and puts its origin and clip back at the end.
#pragma once

#include <gp/point.h>
#include <gp/rect.h>

namespace HV::UIA {

class Picture;

class PictureClipScope {
public:
    // The clip becomes `rect`, cut to the current clip when clipping is on.
    PictureClipScope(Picture& picture, const GP::Rect& rect);
    ~PictureClipScope();
    PictureClipScope(const PictureClipScope&) = delete;
    PictureClipScope& operator=(const PictureClipScope&) = delete;

private:
    Picture& picture_;
    GP::Point origin_;
    bool clipping_;
    GP::Rect clipRect_;
};

}  // namespace HV::UIA
