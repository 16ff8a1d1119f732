// Mutated pictures: the decoder fixtures, damaged at random (fixed seed, fixed number of rounds)
// and loaded. Every load must end, and must give back every block it took: a libpng or libjpeg
// error jumps back over the decoder, and a jump over a C++ object with something to free would
// show here as memory still held. A program of its own, because it meters every allocation.
#include <uia/picture.h>

#include "byte_mutation.h"
#include "picture_test_support.h"

#include <gtest/gtest.h>

#include <hvtest/allocation_meter.h>

#include <random>

namespace {

std::uint32_t crc32(const std::uint8_t* data, std::size_t size) {
    std::uint32_t crc = 0xFFFFFFFF;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

// Recomputes the CRC of every whole chunk, so that damage gets past libpng's checks into the
// decoding itself.
void fixPngChecksums(std::vector<std::uint8_t>& file) {
    std::size_t at = 8;
    while (at + 12 <= file.size()) {
        const std::size_t length = std::size_t{file[at]} << 24 | std::size_t{file[at + 1]} << 16 |
                                   std::size_t{file[at + 2]} << 8 | file[at + 3];
        if (length > file.size() - at - 12) return;
        const std::uint32_t crc = crc32(file.data() + at + 4, length + 4);
        for (int i = 0; i < 4; ++i)
            file[at + 8 + length + i] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
        at += length + 12;
    }
}

TEST(PictureMutation, DamagedPicturesLoadOrFailAndKeepNothing) {
    const auto& fixtures = HV::UIA::test::PictureFixtures::instance();
    ASSERT_TRUE(fixtures.ready()) << fixtures.log();
    const std::vector<std::string> names = {
        "png_rgba8.png",         "png_interlaced.png",   "png_palette_trns.png", "png_grey16.png",
        "jpeg_baseline.jpg",     "jpeg_progressive.jpg", "jpeg_grey.jpg",        "jpeg_rgb_profile.jpg",
        "tga_t10_32_bottom.tga", "tga_t2_16_top.tga",    "tga_t10_24_top.tga"};
    std::vector<std::vector<std::uint8_t>> files;
    for (const auto& name : names) files.push_back(HV::UIA::test::readBytes(fixtures.path(name)));
    std::mt19937 random(5141);
    int loaded = 0;
    for (int round = 0; round < 3000; ++round) {
        const std::size_t pick = static_cast<std::size_t>(round) % files.size();
        std::vector<std::uint8_t> file = files[pick];
        HV::UIA::test::mutateBytes(file, random);
        if (names[pick].ends_with(".png") && round % 2 == 0) fixPngChecksums(file);
        const std::size_t before = hv::test::allocation_meter::liveBytes;
        {
            HV::UIA::Picture picture;
            loaded += HV::UIA::test::loadBytes(picture, file) ? 1 : 0;
        }
        ASSERT_EQ(hv::test::allocation_meter::liveBytes.load(), before)
            << "round " << round << " (" << names[pick] << ") kept memory";
    }
    // Most damage is refused; some (TGA, damaged pixels of a sound header) still loads.
    EXPECT_GT(loaded, 0);
}

}  // namespace
