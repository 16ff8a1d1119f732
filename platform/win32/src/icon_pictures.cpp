// Decoding icon images. The bytes come from resources, which may be damaged: every size and
// offset is checked against the data before it is read.
#include <win32/internal/icon_pictures.h>
#include <win32/internal/icons.h>

#include <png.h>

#include <csetjmp>
#include <cstring>

namespace hv::win32::icons {
namespace {

constexpr int kLargestIcon = 256;
constexpr std::size_t kInfoHeaderSize = 40;

std::uint32_t dword(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0] | p[1] << 8 | p[2] << 16) | static_cast<std::uint32_t>(p[3]) << 24;
}

struct PngSource {
    const unsigned char* bits;
    std::size_t size;
    std::size_t at = 0;
};

void readPngBytes(png_structp png, png_bytep out, png_size_t count) {
    auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
    if (count > source->size - source->at) png_error(png, "truncated");
    std::memcpy(out, source->bits + source->at, count);
    source->at += count;
}

void quietPngWarning(png_structp, png_const_charp) {}

// The stored samples as they are (no gamma or colour-space conversion), as 8-bit BGRA.
std::optional<Picture> decodePng(const unsigned char* bits, std::size_t size) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, quietPngWarning);
    if (!png) return std::nullopt;
    png_infop info = png_create_info_struct(png);
    PngSource source{bits, size};
    // Everything that holds memory is made before the jump point, so an error frees it on return.
    Picture picture;
    std::vector<png_bytep> rows;
    std::vector<png_byte> samples;
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
        return std::nullopt;
    }
    png_set_read_fn(png, &source, readPngBytes);
    png_read_info(png, info);
    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    if (width == 0 || height == 0 || width > kLargestIcon || height > kLargestIcon) png_error(png, "size");
    // Palettes, low-bit grey and transparency chunks become 8 or 16-bit samples with alpha; the
    // samples are taken as stored (no gamma), 16-bit ones rounded to 8 bits below.
    png_set_expand(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xFFFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    const int depth = png_get_bit_depth(png, info);
    const std::size_t sampleBytes = depth == 16 ? 2 : 1;
    if (png_get_rowbytes(png, info) != width * 4 * sampleBytes) png_error(png, "layout");
    samples.resize(static_cast<std::size_t>(width) * height * 4 * sampleBytes);
    for (png_uint_32 y = 0; y < height; ++y) rows.push_back(samples.data() + y * width * 4 * sampleBytes);
    png_read_image(png, rows.data());
    picture.width = static_cast<int>(width);
    picture.height = static_cast<int>(height);
    picture.pixels.resize(static_cast<std::size_t>(width) * height);
    for (std::size_t i = 0; i < picture.pixels.size(); ++i) {
        std::uint32_t channel[4];
        for (int c = 0; c < 4; ++c) {
            const png_byte* at = samples.data() + (i * 4 + c) * sampleBytes;
            channel[c] = sampleBytes == 2 ? ((at[0] << 8 | at[1]) * 255u + 32767u) / 65535u : at[0];
        }
        picture.pixels[i] = channel[3] << 24 | channel[0] << 16 | channel[1] << 8 | channel[2];
    }
    png_destroy_read_struct(&png, &info, nullptr);
    return picture;
}

std::optional<Picture> decodeDib(const unsigned char* bits, std::size_t size) {
    if (size < kInfoHeaderSize || dword(bits) < kInfoHeaderSize || dword(bits) > size) return std::nullopt;
    const std::size_t headerSize = dword(bits);
    const auto width = static_cast<std::int32_t>(dword(bits + 4));
    const auto doubledHeight = static_cast<std::int32_t>(dword(bits + 8));
    const int bitCount = bits[14] | bits[15] << 8;
    const std::uint32_t compression = dword(bits + 16);
    const std::uint32_t coloursUsed = dword(bits + 32);
    // The height covers the colour image and the mask below it; bottom-up rows only.
    const int height = doubledHeight / 2;
    if (width <= 0 || width > kLargestIcon || height <= 0 || height > kLargestIcon || compression != 0)
        return std::nullopt;
    if (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 24 && bitCount != 32)
        return std::nullopt;
    const std::size_t paletteSize = bitCount <= 8 ? (coloursUsed ? coloursUsed : 1u << bitCount) : 0;
    if (paletteSize > 256u) return std::nullopt;
    const std::size_t colourStride = (static_cast<std::size_t>(width) * bitCount + 31) / 32 * 4;
    const std::size_t maskStride = (static_cast<std::size_t>(width) + 31) / 32 * 4;
    const std::size_t paletteAt = headerSize;
    const std::size_t colourAt = paletteAt + paletteSize * 4;
    const std::size_t maskAt = colourAt + colourStride * height;
    const bool hasMask = maskAt + maskStride * height <= size;
    if (colourAt + colourStride * height > size) return std::nullopt;

    Picture picture;
    picture.width = width;
    picture.height = height;
    picture.pixels.resize(static_cast<std::size_t>(width) * height);
    bool anyAlpha = false;
    for (int row = 0; row < height; ++row) {
        const unsigned char* line =
            bits + colourAt + static_cast<std::size_t>(height - 1 - row) * colourStride;
        for (int x = 0; x < width; ++x) {
            std::uint32_t pixel = 0;
            switch (bitCount) {
                case 32:
                    pixel = dword(line + x * 4);
                    anyAlpha = anyAlpha || (pixel >> 24) != 0;
                    break;
                case 24:
                    pixel = static_cast<std::uint32_t>(line[x * 3] | line[x * 3 + 1] << 8 |
                                                       line[x * 3 + 2] << 16);
                    break;
                default: {
                    const int perByte = 8 / bitCount;
                    const int shift = 8 - bitCount * (x % perByte + 1);
                    const unsigned index = line[x / perByte] >> shift & ((1u << bitCount) - 1);
                    if (index < paletteSize) pixel = dword(bits + paletteAt + index * 4) & 0xFFFFFF;
                    break;
                }
            }
            picture.pixels[static_cast<std::size_t>(row) * width + x] = pixel;
        }
    }
    // A picture without alpha takes its transparency from the mask: a set bit is transparent.
    if (!anyAlpha) {
        for (int row = 0; row < height; ++row) {
            const unsigned char* line =
                bits + maskAt + static_cast<std::size_t>(height - 1 - row) * maskStride;
            for (int x = 0; x < width; ++x) {
                const bool transparent = hasMask && (line[x / 8] >> (7 - x % 8) & 1);
                std::uint32_t& pixel = picture.pixels[static_cast<std::size_t>(row) * width + x];
                pixel = transparent ? 0 : (pixel | 0xFF000000u);
            }
        }
    }
    return picture;
}

}  // namespace

std::optional<Picture> decodeIconImage(const unsigned char* bits, std::size_t size) {
    static const unsigned char kPngSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (!bits) return std::nullopt;
    if (size >= sizeof kPngSignature && std::memcmp(bits, kPngSignature, sizeof kPngSignature) == 0)
        return decodePng(bits, size);
    return decodeDib(bits, size);
}

std::optional<Picture> pictureOf(HICON icon) {
    auto found = image(icon);
    if (!found || !found->bits) return std::nullopt;
    return decodeIconImage(found->bits, found->size);
}

}  // namespace hv::win32::icons
