// libFuzzer target for the picture decoders. The first byte chooses the stream's byte order and
// whether transparency is looked for; the rest is the file. The decoded picture is then drawn,
// stretched, so that whatever the decoders left behind is also read.
#include <uia/picture.h>
#include <uia/picture_combiner.h>

#include <gp/memory_storage.h>
#include <gp/stream.h>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::uint8_t options = data[0];
    HV::GP::MemoryStorage storage(data + 1, size - 1);
    HV::GP::Stream stream(&storage,
                          (options & 1) != 0 ? HV::GP::Stream::kSwappedOrder : HV::GP::Stream::kStoredOrder);
    HV::UIA::Picture picture;
    if (!picture.load(stream, (options & 2) != 0)) return 0;
    picture.setVerticallyScalable(true);
    picture.setHorizontallyScalable(true);
    for (auto set : {&HV::UIA::Picture::setTopMargin, &HV::UIA::Picture::setBottomMargin,
                     &HV::UIA::Picture::setLeftMargin, &HV::UIA::Picture::setRightMargin})
        (picture.*set)(options >> 4);
    picture.computeEmptySectionMasks();
    HV::UIA::Picture target;
    target.resize(64, 48, true);
    target.fill(0xFF000000);
    HV::UIA::drawPictureScaled(target, HV::GP::Rect{0, 0, 64, 48}, picture, 0, nullptr);
    return 0;
}
