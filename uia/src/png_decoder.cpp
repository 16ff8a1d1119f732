// PNG through libpng, read from the stream by libpng's read callback.
//
// libpng reports errors by longjmp back to the setjmp of the decoder. A longjmp must not cross a
// C++ frame that has objects to destroy, so every setjmp sits in a small stage function whose
// locals are plain values; what needs destroying lives in the caller, across no jump.
#include <uia/picture.h>

#include "picture_decoders.h"

#include <gp/stream.h>

#include <png.h>

#include <csetjmp>
#include <vector>

namespace HV::UIA {
namespace {

[[noreturn]] void jumpBack(png_structp png, png_const_charp) {
    png_longjmp(png, 1);
}

void ignoreWarning(png_structp, png_const_charp) {}

// A short read is an error: libpng must never go on with bytes left from an earlier read.
void readFromStream(png_structp png, png_bytep data, png_size_t length) {
    auto* stream = static_cast<GP::Stream*>(png_get_io_ptr(png));
    std::size_t done = 0;
    while (done < length) {
        const auto piece = static_cast<std::uint32_t>(std::min<std::size_t>(length - done, 0x7FFFFFFF));
        const std::uint32_t got = stream->read(data + done, piece);
        if (got == 0) png_error(png, "short read");
        done += got;
    }
}

// Owns libpng's read and info structures.
struct PngReader {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~PngReader() { png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr); }
};

struct Header {
    png_uint_32 width;
    png_uint_32 height;
    int bitDepth;
    int colourType;
    int interlace;
};

// Reads the header and sets the transformations to 8-bit BGRA. False on a libpng error or an
// unknown colour type.
bool readHeader(png_structp png, png_infop info, Header* header) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_read_info(png, info);
    if (png_get_IHDR(png, info, &header->width, &header->height, &header->bitDepth, &header->colourType,
                     &header->interlace, nullptr, nullptr) == 0)
        return false;
    if (png_get_valid(png, info, PNG_INFO_tRNS) != 0) png_set_tRNS_to_alpha(png);
    if (header->bitDepth == 16) png_set_strip_16(png);
    switch (header->colourType) {
        case PNG_COLOR_TYPE_GRAY:
            png_set_filler(png, 255, PNG_FILLER_AFTER);
            png_set_gray_to_rgb(png);
            break;
        case PNG_COLOR_TYPE_GRAY_ALPHA:
            png_set_gray_to_rgb(png);
            break;
        case PNG_COLOR_TYPE_RGB:
            png_set_filler(png, 255, PNG_FILLER_AFTER);
            png_set_bgr(png);
            break;
        case PNG_COLOR_TYPE_RGB_ALPHA:
            png_set_bgr(png);
            break;
        case PNG_COLOR_TYPE_PALETTE:
            png_set_filler(png, 255, PNG_FILLER_AFTER);
            png_set_palette_to_rgb(png);
            png_set_bgr(png);
            break;
        default:
            return false;
    }
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    return png_get_rowbytes(png, info) == png_size_t{header->width} * 4;
}

bool readPixels(png_structp png, png_bytepp rows) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_read_image(png, rows);
    png_read_end(png, nullptr);
    return true;
}

}  // namespace

bool loadPNG(Picture& picture, GP::Stream& stream, bool checkTransparency) {
    PngReader reader;
    reader.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (reader.png == nullptr) return false;
    png_set_error_fn(reader.png, nullptr, jumpBack, ignoreWarning);
    reader.info = png_create_info_struct(reader.png);
    if (reader.info == nullptr) return false;
    png_set_read_fn(reader.png, &stream, readFromStream);

    Header header{};
    if (!readHeader(reader.png, reader.info, &header)) return false;
    if (header.width > 0x7FFFFFFF || header.height > 0x7FFFFFFF) return false;
    if (!picture.resize(static_cast<int>(header.width), static_cast<int>(header.height), true)) return false;
    std::vector<png_bytep> rows(header.height);
    for (png_uint_32 y = 0; y < header.height; ++y)
        rows[y] = reinterpret_cast<png_bytep>(picture.pixels + std::size_t{y} * header.width);
    if (!readPixels(reader.png, rows.data())) return false;

    bool transparent = false;
    if (checkTransparency &&
        (header.colourType == PNG_COLOR_TYPE_PALETTE || header.colourType == PNG_COLOR_TYPE_GRAY_ALPHA ||
         header.colourType == PNG_COLOR_TYPE_RGB_ALPHA)) {
        const std::size_t count = std::size_t{header.width} * header.height;
        for (std::size_t i = 0; i < count && !transparent; ++i)
            transparent = (picture.pixels[i] >> 24) != 255;
    }
    picture.setTransparent(transparent);
    return true;
}

}  // namespace HV::UIA
