// Fonts: metrics against an independent FreeType reading (Python's bindings), measuring and
// fitting, the shared faces, the "?" fallback, and a few pixels of drawn text.
#include <uia/font.h>
#include <uia/font_library.h>
#include <uia/picture.h>
#include <uia/startup.h>

#include "glyph_drawing.h"
#include "picture_test_support.h"
#include "uia_test_support.h"

#include <hvtest/python_reference.h>

#include <gtest/gtest.h>

#include <cmath>

using HV::UIA::Font;
using HV::UIA::FontDescription;
using HV::UIA::FontLibrary;
using HV::UIA::Picture;

namespace {

const std::string kFontPath = "/usr/share/fonts/truetype/open-sans/OpenSans-Regular.ttf";

std::string referenceScript() {
    return "/usr/bin/python3 '" HV_UIA_TEST_DIR "/fixtures/font_reference.py' ";
}

// A font file held in memory, opened as a stream the way the skin folder's files are.
class FontFileStream {
public:
    explicit FontFileStream(const std::string& path)
        : bytes_(HV::UIA::test::readBytes(path)),
          storage_(bytes_.data(), bytes_.size()),
          stream_(&storage_) {}
    HV::GP::Stream& stream() { return stream_; }
    bool empty() const { return bytes_.empty(); }

private:
    std::vector<std::uint8_t> bytes_;
    HV::GP::MemoryStorage storage_;
    HV::GP::Stream stream_;
};

class FontTest : public ::testing::Test {
protected:
    void TearDown() override { library.shutdown(); }

    // A font of the given file and size from this test's own library.
    bool load(Font& font, const std::string& path, int pixelSize, const std::u16string& name = u"font") {
        FontFileStream file(path);
        FontDescription description;
        description.name = name;
        description.pixelSize = pixelSize;
        description.library = &library;
        return font.loadFromStream(file.stream(), description);
    }

    FontLibrary library;
};

// A damaged copy of a face, made by the reference script (its "break" or "damage" command).
void makeDamagedFont(const std::string& command) {
    std::string log;
    ASSERT_EQ(hv::test::runShellCommand(referenceScript() + command, &log), 0) << log;
}

// Numbers of a JSON object's array field, as printed by font_reference.py.
std::vector<int> numbers(const std::string& json, const std::string& field) {
    std::vector<int> out;
    std::size_t at = json.find("\"" + field + "\": ");
    if (at == std::string::npos) return out;
    at += field.size() + 4;
    if (json[at] != '[') return {std::stoi(json.substr(at))};
    for (++at; json[at] != ']';) {
        std::size_t used = 0;
        out.push_back(std::stoi(json.substr(at), &used));
        at += used;
        while (json[at] == ',' || json[at] == ' ') ++at;
    }
    return out;
}

TEST_F(FontTest, MetricsMatchAnIndependentFreeTypeReading) {
    const std::string text = "Hello, World? 0123 gjq_|";
    for (int size : {9, 13, 20, 31}) {
        SCOPED_TRACE(size);
        std::string json;
        ASSERT_EQ(hv::test::runShellCommand(referenceScript() + "metrics '" + kFontPath + "' " +
                                                std::to_string(size) + " '" + text + "'",
                                            &json),
                  0)
            << "the reference needs python3-freetype and fonts-open-sans (tools/packages.txt)\n"
            << json;
        Font font;
        ASSERT_TRUE(load(font, kFontPath, size));
        EXPECT_EQ(font.getHeight(), numbers(json, "lineHeight").at(0));
        EXPECT_EQ(font.face()->ascent(), numbers(json, "ascent").at(0));
        const std::vector<int> advances = numbers(json, "advances");
        ASSERT_EQ(advances.size(), text.size());
        const std::u16string wide(text.begin(), text.end());
        int total = 0;
        for (std::size_t i = 0; i < text.size(); ++i) {
            const int rounded = static_cast<int>(std::nearbyint(advances[i] / 64.0));
            EXPECT_EQ(font.measureWidth(wide.c_str() + i, 1), rounded) << "character " << text[i];
            total += rounded;
        }
        EXPECT_EQ(font.measureWidth(wide.c_str(), -1), total);
    }
}

// Advances in whole pixels: halves round to even, so a fixed 4.5-pixel advance gives 4 and three of
// them 12. The rule is the font's: measured here through countFitting and measureWidth alike.
TEST_F(FontTest, MeasuringAndFitting) {
    Font font;
    ASSERT_TRUE(load(font, kFontPath, 20));
    const int i = font.measureWidth(u"i", -1);
    ASSERT_GT(i, 0);
    EXPECT_EQ(font.measureWidth(u"iii", -1), 3 * i);
    EXPECT_EQ(font.measureWidth(u"ii\ni", -1), 2 * i);
    EXPECT_EQ(font.measureWidth(u"ii\ni", 1), i);
    EXPECT_EQ(font.measureWidth(u"ii\0i", -1), 2 * i);
    EXPECT_EQ(font.countFitting(u"iii", 0, true), 0);
    EXPECT_EQ(font.countFitting(u"iii", 2 * i + i / 2, true), 2);
    EXPECT_EQ(font.countFitting(u"iii", 3 * i, true), 3);
    EXPECT_EQ(font.countFitting(u"ii\niii", 100, true), 2);

    Font empty;  // no face: height 10, everything 0 wide, nothing drawn
    EXPECT_EQ(empty.getHeight(), 10);
    EXPECT_EQ(empty.measureWidth(u"abc", -1), 0);
    Picture picture;
    HV::UIA::test::makePicture(picture, 10, 10, 0);
    empty.drawText(picture, HV::GP::Rect{0, 0, 10, 10}, u"abc", 3, 0xFFFFFFFF, 0, 0);
    EXPECT_EQ(HV::UIA::test::pixelsOf(picture), std::vector<std::uint32_t>(100, 0));
}

// Advances of exactly half a pixel tell rounding halves to even from rounding them away from
// zero: 6.5 and 10.5 pixels measure 6 and 10, 9.5 measures 10 either way.
TEST_F(FontTest, HalfPixelAdvancesRoundToEven) {
    const struct Case {
        int size;
        char character;
        int advance;  // 1/64 pixel, as FreeType gives it
        int pixels;
    } cases[] = {{25, ' ', 416, 6}, {31, 'f', 672, 10}, {15, 'A', 608, 10}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(1, c.character) + " at " + std::to_string(c.size));
        std::string json;
        ASSERT_EQ(hv::test::runShellCommand(referenceScript() + "metrics '" + kFontPath + "' " +
                                                std::to_string(c.size) + " '" + c.character + "'",
                                            &json),
                  0)
            << json;
        ASSERT_EQ(numbers(json, "advances"), std::vector<int>{c.advance})
            << "the face is not the one expected";
        Font font;
        ASSERT_TRUE(load(font, kFontPath, c.size));
        const char16_t text[] = {static_cast<char16_t>(c.character), 0};
        EXPECT_EQ(font.measureWidth(text, -1), c.pixels);
    }
}

TEST_F(FontTest, FacesAreSharedPerSizeAndFilesStayCached) {
    Font a, b, c;
    ASSERT_TRUE(load(a, kFontPath, 14, u"shared"));
    ASSERT_TRUE(load(b, "/nonexistent", 14, u"shared"));  // the name finds the cached file
    ASSERT_TRUE(load(c, "/nonexistent", 15, u"shared"));
    EXPECT_EQ(a.face(), b.face());
    EXPECT_NE(a.face(), c.face());
    EXPECT_EQ(a.face()->references, 2);
    EXPECT_FALSE(load(a, kFontPath, 14, u"shared"));  // a font loads once
    a.release();
    EXPECT_EQ(b.face()->references, 1);
    b.release();
    Font d;
    ASSERT_TRUE(load(d, "/nonexistent", 14, u"shared"));
    EXPECT_EQ(d.face()->references, 1);
    EXPECT_FALSE(load(d, kFontPath, -1, u"other"));
}

TEST_F(FontTest, AFontOutlivingItsLibrarysShutdownHasNoFace) {
    Font kept;
    ASSERT_TRUE(load(kept, kFontPath, 14));
    library.shutdown();
    EXPECT_FALSE(kept.isLoaded());
    EXPECT_EQ(kept.face(), nullptr);
    EXPECT_EQ(kept.getHeight(), 10);
    Picture picture;
    HV::UIA::test::makePicture(picture, 10, 10, 0);
    kept.drawText(picture, HV::GP::Rect{0, 0, 10, 10}, u"abc", 3, 0xFFFFFFFF, 0, 0);
    EXPECT_EQ(HV::UIA::test::pixelsOf(picture), std::vector<std::uint32_t>(100, 0));
    // Loading again takes a face of the restarted library.
    ASSERT_TRUE(load(kept, kFontPath, 14));
    EXPECT_GT(kept.measureWidth(u"abc", -1), 0);
}

// A stream whose size cannot be told (its storage answers -1) is refused, not read into a
// 4 GB block; so are empty and short streams.
class UntellableStorage : public HV::GP::MemoryStorage {
public:
    using MemoryStorage::MemoryStorage;
    std::int64_t tell() override { return -1; }
};

class ShortStorage : public HV::GP::MemoryStorage {
public:
    using MemoryStorage::MemoryStorage;
    std::uint32_t read(void* buffer, std::uint32_t length) override {
        return MemoryStorage::read(buffer, length / 2);
    }
};

TEST_F(FontTest, UnreadableFontFilesAreRefused) {
    const std::vector<std::uint8_t> bytes = HV::UIA::test::readBytes(kFontPath);
    HV::UIA::FontFile file;
    UntellableStorage untellable(bytes.data(), bytes.size());
    HV::GP::Stream stream(&untellable);
    EXPECT_FALSE(FontLibrary::readFontFile(stream, file));
    EXPECT_EQ(file.bytes, nullptr);
    ShortStorage shortStorage(bytes.data(), bytes.size());
    stream.setStorage(&shortStorage);
    EXPECT_FALSE(FontLibrary::readFontFile(stream, file));
    HV::GP::MemoryStorage empty(bytes.data(), 0);
    stream.setStorage(&empty);
    EXPECT_FALSE(FontLibrary::readFontFile(stream, file));
    HV::GP::Stream none;
    EXPECT_FALSE(FontLibrary::readFontFile(none, file));
    // Not a font at all.
    HV::GP::MemoryStorage garbage(bytes.data() + 1000, 5000);
    FontDescription description{u"garbage", 0, 12, 0, &library};
    Font font;
    HV::GP::Stream garbageStream(&garbage);
    EXPECT_FALSE(font.loadFromStream(garbageStream, description));
}

TEST_F(FontTest, CharactersThatFailAreDrawnAsQuestionMarks) {
    hv::test::TempDir dir("hvuia-font");
    const std::string broken = dir.file("broken.ttf");
    ASSERT_NO_FATAL_FAILURE(makeDamagedFont("break '" + kFontPath + "' A '" + broken + "'"));
    Font font;
    ASSERT_TRUE(load(font, broken, 20, u"broken"));
    const int question = font.measureWidth(u"?", -1);
    EXPECT_EQ(font.measureWidth(u"A", -1), question);
    EXPECT_NE(font.measureWidth(u"B", -1), 0);
    // The glyph drawn for "A" is the one for "?".
    Picture a, q;
    HV::UIA::test::makePicture(a, 30, 30, 0xFF000000);
    HV::UIA::test::makePicture(q, 30, 30, 0xFF000000);
    font.drawText(a, HV::GP::Rect{0, 0, 30, 30}, u"A", 1, 0xFFFFFFFF, 0, 0);
    font.drawText(q, HV::GP::Rect{0, 0, 30, 30}, u"?", 1, 0xFFFFFFFF, 0, 0);
    EXPECT_EQ(HV::UIA::test::pixelsOf(a), HV::UIA::test::pixelsOf(q));
}

// A damaged face whose tables still load (its em shrunk to 16 units, so every outline runs a
// hundred times past it) would render each glyph to megabytes and make a line thousands of
// pixels high: its glyphs are refused before rendering, and its metrics are held to the bound.
TEST_F(FontTest, ADamagedFaceIsHeldToWhatAGlyphMayCost) {
    hv::test::TempDir dir("hvuia-font");
    const std::string damaged = dir.file("damaged.ttf");
    ASSERT_NO_FATAL_FAILURE(makeDamagedFont("damage '" + kFontPath + "' '" + damaged + "'"));
    const int size = 20;
    Font font;
    ASSERT_TRUE(load(font, damaged, size, u"damaged"));
    const int bound = HV::UIA::FontFace::kMaxGlyphEms * size;
    EXPECT_LE(font.getHeight(), bound);
    EXPECT_LE(font.face()->ascent(), bound);
    EXPECT_EQ(font.measureWidth(u"Velmo 10?", -1), 0) << "every glyph and the \"?\" are past the bound";
    Picture picture;
    HV::UIA::test::makePicture(picture, 40, 40, 0xFF000000);
    font.drawText(picture, HV::GP::Rect{0, 0, 40, 40}, u"AW", 2, 0xFFFFFFFF, 0, 0);
    EXPECT_EQ(HV::UIA::test::pixelsOf(picture), std::vector<std::uint32_t>(1600, 0xFF000000));
    EXPECT_LT(font.face()->cachedBytes(), 4096);

    // The same face whole measures as before; faces past the largest size are not opened.
    Font whole, huge;
    ASSERT_TRUE(load(whole, kFontPath, size));
    EXPECT_GT(whole.measureWidth(u"Velmo 10?", -1), 0);
    EXPECT_LE(whole.getHeight(), bound);
    EXPECT_TRUE(load(huge, kFontPath, HV::UIA::FontFace::kMaxPixelSize, u"largest"));
    EXPECT_FALSE(load(huge, kFontPath, HV::UIA::FontFace::kMaxPixelSize + 1, u"past"));
    Font past;
    EXPECT_FALSE(load(past, kFontPath, 2000000000, u"past"));
}

// Glyphs at the largest size are big; a face keeps no more of them than its cache bound, and a
// glyph dropped from the cache is rendered again alike.
TEST_F(FontTest, TheGlyphCacheIsBounded) {
    Font font;
    ASSERT_TRUE(load(font, kFontPath, HV::UIA::FontFace::kMaxPixelSize));
    std::u16string printable;
    for (char16_t c = u'!'; c <= u'~'; ++c) printable.push_back(c);
    const int first = font.measureWidth(printable.c_str(), -1);
    EXPECT_LE(font.face()->cachedBytes(), HV::UIA::FontFace::kMaxCachedBytes);
    EXPECT_GT(font.face()->cachedBytes(), HV::UIA::FontFace::kMaxCachedBytes / 4);
    EXPECT_EQ(font.measureWidth(printable.c_str(), -1), first);
    EXPECT_LE(font.face()->cachedBytes(), HV::UIA::FontFace::kMaxCachedBytes);
}

TEST_F(FontTest, FontsFromTheModulesResources) {
    HV::UIA::test::TestModule module;
    HV::UIA::setStartupInfo(GetModuleHandleW(nullptr), nullptr, nullptr, 0);
    FontDescription description{u"", 1, 16, 0, &library};
    Font a, b, none;
    ASSERT_TRUE(a.loadFromResource(description));
    ASSERT_TRUE(b.loadFromResource(description));
    EXPECT_EQ(a.face(), b.face());
    description.resourceId = 0;
    EXPECT_FALSE(none.loadFromResource(description));
    description.resourceId = 99;
    EXPECT_FALSE(none.loadFromResource(description));
}

// The bounding box of the pixels that differ from the background, or an empty rectangle.
HV::GP::Rect inkBox(const Picture& picture, std::uint32_t background) {
    HV::GP::Rect box{picture.width, picture.height, 0, 0};
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x)
            if (picture.pixels[y * picture.width + x] != background)
                box = {std::min(box.x0, x), std::min(box.y0, y), std::max(box.x1, x + 1),
                       std::max(box.y1, y + 1)};
    return box;
}

TEST_F(FontTest, DrawnTextIsPlacedByItsFlags) {
    Font font;
    ASSERT_TRUE(load(font, kFontPath, 20));
    const int lineHeight = font.getHeight();
    const int ascent = font.face()->ascent();
    const int width = font.measureWidth(u"IIII", -1);
    const HV::GP::Rect box{10, 10, 110, 110};
    struct Case {
        int flags;
        int left;      // where the pen starts
        int baseline;  // the first line's
    };
    const int total = 2 * lineHeight + 3;
    for (const Case& c : {Case{Font::kAlignLeft | Font::kAlignTop, 10, 10 + ascent},
                          Case{Font::kAlignRight | Font::kAlignBottom, 110 - width, 110 - total + ascent},
                          Case{0, 10 + (100 - width + 1) / 2, 10 + ascent + (100 - total) / 2}}) {
        SCOPED_TRACE(c.flags);
        Picture picture;
        HV::UIA::test::makePicture(picture, 120, 120, 0xFF000000);
        font.drawText(picture, box, u"IIII\nIIII", 9, 0xFFFFFFFF, c.flags, 3);
        const HV::GP::Rect ink = inkBox(picture, 0xFF000000);
        // "I" stands on the baseline and rises nearly to the ascent; two lines lineHeight + 3 apart.
        EXPECT_NEAR(ink.x0, c.left, 3);
        EXPECT_NEAR(ink.x1, c.left + width, 3);
        EXPECT_EQ(ink.y1, c.baseline + lineHeight + 3);
        EXPECT_GT(ink.y0, c.baseline - ascent - 1);
        EXPECT_LT(ink.y0, c.baseline - lineHeight / 3);
        // The stem of the first "I" is nearly white in its middle (full coverage gives 254).
        const int stemRow = c.baseline - 3;
        std::uint32_t brightest = 0;
        for (int x = ink.x0; x < ink.x0 + 4; ++x)
            brightest = std::max(brightest, picture.pixels[stemRow * 120 + x] & 0xFF);
        EXPECT_GE(brightest, 0xC0u);
        EXPECT_LE(brightest, 0xFEu);
        EXPECT_FALSE(picture.clipping);
    }

    // Clipped to the box: a right-aligned line wider than the box starts at its left; a line whose
    // baseline is below the box is not drawn.
    Picture picture;
    HV::UIA::test::makePicture(picture, 120, 120, 0xFF000000);
    font.drawText(picture, HV::GP::Rect{20, 20, 40, 20 + lineHeight}, u"WWWWWW\nII", 9, 0xFFFFFFFF,
                  Font::kAlignRight | Font::kAlignTop, 0);
    const HV::GP::Rect ink = inkBox(picture, 0xFF000000);
    EXPECT_GE(ink.x0, 20);
    EXPECT_LE(ink.x0, 22);
    EXPECT_EQ(ink.x1, 40);
    EXPECT_LE(ink.y1, 20 + lineHeight);
}

// A glyph whose rows run bottom up (negative pitch) is drawn the right way up, and with coverage
// g each channel moves g/256 of the way to the colour while alpha gains g.
TEST(GlyphDrawing, PitchSignAndCoverageRule) {
    HV::UIA::Glyph down;
    down.width = 2;
    down.rows = 2;
    down.pitch = 4;
    down.top = 2;
    down.bitmap = {255, 0, 9, 9, 0, 128, 9, 9};
    HV::UIA::Glyph up = down;
    up.pitch = -4;
    up.bitmap = {0, 128, 9, 9, 255, 0, 9, 9};
    for (const HV::UIA::Glyph* glyph : {&down, &up}) {
        Picture picture;
        HV::UIA::test::makePicture(picture, 3, 3, 0x80000000);
        picture.resetClip();
        HV::UIA::drawGlyph(picture, *glyph, 0, 2, 0xFFFFFFFF);
        EXPECT_EQ(picture.pixels[0], 0xFFFEFEFEu);  // (255 x 255 + 1 x 0) >> 8
        EXPECT_EQ(picture.pixels[1], 0x80000000u);
        EXPECT_EQ(picture.pixels[3], 0x80000000u);
        EXPECT_EQ(picture.pixels[4], 0xFF7F7F7Fu);  // alpha 128 + 128 is limited to 255
    }
}

}  // namespace
