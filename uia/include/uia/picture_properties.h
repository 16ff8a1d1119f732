// How the skin lays out one picture: its animation frames and the margins of its nine-slice
// scheme. Every setter stores its value and then calls `changed`.
#pragma once

#include <cstdint>

namespace HV::GP {
class Stream;
}

namespace HV::UIA {

class PictureProperties {
public:
    // Frame layouts.
    static constexpr std::uint32_t kFramesStacked = 1;
    static constexpr std::uint32_t kFramesSideBySide = 2;
    // Bits of `scalable`.
    static constexpr std::uint32_t kVerticallyScalable = 1;
    static constexpr std::uint32_t kHorizontallyScalable = 2;
    // Bytes of the serialised form.
    static constexpr unsigned kSerialisedSize = 33;

    // No virtual destructor: nothing deletes a picture through its properties.
    PictureProperties() = default;
    PictureProperties(const PictureProperties&) = default;
    PictureProperties& operator=(const PictureProperties&) = default;

    virtual void setTransparent(bool transparent);
    virtual void setHorizontalLayout(bool horizontal);
    virtual void setLayout(int layout);
    virtual void setFrameCount(unsigned count);
    virtual void setVerticallyScalable(bool on);
    virtual void setHorizontallyScalable(bool on);
    virtual void setTopMargin(int margin);
    virtual void setBottomMargin(int margin);
    virtual void setLeftMargin(int margin);
    virtual void setRightMargin(int margin);
    // The 33-byte form in the stream's byte order; any stored version is accepted.
    virtual bool read(GP::Stream& stream);
    virtual bool write(GP::Stream& stream);
    // Runs after every change; empty here.
    virtual void changed() {}

    bool transparent() const { return transparent_; }
    std::uint32_t layout() const { return layout_; }
    std::uint32_t frameCount() const { return frameCount_; }
    std::uint32_t scalable() const { return scalable_; }
    bool isVerticallyScalable() const { return (scalable_ & kVerticallyScalable) != 0; }
    bool isHorizontallyScalable() const { return (scalable_ & kHorizontallyScalable) != 0; }
    std::int32_t topMargin() const { return topMargin_; }
    std::int32_t bottomMargin() const { return bottomMargin_; }
    std::int32_t leftMargin() const { return leftMargin_; }
    std::int32_t rightMargin() const { return rightMargin_; }

    // The size of one frame of a picture of the given size.
    int frameWidth(int pictureWidth) const;
    int frameHeight(int pictureHeight) const;

private:
    bool transparent_ = false;
    std::uint32_t layout_ = kFramesStacked;
    std::uint32_t frameCount_ = 0;
    std::uint32_t scalable_ = 0;
    std::int32_t topMargin_ = 0;
    std::int32_t bottomMargin_ = 0;
    std::int32_t leftMargin_ = 0;
    std::int32_t rightMargin_ = 0;
};

}  // namespace HV::UIA
