// Decoding PNG, JPEG and TGA pictures, compared with outside decoders (PIL, djpeg, jpgicc) on
// files made at test time, and the rules the outside decoders do not share.
#include <uia/picture.h>

#include "picture_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

using HV::UIA::Picture;

namespace {

class PictureDecoding : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fixtures().ready())
            GTEST_FAIL() << "the decoder fixtures need python3-pil, libjpeg-turbo-progs and liblcms2-utils\n"
                         << fixtures().log();
    }
    static const HV::UIA::test::PictureFixtures& fixtures() {
        return HV::UIA::test::PictureFixtures::instance();
    }

    // Loads NAME.EXT and compares it with NAME.bgra, each channel within `tolerance`.
    void expectLikeReference(const std::string& name, const std::string& extension, bool transparent,
                             int tolerance = 0) {
        SCOPED_TRACE(name);
        Picture picture;
        ASSERT_TRUE(HV::UIA::test::loadBytes(
            picture, HV::UIA::test::readBytes(fixtures().path(name + "." + extension))));
        const HV::UIA::test::ExpectedPicture expected =
            HV::UIA::test::readExpected(fixtures().path(name + ".bgra"));
        ASSERT_EQ(picture.width, static_cast<int>(expected.width));
        ASSERT_EQ(picture.height, static_cast<int>(expected.height));
        EXPECT_EQ(picture.transparent(), transparent);
        EXPECT_EQ(picture.origin, (HV::GP::Point{0, 0}));
        EXPECT_FALSE(picture.clipping);
        int worst = 0;
        for (std::size_t i = 0; i < expected.pixels.size(); ++i) {
            for (int shift = 0; shift < 32; shift += 8) {
                const int got = (picture.pixels[i] >> shift) & 0xFF;
                const int want = (expected.pixels[i] >> shift) & 0xFF;
                worst = std::max(worst, std::abs(got - want));
            }
            if (tolerance == 0) {
                ASSERT_EQ(picture.pixels[i], expected.pixels[i]) << "pixel " << i;
            }
        }
        EXPECT_LE(worst, tolerance);
    }
};

TEST_F(PictureDecoding, PngLikePil) {
    struct Case {
        const char* name;
        bool transparent;
    };
    for (const Case& c :
         {Case{"png_rgb8", false}, Case{"png_rgba8", true}, Case{"png_grey8", false},
          Case{"png_grey_alpha", true}, Case{"png_interlaced", true}, Case{"png_palette", false},
          Case{"png_palette_trns", true}, Case{"png_palette_4bit", false}, Case{"png_grey16", false},
          Case{"png_rgba16", true},
          // A colour key makes pixels transparent, but an RGB file is never looked at.
          Case{"png_rgb_trns", false}})
        expectLikeReference(c.name, "png", c.transparent);
}

// djpeg for the YCbCr, grey and RGB files; PIL for the channels of the CMYK one.
TEST_F(PictureDecoding, JpegLikeDjpeg) {
    for (const char* name : {"jpeg_baseline", "jpeg_progressive", "jpeg_grey", "jpeg_rgb_plain", "jpeg_cmyk"})
        expectLikeReference(name, "jpg", false);
}

// The embedded profile is honoured: the result is jpgicc's conversion to sRGB (which comes back
// through one more JPEG round, hence the tolerance), far from the unconverted pixels.
TEST_F(PictureDecoding, JpegProfileLikeJpgicc) {
    expectLikeReference("jpeg_rgb_profile", "jpg", false, 6);
    Picture converted, plain;
    ASSERT_TRUE(HV::UIA::test::loadBytes(converted,
                                         HV::UIA::test::readBytes(fixtures().path("jpeg_rgb_profile.jpg"))));
    ASSERT_TRUE(
        HV::UIA::test::loadBytes(plain, HV::UIA::test::readBytes(fixtures().path("jpeg_rgb_plain.jpg"))));
    int worst = 0;
    for (int i = 0; i < converted.width * converted.height; ++i)
        for (int shift = 0; shift < 24; shift += 8)
            worst = std::max(worst, std::abs(int((converted.pixels[i] >> shift) & 0xFF) -
                                             int((plain.pixels[i] >> shift) & 0xFF)));
    EXPECT_GT(worst, 40);
}

// A profile of another colour space than the file's is refused; an incomplete set of profile
// markers is no profile, and the file is converted as one without.
TEST_F(PictureDecoding, JpegProfileFaults) {
    Picture picture;
    EXPECT_FALSE(HV::UIA::test::loadBytes(
        picture, HV::UIA::test::readBytes(fixtures().path("jpeg_cmyk_rgb_profile.jpg"))));
    std::vector<std::uint8_t> bytes = HV::UIA::test::readBytes(fixtures().path("jpeg_rgb_profile.jpg"));
    const std::string tag("ICC_PROFILE");
    const auto at = std::search(bytes.begin(), bytes.end(), tag.begin(), tag.end());
    ASSERT_NE(at, bytes.end());
    at[13] = 2;  // marker 1 of 2, and no marker 2
    ASSERT_TRUE(HV::UIA::test::loadBytes(picture, bytes));
    Picture plain;
    ASSERT_TRUE(
        HV::UIA::test::loadBytes(plain, HV::UIA::test::readBytes(fixtures().path("jpeg_rgb_plain.jpg"))));
    EXPECT_EQ(HV::UIA::test::pixelsOf(picture), HV::UIA::test::pixelsOf(plain));
}

TEST_F(PictureDecoding, TgaEveryTypeDepthAndRowOrder) {
    for (const char* type : {"t2", "t10"}) {
        for (const char* depth : {"16", "24", "32"}) {
            for (const char* order : {"bottom", "top"}) {
                const std::string name = std::string("tga_") + type + "_" + depth + "_" + order;
                // The 16-bit pictures hold a pixel 0; the 32-bit ones have alpha.
                expectLikeReference(name, "tga", std::string(depth) != "24");
            }
        }
    }
}

std::vector<std::uint8_t> tgaHeader(std::uint8_t type, std::uint16_t width, std::uint16_t height,
                                    std::uint8_t depth, std::uint8_t descriptor = 0x20) {
    return {0,
            0,
            type,
            0,
            0,
            0,
            0,
            0,
            0,
            0,
            0,
            0,
            std::uint8_t(width),
            std::uint8_t(width >> 8),
            std::uint8_t(height),
            std::uint8_t(height >> 8),
            depth,
            descriptor};
}

TEST(TgaDecoding, SixteenBitRuleAndRunPackets) {
    std::vector<std::uint8_t> file = tgaHeader(2, 3, 1, 16);
    file.insert(file.end(), {0xFF, 0x7F, 0x00, 0x00, 0x00, 0x80});
    Picture picture;
    ASSERT_TRUE(HV::UIA::test::loadBytes(picture, file));
    EXPECT_EQ(HV::UIA::test::pixelsOf(picture),
              (std::vector<std::uint32_t>{0xFFF8F8F8, 0x00000000, 0xFF000000}));
    EXPECT_TRUE(picture.transparent());

    file = tgaHeader(10, 5, 1, 32);
    file.insert(file.end(), {0x83, 1, 2, 3, 4, 0x00, 9, 8, 7, 6});
    ASSERT_TRUE(HV::UIA::test::loadBytes(picture, file));
    EXPECT_EQ(HV::UIA::test::pixelsOf(picture),
              (std::vector<std::uint32_t>{0x04030201, 0x04030201, 0x04030201, 0x04030201, 0x06070809}));
}

TEST(TgaDecoding, UnsupportedTypesAndDepthsFail) {
    Picture picture;
    for (const auto& file : {tgaHeader(1, 2, 2, 24), tgaHeader(3, 2, 2, 8), tgaHeader(2, 2, 2, 8),
                             tgaHeader(10, 2, 2, 15), std::vector<std::uint8_t>{0, 0, 2, 0}})
        EXPECT_FALSE(HV::UIA::test::loadBytes(picture, file));
}

// Damaged files never reach outside the picture or the file, and what a file does not hold is 0.
TEST(TgaDecoding, DamagedFilesStayInBounds) {
    Picture picture;
    // A run that reaches past the last pixel is cut at it.
    std::vector<std::uint8_t> file = tgaHeader(10, 2, 2, 32);
    file.insert(file.end(), {0xFF, 1, 2, 3, 4, 0x7F, 5, 5, 5, 5});
    ASSERT_TRUE(HV::UIA::test::loadBytes(picture, file));
    EXPECT_EQ(HV::UIA::test::pixelsOf(picture), (std::vector<std::uint32_t>(4, 0x04030201)));

    // A file that ends early: the pixels it does not hold are 0 (and so transparent), for every
    // depth, also where the stored pixels are expanded in place.
    for (std::uint8_t depth : {16, 24, 32}) {
        for (std::uint8_t type : {2, 10}) {
            SCOPED_TRACE(std::to_string(depth) + " bits, type " + std::to_string(type));
            picture.resize(4, 4, true);
            picture.fill(0xDEADBEEF);
            file = tgaHeader(type, 4, 4, depth);
            if (type == 10) file.push_back(0x7F);
            for (int i = 0; i < depth / 8 * 3 + 1; ++i) file.push_back(0x11);
            ASSERT_TRUE(HV::UIA::test::loadBytes(picture, file));
            for (int i = 3; i < 16; ++i) ASSERT_EQ(picture.pixels[i], 0u) << i;
            EXPECT_NE(picture.pixels[0], 0u);
            EXPECT_TRUE(picture.transparent());
        }
    }

    // The image ID and the colour map are skipped, not taken for pixels, and may end the file.
    file = tgaHeader(2, 1, 1, 24);
    file[0] = 3;
    file[5] = 2;   // colour-map length 2
    file[7] = 24;  // of 3-byte entries
    file.insert(file.end(), {'i', 'd', '!', 1, 1, 1, 2, 2, 2, 0x30, 0x20, 0x10});
    ASSERT_TRUE(HV::UIA::test::loadBytes(picture, file));
    EXPECT_EQ(picture.pixels[0], 0xFF102030u);
    file = tgaHeader(2, 1, 1, 24);
    file[0] = 200;
    ASSERT_TRUE(HV::UIA::test::loadBytes(picture, file));
    EXPECT_EQ(picture.pixels[0], 0u);
    // A forged size above the cap is refused.
    EXPECT_FALSE(HV::UIA::test::loadBytes(picture, tgaHeader(2, 65535, 65535, 32)));
}

// A stream that gives at most one byte per read is still read whole: short reads are continued,
// never left to libpng as a full buffer. A file cut anywhere fails instead of decoding stale bytes.
class TrickleStorage : public HV::GP::MemoryStorage {
public:
    using MemoryStorage::MemoryStorage;
    std::uint32_t read(void* buffer, std::uint32_t length) override {
        return MemoryStorage::read(buffer, length == 0 ? 0 : 1);
    }
};

TEST_F(PictureDecoding, ShortReadsAreContinuedOrFail) {
    for (const char* name : {"png_rgba8.png", "jpeg_progressive.jpg"}) {
        SCOPED_TRACE(name);
        const std::vector<std::uint8_t> bytes = HV::UIA::test::readBytes(fixtures().path(name));
        Picture whole, trickled;
        ASSERT_TRUE(HV::UIA::test::loadBytes(whole, bytes));
        TrickleStorage storage(bytes.data(), bytes.size());
        HV::GP::Stream stream(&storage);
        ASSERT_TRUE(trickled.load(stream, true));
        EXPECT_EQ(HV::UIA::test::pixelsOf(trickled), HV::UIA::test::pixelsOf(whole));
    }
    const std::vector<std::uint8_t> png = HV::UIA::test::readBytes(fixtures().path("png_rgb8.png"));
    for (std::size_t cut : {std::size_t{20}, png.size() / 2, png.size() - 13, png.size() - 2}) {
        // Not a JPEG nor a TGA either: its third byte is no TGA image type.
        const std::vector<std::uint8_t> head(png.begin(), png.begin() + static_cast<std::ptrdiff_t>(cut));
        Picture picture;
        HV::GP::MemoryStorage storage(head.data(), head.size());
        HV::GP::Stream stream(&storage);
        EXPECT_FALSE(picture.load(stream, true)) << "cut at " << cut;
    }
}

// Every decoder starts where the stream stood: a TGA behind other bytes is found there.
TEST(PictureLoading, DecodersStartAtTheStreamPosition) {
    std::vector<std::uint8_t> file = {0xAB, 0xCD};
    const std::vector<std::uint8_t> tga = tgaHeader(2, 1, 1, 24);
    file.insert(file.end(), tga.begin(), tga.end());
    file.insert(file.end(), {0x30, 0x20, 0x10});
    HV::GP::MemoryStorage storage(file.data(), file.size());
    HV::GP::Stream stream(&storage);
    storage.seek(2, HV::GP::IStorage::kFromBegin);
    Picture picture;
    ASSERT_TRUE(picture.load(stream, true));
    EXPECT_EQ(picture.pixels[0], 0xFF102030u);
    EXPECT_FALSE(picture.transparent());
}

}  // namespace
