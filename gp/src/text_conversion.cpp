#include <gp/text_conversion.h>

#include <win32/windows.h>

#include <climits>
#include <cstring>

namespace HV::GP {

namespace {

// Converts `length` bytes (no terminator involved) and appends the result.
void appendConverted(std::u16string& out, const char* text, std::size_t length) {
    while (length > 0) {
        // The system call counts in int; take a long text in pieces that end on a character
        // boundary so that no sequence is split.
        std::size_t piece = length;
        if (piece > static_cast<std::size_t>(INT_MAX / 2)) {
            piece = INT_MAX / 2;
            while (piece > 0 && (static_cast<unsigned char>(text[piece]) & 0xC0) == 0x80) --piece;
            if (piece == 0) piece = INT_MAX / 2;
        }
        const int units = MultiByteToWideChar(CP_UTF8, 0, text, static_cast<int>(piece), nullptr, 0);
        if (units > 0) {
            const std::size_t at = out.size();
            out.resize(at + static_cast<std::size_t>(units));
            const int written =
                MultiByteToWideChar(CP_UTF8, 0, text, static_cast<int>(piece), out.data() + at, units);
            out.resize(at + static_cast<std::size_t>(written > 0 ? written : 0));
        }
        text += piece;
        length -= piece;
    }
}

}  // namespace

std::u16string utf8ToWide(const char* text) {
    std::u16string out;
    if (text != nullptr) appendConverted(out, text, std::strlen(text));
    return out;
}

std::u16string& appendUtf8(std::u16string& out, const char* text, std::ptrdiff_t length) {
    if (text == nullptr) return out;
    const std::size_t bytes = length < 0 ? std::strlen(text) : static_cast<std::size_t>(length);
    appendConverted(out, text, bytes);
    return out;
}

std::string wideToUtf8(const char16_t* text) {
    std::string out;
    if (text == nullptr) return out;
    std::size_t length = 0;
    while (text[length] != 0) ++length;
    while (length > 0) {
        std::size_t piece = length;
        if (piece > static_cast<std::size_t>(INT_MAX / 4)) {
            piece = INT_MAX / 4;
            // Keep a surrogate pair together.
            if (text[piece - 1] >= 0xD800 && text[piece - 1] <= 0xDBFF) --piece;
        }
        const int bytes =
            WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(piece), nullptr, 0, nullptr, nullptr);
        if (bytes > 0) {
            const std::size_t at = out.size();
            out.resize(at + static_cast<std::size_t>(bytes));
            const int written = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(piece),
                                                    out.data() + at, bytes, nullptr, nullptr);
            out.resize(at + static_cast<std::size_t>(written > 0 ? written : 0));
        }
        text += piece;
        length -= piece;
    }
    return out;
}

std::u16string asciiToWide(const char* text, std::size_t length) {
    std::u16string out;
    if (text == nullptr) return out;
    out.reserve(length);
    for (std::size_t i = 0; i < length; ++i)
        out.push_back(static_cast<char16_t>(static_cast<unsigned char>(text[i])));
    return out;
}

std::u16string asciiToWide(const char* text) {
    return text == nullptr ? std::u16string() : asciiToWide(text, std::strlen(text));
}

std::string wideToAscii(const std::u16string& text) {
    std::string out;
    out.reserve(text.size());
    for (char16_t unit : text) {
        if (unit < 1 || unit > 127) return {};
        out.push_back(static_cast<char>(unit));
    }
    return out;
}

}  // namespace HV::GP
