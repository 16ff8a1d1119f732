/*
 * Holds a picture's display settings: transparency, frame layout and count, scaling flags and four
 * margins. Each setter stores one value and then calls changed(), and read does the same once
 * after loading every field. read and write handle the fields in the same fixed order after a
 * leading version word. frameWidth and frameHeight divide the picture's size by the frame count
 * along the axis the layout names.
 */
#include <uia/picture_properties.h>

#include <gp/stream.h>

namespace HV::UIA {

void PictureProperties::setTransparent(bool transparent) {
    transparent_ = transparent;
    changed();
}

void PictureProperties::setHorizontalLayout(bool horizontal) {
    // True selects side-by-side frames and false selects stacked frames, so only these two layout
    // values come from here.
    layout_ = horizontal ? kFramesSideBySide : kFramesStacked;
    changed();
}

// The int is stored unchecked. frameWidth and frameHeight treat any value other than
// kFramesStacked as side by side.
void PictureProperties::setLayout(int layout) {
    layout_ = static_cast<std::uint32_t>(layout);
    changed();
}

void PictureProperties::setFrameCount(unsigned count) {
    frameCount_ = count;
    changed();
}

void PictureProperties::setVerticallyScalable(bool on) {
    // Sets or clears only the vertical bit, so the horizontal bit set by the next setter is kept.
    scalable_ = on ? (scalable_ | kVerticallyScalable) : (scalable_ & ~kVerticallyScalable);
    changed();
}

void PictureProperties::setHorizontallyScalable(bool on) {
    scalable_ = on ? (scalable_ | kHorizontallyScalable) : (scalable_ & ~kHorizontallyScalable);
    changed();
}

void PictureProperties::setTopMargin(int margin) {
    topMargin_ = margin;
    changed();
}

void PictureProperties::setBottomMargin(int margin) {
    bottomMargin_ = margin;
    changed();
}

void PictureProperties::setLeftMargin(int margin) {
    leftMargin_ = margin;
    changed();
}

void PictureProperties::setRightMargin(int margin) {
    rightMargin_ = margin;
    changed();
}

// The fields are read in the order write emits them. Any nonzero transparency byte means true, and
// the result is always true.
bool PictureProperties::read(GP::Stream& stream) {
    stream.readUInt32();  // version: every value is accepted
    transparent_ = stream.readUInt8() != 0;
    layout_ = stream.readUInt32();
    frameCount_ = stream.readUInt32();
    scalable_ = stream.readUInt32();
    topMargin_ = stream.readInt32();
    bottomMargin_ = stream.readInt32();
    leftMargin_ = stream.readInt32();
    rightMargin_ = stream.readInt32();
    changed();
    return true;
}

bool PictureProperties::write(GP::Stream& stream) {
    // The version word is always 1, and read skips it without checking it.
    stream.writeUInt32(1);
    stream.writeBool(transparent_);
    stream.writeUInt32(layout_);
    stream.writeUInt32(frameCount_);
    stream.writeUInt32(scalable_);
    stream.writeInt32(topMargin_);
    stream.writeInt32(bottomMargin_);
    stream.writeInt32(leftMargin_);
    stream.writeInt32(rightMargin_);
    return true;
}

// A frame count of 0 counts as 1, so there is no division by zero. For example, side-by-side
// frames with a width of 100 and 3 frames give 33.
int PictureProperties::frameWidth(int pictureWidth) const {
    if (layout_ == kFramesStacked) return pictureWidth;
    return static_cast<int>(pictureWidth / std::int64_t{frameCount_ == 0 ? 1 : frameCount_});
}

int PictureProperties::frameHeight(int pictureHeight) const {
    if (layout_ != kFramesStacked) return pictureHeight;
    return static_cast<int>(pictureHeight / std::int64_t{frameCount_ == 0 ? 1 : frameCount_});
}

}  // namespace HV::UIA
