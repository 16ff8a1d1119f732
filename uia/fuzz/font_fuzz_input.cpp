#include "font_fuzz_input.h"

#include <uia/font.h>
#include <uia/font_library.h>
#include <uia/picture.h>

#include <gp/memory_storage.h>
#include <gp/stream.h>

#include <cstdlib>
#include <string_view>

namespace HV::UIA::Fuzz {

void runFontInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return;
    // Two lines of the panel's kind of text, with characters a subset may lack (the "?" path).
    constexpr std::u16string_view kText = u"Velmo ASIO 48000 Hz -6.0 dB\n?gjq|%/ \u00e9\u00df\u20ac\uFFFD";
    FontLibrary library;
    FontDescription description;
    description.name = std::u16string(u"fuzzed");
    description.pixelSize = 1 + data[0] % 64;
    description.library = &library;
    GP::MemoryStorage storage(data + 1, size - 1);
    GP::Stream stream(&storage);
    Font font;
    if (!font.loadFromStream(stream, description)) return;
    font.getHeight();
    font.measureWidth(kText.data(), -1);
    font.countFitting(kText.data(), 50, true);
    Picture target;
    if (!target.resize(64, 48, true)) return;
    target.fill(0xFF000000);
    for (int flags : {0, Font::kAlignLeft | Font::kAlignTop, Font::kAlignRight | Font::kAlignBottom})
        font.drawText(target, GP::Rect{2, 2, 62, 46}, kText.data(), static_cast<int>(kText.size()),
                      0xC0FFFFFF, flags, 1);
    if (font.face()->cachedBytes() > FontFace::kMaxCachedBytes) std::abort();
}

}  // namespace HV::UIA::Fuzz
