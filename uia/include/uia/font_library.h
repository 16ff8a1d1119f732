// The process's caches of fonts rendered by FreeType: font files held in memory (by resource id
// or by name), the faces opened from them at each pixel size (shared, counted), and each face's
// rendered glyphs. A library owns its files, a file its faces, a face its glyphs. UI thread only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

struct FT_LibraryRec_;
struct FT_FaceRec_;

namespace HV::GP {
class Stream;
}

namespace HV::UIA {

class FontFile;

// One rendered character: advance in 1/64 pixel, the bitmap's place against the pen and baseline,
// and its 8-bit coverage, rows `pitch` bytes apart (a negative pitch: the rows run bottom up).
struct Glyph {
    std::int32_t advance = 0;
    std::int32_t top = 0;
    std::int32_t left = 0;
    std::int32_t width = 0;
    std::int32_t rows = 0;
    std::int32_t pitch = 0;
    std::vector<std::uint8_t> bitmap;

    // The first byte of bitmap row y (0 at the top) whatever the sign of the pitch.
    const std::uint8_t* row(int y) const;
};

class FontFace {
public:
    // The largest pixel size a face is opened at; style sheets are held to it as well.
    static constexpr int kMaxPixelSize = 1000;
    // What one glyph may cost: its box at most this many ems each way (glyphs of real faces stay
    // within two or three) and at most this many bitmap bytes. A damaged face whose outlines run
    // far past its em would otherwise render each glyph to hundreds of megabytes.
    static constexpr int kMaxGlyphEms = 8;
    static constexpr std::int64_t kMaxGlyphBytes = std::int64_t{4} << 20;
    // The rendered glyphs one face keeps; past it the cache starts again empty.
    static constexpr std::int64_t kMaxCachedBytes = std::int64_t{32} << 20;

    FontFace(FT_FaceRec_* face, int pixelSize, FontFile& owner);
    ~FontFace();
    FontFace(const FontFace&) = delete;
    FontFace& operator=(const FontFace&) = delete;

    int pixelSize() const { return pixelSize_; }
    int lineHeight() const { return lineHeight_; }
    int ascent() const { return ascent_; }
    FontFile& owner() const { return owner_; }

    // The glyph of a character code, rendered once and cached; a character that fails, or whose
    // glyph is past the bounds above, is drawn as "?" (cached under "?" only, so the character is
    // tried again next time); null when "?" fails too. The glyph stays valid until the next call.
    const Glyph* glyph(std::uint32_t code);
    // The bytes the cached glyphs hold, bitmaps and records.
    std::int64_t cachedBytes() const { return cachedBytes_; }

    int references = 1;

private:
    const Glyph* load(std::uint32_t code);
    // Whether the glyph in the face's slot, loaded but not yet rendered, is within the bounds.
    bool withinBounds() const;
    void cache(std::uint32_t code, std::unique_ptr<Glyph> glyph);

    FT_FaceRec_* face_;
    int pixelSize_;
    int lineHeight_ = 0;
    int ascent_ = 0;
    FontFile& owner_;
    std::map<std::uint32_t, std::unique_ptr<Glyph>> glyphs_;  // null: the character failed
    std::int64_t cachedBytes_ = 0;
};

class FontFile {
public:
    std::uint32_t size = 0;
    std::unique_ptr<std::uint8_t[]> bytes;
    std::map<std::int32_t, std::unique_ptr<FontFace>> faces;  // by pixel size; null once released
};

class FontLibrary {
public:
    // The one default library of the process.
    static FontLibrary& defaultLibrary();

    FontLibrary() = default;
    ~FontLibrary();
    FontLibrary(const FontLibrary&) = delete;
    FontLibrary& operator=(const FontLibrary&) = delete;

    void ensureInitialised();
    bool isInitialised() const { return initialised_; }
    FontFace* faceFromStream(GP::Stream& stream, const std::u16string& name, int pixelSize);
    FontFace* faceFromResource(int resourceId, int pixelSize);
    FontFace* getFace(FontFile& file, int pixelSize);
    // The whole stream into the file; false unless exactly its size was read. A stream whose size
    // cannot be told, or is 0, is refused.
    static bool readFontFile(GP::Stream& stream, FontFile& file);
    void releaseFace(FontFace* face);
    // Destroys every file with its faces and glyphs and stops FreeType. Fonts still holding a
    // face from before are left without one (see generation).
    void shutdown();
    // Counts the shutdowns: a face handed out in an earlier generation is gone.
    std::uint64_t generation() const { return generation_; }

private:
    bool initialised_ = false;
    std::uint64_t generation_ = 0;
    FT_LibraryRec_* library_ = nullptr;
    std::map<std::int32_t, std::unique_ptr<FontFile>> filesById_;
    std::map<std::u16string, std::unique_ptr<FontFile>> filesByName_;
};

}  // namespace HV::UIA
