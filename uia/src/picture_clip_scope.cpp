#include <uia/picture.h>
#include <uia/picture_clip_scope.h>

namespace HV::UIA {

PictureClipScope::PictureClipScope(Picture& picture, const GP::Rect& rect)
    : picture_(picture), origin_(picture.origin), clipping_(picture.clipping), clipRect_(picture.clipRect) {
    GP::Rect clip = rect;
    if (clipping_) clip.intersect(clipRect_);
    picture_.setClipRect(clip);
}

PictureClipScope::~PictureClipScope() {
    picture_.setOrigin(origin_);
    if (clipping_) {
        picture_.setClipRect(clipRect_);
    } else {
        picture_.resetClip();
    }
}

}  // namespace HV::UIA
