#include <gwd/skin_picture.h>

#include <gwd/error_handlers.h>

#include <gp/stream.h>
#include <gp/text_conversion.h>

#include <array>
#include <cstdint>
#include <cstring>

namespace HV::GWD {
namespace {

// A PNG starts with its signature and the IHDR chunk: length, type, width, height (big-endian),
// bit depth, colour type.
constexpr std::uint8_t kPngSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr std::size_t kChunkLengthAt = 8;
constexpr std::size_t kChunkTypeAt = 12;
constexpr std::size_t kWidthAt = 16;
constexpr std::size_t kHeightAt = 20;
constexpr std::size_t kBitDepthAt = 24;
constexpr std::size_t kColourTypeAt = 25;
constexpr std::size_t kPngHeaderBytes = 26;
constexpr std::uint32_t kHeaderChunkLength = 13;
constexpr char kHeaderChunkType[] = "IHDR";
constexpr std::uint32_t kLargestSide = 0x7FFFFFFF;

std::uint32_t bigEndianAt(const std::uint8_t* bytes) {
    return std::uint32_t{bytes[0]} << 24 | std::uint32_t{bytes[1]} << 16 | std::uint32_t{bytes[2]} << 8 |
           bytes[3];
}

// The combinations the PNG format allows (grey, RGB, palette, grey with alpha, RGBA).
bool knownPixelFormat(std::uint8_t bitDepth, std::uint8_t colourType) {
    switch (colourType) {
        case 0:
            return bitDepth == 1 || bitDepth == 2 || bitDepth == 4 || bitDepth == 8 || bitDepth == 16;
        case 3:
            return bitDepth == 1 || bitDepth == 2 || bitDepth == 4 || bitDepth == 8;
        case 2:
        case 4:
        case 6:
            return bitDepth == 8 || bitDepth == 16;
        default:
            return false;
    }
}

}  // namespace

bool SkinPicture::open(boost::shared_ptr<GP::Stream> stream) {
    if (!stream) return false;
    if (readPngSize(*stream)) {
        pending_ = std::move(stream);
        return true;
    }
    if (!load(*stream)) return false;
    computeEmptySectionMasks();
    return true;
}

bool SkinPicture::readPngSize(GP::Stream& stream) {
    GP::IStorage* storage = stream.storage();
    if (!storage) return false;
    const std::int64_t start = storage->tell();
    if (start < 0) return false;
    std::array<std::uint8_t, kPngHeaderBytes> header{};
    const bool whole = stream.read(header.data(), kPngHeaderBytes) == kPngHeaderBytes;
    storage->seek(start, GP::IStorage::kFromBegin);
    if (!whole || std::memcmp(header.data(), kPngSignature, sizeof kPngSignature) != 0) return false;
    if (bigEndianAt(&header[kChunkLengthAt]) != kHeaderChunkLength ||
        std::memcmp(&header[kChunkTypeAt], kHeaderChunkType, sizeof kHeaderChunkType - 1) != 0)
        return false;
    const std::uint32_t headerWidth = bigEndianAt(&header[kWidthAt]);
    const std::uint32_t headerHeight = bigEndianAt(&header[kHeightAt]);
    if (headerWidth == 0 || headerHeight == 0 || headerWidth > kLargestSide || headerHeight > kLargestSide)
        return false;
    if (!knownPixelFormat(header[kBitDepthAt], header[kColourTypeAt])) return false;
    // A picture too large for a pixel block is left to the decoder, which refuses it now.
    const std::uint64_t pixelCount = std::uint64_t{headerWidth} * headerHeight;
    if (pixelCount > (kMaxBlockSize - kHeaderSize) / sizeof(std::uint32_t)) return false;
    width = static_cast<std::int32_t>(headerWidth);
    height = static_cast<std::int32_t>(headerHeight);
    return true;
}

bool SkinPicture::decodePixels() const {
    if (pixels) return true;
    if (failed_ || !pending_) return false;
    // Never created const: the resource manager owns every skin picture.
    auto* self = const_cast<SkinPicture*>(this);
    if (self->decodePending()) return true;
    self->failed_ = true;
    reportError(u"GWD::ManagerContainer::getPicture - can't decode picture: " +
                GP::utf8ToWide(name_.c_str()));
    return false;
}

bool SkinPicture::decodePending() {
    const boost::shared_ptr<GP::Stream> stream = std::move(pending_);
    pending_.reset();
    const std::int32_t headerWidth = width;
    const std::int32_t headerHeight = height;
    // The widgets were laid out with the header's size: pixels of another size are no use.
    if (load(*stream) && width == headerWidth && height == headerHeight) {
        computeEmptySectionMasks();
        return true;
    }
    resize(0, 0, true);
    pixels = nullptr;
    width = headerWidth;
    height = headerHeight;
    sectionMasks.clear();
    return false;
}

}  // namespace HV::GWD
