// The interfaces the driver host publishes under $HV_ROOT/run, read from their entry files.
#include <win32/internal/device_io.h>
#include <win32/internal/device_wire.h>
#include <win32/internal/hv_root.h>

#include <dirent.h>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace hv::win32 {

namespace {

std::atomic<bool> emulate32Bit{false};

std::u16string fromUtf8(const std::string& text) {
    std::u16string out;
    for (std::size_t i = 0; i < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        std::uint32_t code;
        int extra;
        if (c < 0x80) {
            code = c;
            extra = 0;
        } else if ((c & 0xE0) == 0xC0) {
            code = c & 0x1F;
            extra = 1;
        } else if ((c & 0xF0) == 0xE0) {
            code = c & 0x0F;
            extra = 2;
        } else if ((c & 0xF8) == 0xF0) {
            code = c & 0x07;
            extra = 3;
        } else {
            out += u'\uFFFD';
            ++i;
            continue;
        }
        if (extra && i + extra >= text.size()) {
            out += u'\uFFFD';
            break;
        }
        bool ok = true;
        for (int k = 1; k <= extra; ++k) {
            unsigned char next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) ok = false;
            code = (code << 6) | (next & 0x3F);
        }
        i += extra + 1;
        if (!ok) {
            out += u'\uFFFD';
            continue;
        }
        if (code >= 0x10000) {
            code -= 0x10000;
            out += char16_t(0xD800 + (code >> 10));
            out += char16_t(0xDC00 + (code & 0x3FF));
        } else {
            out += char16_t(code);
        }
    }
    return out;
}

int hexValue(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

}  // namespace

void setEmulated32BitProcess(bool emulated) {
    emulate32Bit = emulated;
}
bool emulated32BitProcess() {
    return emulate32Bit;
}

std::u16string guidToText(const GUID& guid) {
    char text[40];
    std::snprintf(text, sizeof text, "{%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x}", guid.Data1,
                  guid.Data2, guid.Data3, guid.Data4[0], guid.Data4[1], guid.Data4[2], guid.Data4[3],
                  guid.Data4[4], guid.Data4[5], guid.Data4[6], guid.Data4[7]);
    return std::u16string(text, text + 38);
}

bool guidFromText(std::u16string_view text, GUID* guid) {
    // {xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}
    if (text.size() != 38 || text[0] != u'{' || text[37] != u'}') return false;
    static const int dashes[] = {9, 14, 19, 24};
    for (int d : dashes)
        if (text[d] != u'-') return false;
    std::uint8_t bytes[16];
    int n = 0;
    for (std::size_t i = 1; i < 37 && n < 16;) {
        if (text[i] == u'-') {
            ++i;
            continue;
        }
        int high = hexValue(text[i]);
        int low = hexValue(text[i + 1]);
        if (high < 0 || low < 0) return false;
        bytes[n++] = static_cast<std::uint8_t>(high << 4 | low);
        i += 2;
    }
    if (n != 16) return false;
    guid->Data1 = DWORD(bytes[0]) << 24 | DWORD(bytes[1]) << 16 | DWORD(bytes[2]) << 8 | bytes[3];
    guid->Data2 = static_cast<WORD>(bytes[4] << 8 | bytes[5]);
    guid->Data3 = static_cast<WORD>(bytes[6] << 8 | bytes[7]);
    for (int i = 0; i < 8; ++i) guid->Data4[i] = bytes[8 + i];
    return true;
}

bool readInterfaceEntry(const std::string& entryPath, PublishedInterface* out) {
    std::ifstream in(entryPath);
    std::string path;
    std::string guid;
    if (!std::getline(in, path) || !std::getline(in, guid)) return false;
    if (path.size() < 5 || path.size() > 2048) return false;
    PublishedInterface entry;
    entry.path = fromUtf8(path);
    if (!guidFromText(fromUtf8(guid), &entry.classGuid)) return false;
    std::string suffix = wire::kEntrySuffix;
    if (entryPath.size() <= suffix.size()) return false;
    entry.socketPath = entryPath.substr(0, entryPath.size() - suffix.size()) + wire::kSocketSuffix;
    *out = std::move(entry);
    return true;
}

std::vector<PublishedInterface> publishedInterfaces() {
    std::string run = hvSubdir("run");
    std::vector<std::pair<long, PublishedInterface>> found;
    DIR* dir = ::opendir(run.c_str());
    if (!dir) return {};
    std::string suffix = wire::kEntrySuffix;
    while (dirent* item = ::readdir(dir)) {
        std::string name = item->d_name;
        if (name.rfind("if-", 0) != 0 || name.size() <= suffix.size() ||
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
            continue;
        PublishedInterface entry;
        if (!readInterfaceEntry(run + "/" + name, &entry)) continue;
        long number = std::strtol(name.c_str() + 3, nullptr, 10);
        found.emplace_back(number, std::move(entry));
    }
    ::closedir(dir);
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<PublishedInterface> out;
    for (auto& [number, entry] : found) out.push_back(std::move(entry));
    return out;
}

}  // namespace hv::win32
