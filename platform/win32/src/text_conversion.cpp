// MultiByteToWideChar and WideCharToMultiByte. UTF-8 is the only multi-byte encoding here: the
// ANSI, OEM and thread code pages are UTF-8, so text from any locale round-trips.
#include <win32/internal/last_error.h>
#include <win32/internal/text.h>
#include <win32/winbase.h>

#include <cstring>

namespace hv::win32 {
namespace {

enum class Page { Utf8, AnsiAsUtf8, Unsupported };

Page pageOf(UINT codePage) {
    switch (codePage) {
        case CP_UTF8:
            return Page::Utf8;
        case CP_ACP:
        case CP_OEMCP:
        case CP_MACCP:
        case CP_THREAD_ACP:
            return Page::AnsiAsUtf8;
        default:
            return Page::Unsupported;
    }
}

int failWith(DWORD error) {
    setLastErrorInternal(error);
    return 0;
}

// Copies the result out the way both functions do: a size query with no buffer, or the whole
// result into a big enough buffer.
template <class Char>
int deliver(const std::basic_string<Char>& result, Char* out, int outLength) {
    if (result.size() > 0x7FFFFFFF) return failWith(ERROR_INVALID_PARAMETER);
    int needed = static_cast<int>(result.size());
    if (outLength == 0) return needed;
    if (needed > outLength) return failWith(ERROR_INSUFFICIENT_BUFFER);
    std::memcpy(out, result.data(), result.size() * sizeof(Char));
    return needed;
}

}  // namespace
}  // namespace hv::win32

using namespace hv::win32;

extern "C" {

int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR multiByte, int multiByteLength, LPWSTR wide,
                        int wideLength) {
    Page page = pageOf(codePage);
    if (page == Page::Unsupported || !multiByte || multiByteLength == 0 || multiByteLength < -1 ||
        wideLength < 0 || (wideLength > 0 && !wide))
        return failWith(ERROR_INVALID_PARAMETER);
    // UTF-8 takes no flag but MB_ERR_INVALID_CHARS; the legacy pages also take the composition
    // flags that callers written for them pass.
    DWORD allowed = MB_ERR_INVALID_CHARS;
    if (page == Page::AnsiAsUtf8) allowed |= MB_PRECOMPOSED | MB_COMPOSITE | MB_USEGLYPHCHARS;
    if (flags & ~allowed) return failWith(ERROR_INVALID_FLAGS);

    size_t length = multiByteLength == -1 ? std::strlen(multiByte) + 1 : static_cast<size_t>(multiByteLength);
    std::u16string result;
    if (!utf8ToUtf16(std::string_view(multiByte, length), &result, flags & MB_ERR_INVALID_CHARS))
        return failWith(ERROR_NO_UNICODE_TRANSLATION);
    return deliver(result, wide, wideLength);
}

int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wide, int wideLength, LPSTR multiByte,
                        int multiByteLength, LPCSTR defaultChar, LPBOOL usedDefaultChar) {
    Page page = pageOf(codePage);
    if (page == Page::Unsupported || !wide || wideLength == 0 || wideLength < -1 || multiByteLength < 0 ||
        (multiByteLength > 0 && !multiByte))
        return failWith(ERROR_INVALID_PARAMETER);
    if (page == Page::Utf8) {
        // UTF-8 has no default character: Windows refuses one.
        if (defaultChar || usedDefaultChar) return failWith(ERROR_INVALID_PARAMETER);
        if (flags & ~WC_ERR_INVALID_CHARS) return failWith(ERROR_INVALID_FLAGS);
    } else if (flags & ~(WC_ERR_INVALID_CHARS | WC_COMPOSITECHECK | WC_DISCARDNS | WC_SEPCHARS |
                         WC_DEFAULTCHAR | WC_NO_BEST_FIT_CHARS)) {
        return failWith(ERROR_INVALID_FLAGS);
    }

    size_t length =
        wideLength == -1 ? std::char_traits<char16_t>::length(wide) + 1 : static_cast<size_t>(wideLength);
    std::u16string_view in(wide, length);
    std::string result;
    if (!utf16ToUtf8(in, &result, flags & WC_ERR_INVALID_CHARS))
        return failWith(ERROR_NO_UNICODE_TRANSLATION);
    if (usedDefaultChar) {
        // Only a lone surrogate needs a stand-in character on a UTF-8 page.
        std::string strict;
        *usedDefaultChar = utf16ToUtf8(in, &strict, true) ? FALSE : TRUE;
    }
    return deliver(result, multiByte, multiByteLength);
}

UINT GetACP() {
    return CP_UTF8;
}

UINT GetOEMCP() {
    return CP_UTF8;
}

}  // extern "C"
