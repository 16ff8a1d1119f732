#include <uia/app_module.h>
#include <uia/font_library.h>

#include <gp/resource_stream.h>
#include <gp/stream.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace HV::UIA {
namespace {

// Font files larger than this are refused: skin fonts are a few hundred kilobytes.
constexpr std::int64_t kMaxFontFileSize = std::int64_t{64} << 20;

// A face metric in pixels, rounded half to even and held within what a glyph may reach: a
// damaged box or em size must not overflow an int, nor make a line thousands of pixels high.
int metricInPixels(double value, int pixelSize) {
    const double limit = double{FontFace::kMaxGlyphEms} * pixelSize;
    return static_cast<int>(std::nearbyint(std::clamp(value, -limit, limit)));
}

// Pixels covered by a span of 26.6 outline coordinates, rounded outwards as the renderer does.
std::int64_t pixelSpan(FT_Pos low, FT_Pos high) {
    return (static_cast<std::int64_t>(high) + 63) / 64 - static_cast<std::int64_t>(low) / 64 + 1;
}

}  // namespace

const std::uint8_t* Glyph::row(int y) const {
    const std::size_t stride = static_cast<std::size_t>(std::abs(pitch));
    return bitmap.data() +
           (pitch >= 0 ? static_cast<std::size_t>(y) : static_cast<std::size_t>(rows - 1 - y)) * stride;
}

FontLibrary& FontLibrary::defaultLibrary() {
    static FontLibrary library;
    return library;
}

FontLibrary::~FontLibrary() {
    shutdown();
}

void FontLibrary::ensureInitialised() {
    if (initialised_) return;
    FT_Library library = nullptr;
    FT_Init_FreeType(&library);  // a failure shows as failing face loads
    library_ = library;
    initialised_ = true;
}

bool FontLibrary::readFontFile(GP::Stream& stream, FontFile& file) {
    GP::IStorage* storage = stream.storage();
    if (storage == nullptr) return false;
    storage->seek(0, GP::IStorage::kFromEnd);
    const std::int64_t size = storage->tell();
    storage->seek(0, GP::IStorage::kFromBegin);
    // A size that cannot be told (-1) must not become a 4 GB allocation.
    if (size <= 0 || size > kMaxFontFileSize) return false;
    file.bytes = std::make_unique<std::uint8_t[]>(static_cast<std::size_t>(size));
    file.size = static_cast<std::uint32_t>(size);
    return stream.read(file.bytes.get(), file.size) == file.size;
}

FontFace* FontLibrary::faceFromStream(GP::Stream& stream, const std::u16string& name, int pixelSize) {
    auto found = filesByName_.find(name);
    if (found == filesByName_.end()) {
        auto file = std::make_unique<FontFile>();
        if (!readFontFile(stream, *file)) return nullptr;
        found = filesByName_.emplace(name, std::move(file)).first;
    }
    return getFace(*found->second, pixelSize);
}

FontFace* FontLibrary::faceFromResource(int resourceId, int pixelSize) {
    auto found = filesById_.find(resourceId);
    if (found == filesById_.end()) {
        AppModule* module = AppModule::instance();
        if (module == nullptr) return nullptr;
        std::unique_ptr<GP::ResourceStream> stream(module->openResourceStream(resourceId, "TTFd", 1));
        if (!stream) return nullptr;
        auto file = std::make_unique<FontFile>();
        if (!readFontFile(*stream, *file)) return nullptr;
        found = filesById_.emplace(resourceId, std::move(file)).first;
    }
    return getFace(*found->second, pixelSize);
}

FontFace* FontLibrary::getFace(FontFile& file, int pixelSize) {
    if (pixelSize <= 0 || pixelSize > FontFace::kMaxPixelSize) return nullptr;
    std::unique_ptr<FontFace>& entry = file.faces[pixelSize];
    if (entry) {
        ++entry->references;
        return entry.get();
    }
    FT_Face face = nullptr;
    if (FT_New_Memory_Face(library_, file.bytes.get(), static_cast<FT_Long>(file.size), 0, &face) != 0)
        return nullptr;
    if (FT_Select_Charmap(face, FT_ENCODING_UNICODE) != 0 ||
        FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(pixelSize)) != 0 || face->units_per_EM == 0) {
        FT_Done_Face(face);
        return nullptr;
    }
    entry = std::make_unique<FontFace>(face, pixelSize, file);
    return entry.get();
}

void FontLibrary::releaseFace(FontFace* face) {
    if (face == nullptr) return;
    if (face->references > 0) --face->references;
    if (face->references > 0) return;
    face->owner().faces[face->pixelSize()].reset();
}

void FontLibrary::shutdown() {
    filesById_.clear();
    filesByName_.clear();
    if (library_ != nullptr) FT_Done_FreeType(library_);
    library_ = nullptr;
    initialised_ = false;
    ++generation_;
}

FontFace::FontFace(FT_FaceRec_* face, int pixelSize, FontFile& owner)
    : face_(face), pixelSize_(pixelSize), owner_(owner) {
    // The box of all glyphs, scaled to the pixel size (in double: a damaged box must not
    // overflow).
    const double scale = static_cast<double>(pixelSize) / face->units_per_EM;
    lineHeight_ = std::max(
        0, metricInPixels((static_cast<double>(face->bbox.yMax) - face->bbox.yMin) * scale, pixelSize));
    ascent_ = metricInPixels(static_cast<double>(face->bbox.yMax) * scale, pixelSize);
}

FontFace::~FontFace() {
    glyphs_.clear();
    FT_Done_Face(face_);
}

const Glyph* FontFace::glyph(std::uint32_t code) {
    const auto found = glyphs_.find(code);
    if (found != glyphs_.end()) return found->second.get();
    if (const Glyph* loaded = load(code)) return loaded;
    if (code == '?') {
        cache(code, nullptr);
        return nullptr;
    }
    return glyph('?');
}

bool FontFace::withinBounds() const {
    const FT_GlyphSlot slot = face_->glyph;
    const std::int64_t limit = std::int64_t{kMaxGlyphEms} * pixelSize_;
    std::int64_t width = 0;
    std::int64_t rows = 0;
    if (slot->format == FT_GLYPH_FORMAT_OUTLINE) {
        FT_BBox box;
        FT_Outline_Get_CBox(&slot->outline, &box);
        width = pixelSpan(box.xMin, box.xMax);
        rows = pixelSpan(box.yMin, box.yMax);
    } else if (slot->format == FT_GLYPH_FORMAT_BITMAP) {
        width = slot->bitmap.width;
        rows = slot->bitmap.rows;
    } else {
        return false;  // nothing else is rendered here
    }
    const std::int64_t advance = std::abs(static_cast<std::int64_t>(slot->advance.x)) / 64;
    return width <= limit && rows <= limit && advance <= limit && width * rows <= kMaxGlyphBytes;
}

void FontFace::cache(std::uint32_t code, std::unique_ptr<Glyph> glyph) {
    const std::int64_t cost = static_cast<std::int64_t>(sizeof(Glyph)) +
                              (glyph ? static_cast<std::int64_t>(glyph->bitmap.size()) : 0);
    if (cachedBytes_ + cost > kMaxCachedBytes) {
        glyphs_.clear();
        cachedBytes_ = 0;
    }
    glyphs_[code] = std::move(glyph);
    cachedBytes_ += cost;
}

const Glyph* FontFace::load(std::uint32_t code) {
    // Loaded first without rendering, so that the glyph's cost is known before it is paid.
    if (FT_Load_Char(face_, code, FT_LOAD_NO_HINTING) != 0 || !withinBounds()) return nullptr;
    const FT_GlyphSlot slot = face_->glyph;
    if (slot->format != FT_GLYPH_FORMAT_BITMAP && FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0)
        return nullptr;
    auto glyph = std::make_unique<Glyph>();
    glyph->advance = static_cast<std::int32_t>(slot->advance.x);
    glyph->top = slot->bitmap_top;
    glyph->left = slot->bitmap_left;
    glyph->width = static_cast<std::int32_t>(slot->bitmap.width);
    glyph->rows = static_cast<std::int32_t>(slot->bitmap.rows);
    glyph->pitch = slot->bitmap.pitch;
    // A negative pitch means the rows run bottom up from the buffer's start; the bytes are the
    // same rows x |pitch|.
    const std::size_t bytes =
        static_cast<std::size_t>(glyph->rows) * static_cast<std::size_t>(std::abs(glyph->pitch));
    if (bytes != 0 && slot->bitmap.buffer != nullptr)
        glyph->bitmap.assign(slot->bitmap.buffer, slot->bitmap.buffer + bytes);
    if (glyph->bitmap.size() != bytes || std::abs(glyph->pitch) < glyph->width)
        glyph->width = glyph->rows = 0;
    const Glyph* result = glyph.get();
    cache(code, std::move(glyph));
    return result;
}

}  // namespace HV::UIA
