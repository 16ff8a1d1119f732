// Icon pictures decoded as ImageMagick decodes the same icon files, the DIB depths that the
// mask makes transparent, and damaged images refused.
#include <win32/internal/icon_pictures.h>

#include <hvtest/shell_command.h>
#include <hvtest/temp_dir.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace {

using hv::win32::icons::decodeIconImage;

std::vector<unsigned char> readFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
}

// The images of an .ico file: a 6-byte header, then 16-byte entries with size and offset.
std::vector<std::vector<unsigned char>> imagesOfIcoFile(const std::vector<unsigned char>& ico) {
    std::vector<std::vector<unsigned char>> images;
    if (ico.size() < 6) return images;
    const int count = ico[4] | ico[5] << 8;
    for (int i = 0; i < count && 6 + (i + 1) * 16 <= static_cast<int>(ico.size()); ++i) {
        const unsigned char* e = ico.data() + 6 + i * 16;
        const std::size_t size = e[8] | e[9] << 8 | e[10] << 16 | static_cast<std::size_t>(e[11]) << 24;
        const std::size_t offset = e[12] | e[13] << 8 | e[14] << 16 | static_cast<std::size_t>(e[15]) << 24;
        if (offset + size <= ico.size())
            images.emplace_back(ico.begin() + offset, ico.begin() + offset + size);
    }
    return images;
}

TEST(IconPictures, DecodeLikeImageMagickForItsBitmapAndPngImages) {
    if (hv::test::runShellCommand("command -v convert") != 0) GTEST_SKIP() << "ImageMagick is not installed";
    hv::test::TempDir dir("hv-icon");
    const std::string ico = dir.file("test.ico");
    std::string out;
    // Half-transparent red circle, an opaque blue square and clear corners; 32 x 32 goes in as a
    // 32-bit bitmap, 256 x 256 as a PNG.
    ASSERT_EQ(hv::test::runShellCommand("convert -size 32x32 xc:none -fill 'rgba(200,40,10,0.5)' -draw "
                                        "'circle 16,16 16,4' -fill '#1030F0' -draw 'rectangle 2,3 9,12' "
                                        "-define icon:auto-resize=32,256 " +
                                            ico,
                                        &out),
              0)
        << out;
    auto images = imagesOfIcoFile(readFile(ico));
    ASSERT_EQ(images.size(), 2u);
    for (std::size_t i = 0; i < images.size(); ++i) {
        SCOPED_TRACE(i);
        const int side = i == 0 ? 32 : 256;
        auto picture = decodeIconImage(images[i].data(), images[i].size());
        ASSERT_TRUE(picture);
        ASSERT_EQ(picture->width, side);
        ASSERT_EQ(picture->height, side);
        const std::string rgba = dir.file("ref.rgba");
        ASSERT_EQ(hv::test::runShellCommand(
                      "convert '" + ico + "[" + std::to_string(i) + "]' -depth 8 rgba:" + rgba, &out),
                  0)
            << out;
        auto reference = readFile(rgba);
        ASSERT_EQ(reference.size(), static_cast<std::size_t>(side) * side * 4);
        // Samples rounded from 16 bits may differ by one; the colour of a pixel that is all but
        // transparent does not count.
        int differing = 0;
        for (std::size_t p = 0; p < picture->pixels.size(); ++p) {
            const unsigned char* r = reference.data() + p * 4;
            const std::uint32_t got = picture->pixels[p];
            const int alpha = static_cast<int>(got >> 24);
            bool same = std::abs(alpha - r[3]) <= 1;
            for (int c = 0; c < 3 && same && r[3] > 1; ++c)
                same = std::abs(static_cast<int>(got >> (16 - 8 * c) & 0xFF) - r[c]) <= 1;
            differing += !same;
        }
        EXPECT_EQ(differing, 0);
        // Cut short, the same image is refused.
        EXPECT_FALSE(decodeIconImage(images[i].data(), images[i].size() / 2));
    }
}

// A 2 x 2 DIB icon of the given depth: palette (if any), colour rows bottom-up, then the mask.
std::vector<unsigned char> dib(int bitCount, std::vector<unsigned char> palette,
                               std::vector<unsigned char> rows, std::vector<unsigned char> mask) {
    std::vector<unsigned char> data(40, 0);
    data[0] = 40;
    data[4] = 2;   // width
    data[8] = 4;   // height: colour rows and mask rows
    data[12] = 1;  // planes
    data[14] = static_cast<unsigned char>(bitCount);
    data[32] = static_cast<unsigned char>(palette.size() / 4);  // colours used
    data.insert(data.end(), palette.begin(), palette.end());
    data.insert(data.end(), rows.begin(), rows.end());
    data.insert(data.end(), mask.begin(), mask.end());
    return data;
}

TEST(IconPictures, PaletteAndTrueColourBitmapsTakeTransparencyFromTheMask) {
    // Colours: 0 black, 1 red, 2 green, 3 blue (B, G, R, 0 in the palette).
    const std::vector<unsigned char> palette = {0, 0, 0, 0, 0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 0};
    // Bottom row first; the mask's top row has its left pixel transparent (bit 7 of the first byte).
    const std::vector<unsigned char> mask = {0, 0, 0, 0, 0x80, 0, 0, 0};
    struct Case {
        const char* name;
        std::vector<unsigned char> data;
    };
    // Every case draws: top row red, green; bottom row blue, black.
    const Case cases[] = {
        {"1-bit", dib(1, {0, 0, 0, 0, 0, 0, 255, 0}, {0x00, 0, 0, 0, 0x40, 0, 0, 0}, mask)},
        {"4-bit", dib(4, palette, {0x30, 0, 0, 0, 0x12, 0, 0, 0}, mask)},
        {"8-bit", dib(8, palette, {3, 0, 0, 0, 1, 2, 0, 0}, mask)},
        {"24-bit", dib(24, {}, {255, 0, 0, 0, 0, 0, 0, 0, 0, 0, 255, 0, 255, 0, 0, 0}, mask)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto picture = decodeIconImage(c.data.data(), c.data.size());
        ASSERT_TRUE(picture);
        ASSERT_EQ(picture->width, 2);
        ASSERT_EQ(picture->height, 2);
        EXPECT_EQ(picture->pixels[0], 0u);  // masked
        if (std::string(c.name) == "1-bit") {
            EXPECT_EQ(picture->pixels[1], 0xFFFF0000u);  // the palette's second colour, red
            EXPECT_EQ(picture->pixels[2], 0xFF000000u);
            continue;
        }
        EXPECT_EQ(picture->pixels[1], 0xFF00FF00u);
        EXPECT_EQ(picture->pixels[2], 0xFF0000FFu);
        EXPECT_EQ(picture->pixels[3], 0xFF000000u);
    }
}

TEST(IconPictures, DamagedImagesAreRefused) {
    const std::vector<unsigned char> palette(16, 0);
    auto good = dib(8, palette, {0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0});
    ASSERT_TRUE(decodeIconImage(good.data(), good.size()));
    auto truncated = good;
    truncated.resize(40 + 16 + 4);  // the colour rows cut short
    auto huge = good;
    huge[5] = 0x10;  // 4098 pixels wide
    auto negative = good;
    negative[11] = 0x80;  // a top-down height
    auto depth = good;
    depth[14] = 16;
    auto compressed = good;
    compressed[16] = 1;
    auto palette300 = good;
    palette300.at(32) = 0x2C, palette300.at(33) = 1;
    auto header = good;
    header[0] = 0xFF, header[1] = 0xFF;  // a header longer than the data
    const unsigned char png[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n',
                                 0,    0,   0,   13,  'I',  'H',  'D',  'R'};
    for (auto* data : {&truncated, &huge, &negative, &depth, &compressed, &palette300, &header})
        EXPECT_FALSE(decodeIconImage(data->data(), data->size()));
    EXPECT_FALSE(decodeIconImage(png, sizeof png));
    EXPECT_FALSE(decodeIconImage(good.data(), 12));
    EXPECT_FALSE(decodeIconImage(nullptr, 0));
}

}  // namespace
