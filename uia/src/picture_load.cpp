#include <uia/picture.h>

#include "picture_decoders.h"

#include <gp/stream.h>

namespace HV::UIA {

bool Picture::load(GP::Stream& stream, bool checkTransparency) {
    GP::IStorage* storage = stream.storage();
    const std::int64_t start = storage != nullptr ? storage->tell() : -1;
    auto rewind = [&] {
        if (storage != nullptr) storage->seek(start, GP::IStorage::kFromBegin);
    };
    if (loadPNG(*this, stream, checkTransparency)) return true;
    rewind();
    if (loadJPEG(*this, stream, checkTransparency)) return true;
    rewind();
    return loadTGA(*this, stream, checkTransparency);
}

}  // namespace HV::UIA
