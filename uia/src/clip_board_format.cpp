#include <uia/clip_board_format.h>

#include <cstdio>
#include <cstring>

namespace HV::UIA {

bool RawDataClipBoardFormat::readFromHGlobal(HGLOBAL memory) {
    const void* bytes = GlobalLock(memory);
    if (!bytes) return false;
    const bool ok = read(bytes, GlobalSize(memory));
    GlobalUnlock(memory);
    return ok;
}

HGLOBAL RawDataClipBoardFormat::createHGlobal() {
    HGLOBAL memory = GlobalAlloc(GMEM_FIXED, size());
    if (memory) write(memory);
    return memory;
}

namespace {

// Its address makes the format name of this program image.
const char gFormatAnchor = 0;

const std::uint16_t* internalFormatId() {
    static const std::uint16_t id = [] {
        char name[96];
        std::snprintf(name, sizeof name, "halverd.application.internalclipboardformat.%p",
                      static_cast<const void*>(&gFormatAnchor));
        return static_cast<std::uint16_t>(RegisterClipboardFormatA(name));
    }();
    return &id;
}

}  // namespace

InternalClipBoardFormat::InternalClipBoardFormat() : RawDataClipBoardFormat(internalFormatId()) {}

bool InternalClipBoardFormat::read(const void* bytes, std::size_t count) {
    if (!bytes || count < sizeof words_) return false;
    std::memcpy(words_, bytes, sizeof words_);
    return true;
}

void InternalClipBoardFormat::write(void* bytes) {
    std::memcpy(bytes, words_, sizeof words_);
}

}  // namespace HV::UIA
