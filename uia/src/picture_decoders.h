// The picture decoders that Picture::load tries in turn. Each reads from the stream's position,
// resizes the picture, writes every pixel and sets the transparent flag when asked; false when the
// bytes are not (a sound picture of) its format.
#pragma once

namespace HV::GP {
class Stream;
}

namespace HV::UIA {

class Picture;

bool loadPNG(Picture& picture, GP::Stream& stream, bool checkTransparency);
bool loadJPEG(Picture& picture, GP::Stream& stream, bool checkTransparency);
bool loadTGA(Picture& picture, GP::Stream& stream, bool checkTransparency);

}  // namespace HV::UIA
