// TGA: true-colour pictures, uncompressed (type 2) or run-length encoded (type 10), with 16, 24 or
// 32 bits per pixel. Nothing is read past the file or written past the picture: the ID and the
// colour map are skipped, a run that reaches past the last pixel is cut, and the pixels of a file
// that ends early stay 0 (fully transparent).
#include <uia/picture.h>

#include "picture_decoders.h"

#include <gp/stream.h>

#include <cstring>

namespace HV::UIA {
namespace {

constexpr unsigned kHeaderSize = 18;
constexpr std::uint8_t kUncompressed = 2;
constexpr std::uint8_t kRunLength = 10;

struct TgaHeader {
    std::uint8_t idLength;
    std::uint8_t imageType;
    std::uint16_t colourMapLength;
    std::uint8_t colourMapEntryBits;
    std::uint16_t width;
    std::uint16_t height;
    std::uint8_t depth;
    std::uint8_t descriptor;

    bool topFirst() const { return (descriptor & 0x20) != 0; }
};

std::uint16_t word(const std::uint8_t* bytes, bool stored) {
    return stored ? static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8)
                  : static_cast<std::uint16_t>(bytes[1] | bytes[0] << 8);
}

std::uint32_t dword(const std::uint8_t* bytes, bool stored) {
    const std::uint32_t first = word(bytes, stored);
    const std::uint32_t second = word(bytes + 2, stored);
    return stored ? first | second << 16 : second | first << 16;
}

std::uint32_t fromWord(std::uint16_t w) {
    if (w == 0) return 0;
    return 0xFF000000u | ((w >> 10) & 31u) << 19 | ((w >> 5) & 31u) << 11 | (w & 31u) << 3;
}

std::uint32_t fromTriplet(const std::uint8_t* bytes) {
    return 0xFF000000u | std::uint32_t{bytes[2]} << 16 | std::uint32_t{bytes[1]} << 8 | bytes[0];
}

// One pixel of the file's depth from its bytes.
std::uint32_t decodePixel(const std::uint8_t* bytes, unsigned depth, bool stored) {
    switch (depth) {
        case 16:
            return fromWord(word(bytes, stored));
        case 24:
            return fromTriplet(bytes);
        default:
            return dword(bytes, stored);
    }
}

// Reads the stream in pieces for the run-length packets.
class PacketReader {
public:
    explicit PacketReader(GP::Stream& stream) : stream_(stream) {}

    // False when the file ends before `count` bytes.
    bool take(std::uint8_t* out, unsigned count) {
        for (unsigned i = 0; i < count; ++i) {
            if (next_ == end_) {
                end_ = stream_.read(buffer_, sizeof buffer_);
                next_ = 0;
                if (end_ == 0) return false;
            }
            out[i] = buffer_[next_++];
        }
        return true;
    }

private:
    GP::Stream& stream_;
    std::uint8_t buffer_[4096];
    std::uint32_t next_ = 0;
    std::uint32_t end_ = 0;
};

// Decodes packets until every pixel is filled or the file ends; answers the pixels filled.
std::size_t readRunLength(GP::Stream& stream, std::uint32_t* pixels, std::size_t count, unsigned depth,
                          bool stored) {
    PacketReader reader(stream);
    const unsigned pixelBytes = depth / 8;
    std::uint8_t bytes[4];
    std::size_t filled = 0;
    while (filled < count) {
        std::uint8_t packet;
        if (!reader.take(&packet, 1)) break;
        const std::size_t length = std::min<std::size_t>((packet & 0x7Fu) + 1, count - filled);
        if (packet >= 0x80) {
            if (!reader.take(bytes, pixelBytes)) break;
            std::fill_n(pixels + filled, length, decodePixel(bytes, depth, stored));
            filled += length;
            continue;
        }
        for (std::size_t i = 0; i < length; ++i, ++filled) {
            if (!reader.take(bytes, pixelBytes)) return filled;
            pixels[filled] = decodePixel(bytes, depth, stored);
        }
    }
    return filled;
}

// Reads the pixels as stored, into the tail of the pixel area for the smaller depths, and expands
// them in place from the first pixel on (a pixel is read before its four bytes are written, and
// never overlaps a later pixel's data). Answers the pixels filled.
std::size_t readUncompressed(GP::Stream& stream, std::uint32_t* pixels, std::size_t count, unsigned depth,
                             bool stored) {
    const unsigned pixelBytes = depth / 8;
    auto* area = reinterpret_cast<std::uint8_t*>(pixels);
    std::uint8_t* raw = area + count * (4 - pixelBytes);
    const std::size_t got = stream.read(raw, static_cast<std::uint32_t>(count * pixelBytes));
    const std::size_t filled = got / pixelBytes;
    for (std::size_t i = 0; i < filled; ++i) pixels[i] = decodePixel(raw + i * pixelBytes, depth, stored);
    return filled;
}

}  // namespace

bool loadTGA(Picture& picture, GP::Stream& stream, bool checkTransparency) {
    std::uint8_t bytes[kHeaderSize];
    if (stream.read(bytes, kHeaderSize) != kHeaderSize) return false;
    const bool stored = stream.byteOrder() == GP::Stream::kStoredOrder;
    const TgaHeader header{bytes[0],
                           bytes[2],
                           word(bytes + 5, stored),
                           bytes[7],
                           word(bytes + 12, stored),
                           word(bytes + 14, stored),
                           bytes[16],
                           bytes[17]};
    if (header.imageType != kUncompressed && header.imageType != kRunLength) return false;
    if (!picture.resize(header.width, header.height, true)) return false;
    if (checkTransparency) picture.setTransparent(false);
    if (header.depth != 16 && header.depth != 24 && header.depth != 32) return false;

    const std::size_t count = std::size_t{header.width} * header.height;
    std::memset(picture.pixels, 0, count * 4);
    // The image ID and a colour map lie between the header and the pixels.
    const std::int64_t skipped =
        header.idLength + std::int64_t{header.colourMapLength} * ((header.colourMapEntryBits + 7) / 8);
    if (skipped > 0 && stream.storage() != nullptr)
        stream.storage()->seek(skipped, GP::IStorage::kFromCurrent);

    const std::size_t filled = header.imageType == kRunLength
                                   ? readRunLength(stream, picture.pixels, count, header.depth, stored)
                                   : readUncompressed(stream, picture.pixels, count, header.depth, stored);
    std::memset(picture.pixels + filled, 0, (count - filled) * 4);
    if (checkTransparency) {
        bool transparent = filled < count;
        if (header.depth != 24) {
            for (std::size_t i = 0; i < filled && !transparent; ++i)
                transparent = (picture.pixels[i] >> 24) != 255;
        }
        picture.setTransparent(transparent);
    }
    if (!header.topFirst()) picture.flipVertically();
    return true;
}

}  // namespace HV::UIA
