// A picture of the skin as the resource manager keeps it. A PNG is sized from its header when a
// sheet names it and decoded when it is first drawn: a sheet names every picture of the skin,
// most of which wait for a tab or a state that is not shown yet, and decoding them all would hold
// up the window's first frame. Until then the picture keeps its stream; any other format is
// decoded at once. Used from the UI thread only.
#pragma once

#include <uia/picture.h>

#include <boost/shared_ptr.hpp>

#include <string>

namespace HV::GP {
class Stream;
}

namespace HV::GWD {

class SkinPicture : public UIA::Picture {
public:
    // The name the reports give.
    explicit SkinPicture(std::string name) : name_(std::move(name)) {}

    // Takes the picture's size from the stream's PNG header and keeps the stream for the pixels;
    // else decodes the stream now. The frames and borders are set before: the masks of empty
    // sections follow from them. False when the stream holds no picture.
    bool open(boost::shared_ptr<GP::Stream> stream);
    // Decodes a picture sized from its header, once. False, reported once through reportError,
    // when its pixels cannot be had: the picture then keeps its size and draws nothing. The
    // pixels are the picture's own cache, so a const picture fills them too.
    bool decodePixels() const;
    bool pixelsPending() const { return pending_ != nullptr; }

private:
    // The size from a PNG header that the decoder would take, the stream left where it was.
    bool readPngSize(GP::Stream& stream);
    bool decodePending();

    std::string name_;
    boost::shared_ptr<GP::Stream> pending_;
    bool failed_ = false;
};

}  // namespace HV::GWD
