#include "shell_link_file.h"

#include <win32/internal/text.h>

#include <cstring>

namespace hv::win32 {
namespace {

constexpr DWORD kHasLinkTargetIdList = 0x1;
constexpr DWORD kHasLinkInfo = 0x2;
constexpr DWORD kHasName = 0x4;
constexpr DWORD kHasRelativePath = 0x8;
constexpr DWORD kHasWorkingDir = 0x10;
constexpr DWORD kHasArguments = 0x20;
constexpr DWORD kHasIconLocation = 0x40;
constexpr DWORD kIsUnicode = 0x80;
constexpr DWORD kForceNoLinkInfo = 0x100;

constexpr BYTE kShellLinkClsid[16] = {0x01, 0x14, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
                                      0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};

// Bounds-checked little-endian reads over one byte range.
class Reader {
public:
    Reader(const BYTE* data, size_t size) : data_(data), size_(size) {}
    bool has(size_t offset, size_t length) const { return offset <= size_ && length <= size_ - offset; }
    bool u16(size_t offset, WORD* v) const {
        if (!has(offset, 2)) return false;
        *v = static_cast<WORD>(data_[offset] | (data_[offset + 1] << 8));
        return true;
    }
    bool u32(size_t offset, DWORD* v) const {
        if (!has(offset, 4)) return false;
        *v = static_cast<DWORD>(data_[offset]) | (static_cast<DWORD>(data_[offset + 1]) << 8) |
             (static_cast<DWORD>(data_[offset + 2]) << 16) | (static_cast<DWORD>(data_[offset + 3]) << 24);
        return true;
    }
    bool fileTime(size_t offset, FILETIME* v) const {
        return u32(offset, &v->dwLowDateTime) && u32(offset + 4, &v->dwHighDateTime);
    }
    // A zero-terminated narrow string (the ANSI page is UTF-8 here) starting at offset.
    bool narrowString(size_t offset, std::u16string* out) const {
        if (offset >= size_) return false;
        const BYTE* end = static_cast<const BYTE*>(std::memchr(data_ + offset, 0, size_ - offset));
        if (!end) return false;
        *out = toUtf16(std::string_view(reinterpret_cast<const char*>(data_ + offset),
                                        static_cast<size_t>(end - data_ - offset)));
        return true;
    }
    bool wideString(size_t offset, std::u16string* out) const {
        out->clear();
        for (size_t at = offset;; at += 2) {
            WORD unit;
            if (!u16(at, &unit)) return false;
            if (unit == 0) return true;
            out->push_back(static_cast<char16_t>(unit));
        }
    }
    bool counted(size_t offset, size_t count, bool unicode, std::u16string* out) const {
        size_t bytes = unicode ? count * 2 : count;
        if (!has(offset, bytes)) return false;
        if (!unicode) {
            *out = toUtf16(std::string_view(reinterpret_cast<const char*>(data_ + offset), count));
            return true;
        }
        out->resize(count);
        for (size_t i = 0; i < count; ++i)
            out->at(i) = static_cast<char16_t>(data_[offset + 2 * i] | (data_[offset + 2 * i + 1] << 8));
        return true;
    }

private:
    const BYTE* data_;
    size_t size_;
};

bool parseLinkInfo(const Reader& link, std::u16string* target) {
    DWORD headerSize, flags, volumeIdOffset, localBaseOffset, networkOffset, suffixOffset;
    if (!link.u32(4, &headerSize) || !link.u32(8, &flags) || !link.u32(12, &volumeIdOffset) ||
        !link.u32(16, &localBaseOffset) || !link.u32(20, &networkOffset) || !link.u32(24, &suffixOffset))
        return false;
    if (headerSize < 0x1C) return false;
    DWORD localBaseUnicode = 0, suffixUnicode = 0;
    if (headerSize >= 0x24 && (!link.u32(28, &localBaseUnicode) || !link.u32(32, &suffixUnicode)))
        return false;

    std::u16string base, suffix;
    if (suffixUnicode ? !link.wideString(suffixUnicode, &suffix) : !link.narrowString(suffixOffset, &suffix))
        return false;
    if (flags & 0x1) {
        if (localBaseUnicode ? !link.wideString(localBaseUnicode, &base)
                             : !link.narrowString(localBaseOffset, &base))
            return false;
    } else if (flags & 0x2) {
        // A network target: the share's name, then the suffix.
        DWORD netNameOffset;
        if (!link.u32(size_t{networkOffset} + 8, &netNameOffset)) return false;
        DWORD netNameUnicode = 0;
        if (netNameOffset > 0x14 && !link.u32(size_t{networkOffset} + 20, &netNameUnicode)) return false;
        bool ok = netNameUnicode ? link.wideString(size_t{networkOffset} + netNameUnicode, &base)
                                 : link.narrowString(size_t{networkOffset} + netNameOffset, &base);
        if (!ok) return false;
        if (!suffix.empty() && (base.empty() || base.back() != u'\\')) base.push_back(u'\\');
    } else {
        return true;  // no path at all
    }
    *target = base + suffix;
    return true;
}

}  // namespace

bool parseShellLink(const std::vector<BYTE>& bytes, ShellLinkData* out, std::string* reason) {
    auto fail = [&](const char* why) {
        *reason = why;
        return false;
    };
    Reader file(bytes.data(), bytes.size());
    DWORD headerSize;
    if (!file.u32(0, &headerSize) || headerSize != 0x4C || !file.has(0, 0x4C))
        return fail("no shell link header");
    if (std::memcmp(bytes.data() + 4, kShellLinkClsid, 16) != 0) return fail("not a shell link");
    ShellLinkData data;
    DWORD iconIndex;
    WORD hotkey;
    file.u32(20, &data.flags);
    file.u32(24, &data.fileAttributes);
    file.fileTime(28, &data.creationTime);
    file.fileTime(36, &data.accessTime);
    file.fileTime(44, &data.writeTime);
    file.u32(52, &data.fileSize);
    file.u32(56, &iconIndex);
    file.u32(60, &data.showCommand);
    file.u16(64, &hotkey);
    data.iconIndex = static_cast<int>(iconIndex);
    data.hotkey = hotkey;

    size_t at = 0x4C;
    if (data.flags & kHasLinkTargetIdList) {
        WORD idListSize;
        if (!file.u16(at, &idListSize) || !file.has(at + 2, idListSize))
            return fail("the item id list is cut off");
        at += 2 + idListSize;
    }
    if ((data.flags & kHasLinkInfo)) {
        DWORD linkInfoSize;
        if (!file.u32(at, &linkInfoSize) || linkInfoSize < 0x1C || !file.has(at, linkInfoSize))
            return fail("the link information is cut off");
        if (!(data.flags & kForceNoLinkInfo) &&
            !parseLinkInfo(Reader(bytes.data() + at, linkInfoSize), &data.target))
            return fail("the link information is malformed");
        at += linkInfoSize;
    }
    bool unicode = data.flags & kIsUnicode;
    std::u16string* strings[] = {&data.description, &data.relativePath, &data.workingDirectory,
                                 &data.arguments, &data.iconLocation};
    const DWORD stringFlags[] = {kHasName, kHasRelativePath, kHasWorkingDir, kHasArguments, kHasIconLocation};
    for (int i = 0; i < 5; ++i) {
        if (!(data.flags & stringFlags[i])) continue;
        WORD count;
        if (!file.u16(at, &count) || !file.counted(at + 2, count, unicode, strings[i]))
            return fail("a string is cut off");
        at += 2 + static_cast<size_t>(count) * (unicode ? 2 : 1);
    }
    *out = std::move(data);
    return true;
}

}  // namespace hv::win32
