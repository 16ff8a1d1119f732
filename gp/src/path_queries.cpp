// What the file system says about a path: existence, size.
#include <gp/path.h>

#include <gp/file_container_storage.h>
#include <gp/volume_list.h>

#include <win32/windows.h>

namespace HV::GP {

namespace {

// A drive-letter path exists only on a listed volume; other paths skip the question.
bool volumeListed(const std::u16string& text) {
    if (text.size() < 2 || text[1] != u':') return true;
    std::u16string drive = text.substr(0, 2);
    CharUpperBuffW(drive.data(), static_cast<DWORD>(drive.size()));
    VolumeInfo volume;
    return VolumeList::find(drive, volume);
}

// The container's item named by the path's subpath; false when it does not resolve.
bool openItem(const Path& path, FileContainerStorage& container) {
    return container.open(path, FileContainerStorage::kOpenRead, 0, FileContainerStorage::kUnlimited) &&
           container.innermostLevel() != nullptr;
}

// '*' and '?' and the DOS wildcards '<', '>' and '"' make the directory search match a pattern, and
// no file name can hold them. The '?' of a \\?\ prefix is no wildcard.
bool hasWildcard(std::u16string_view text) {
    if (text.size() >= 4 && text.substr(0, 4) == u"\\\\?\\") text.remove_prefix(4);
    return text.find_first_of(u"*?<>\"") != std::u16string_view::npos;
}

}  // namespace

bool Path::exists() const {
    if (hasWildcard(full_) || !volumeListed(full_)) return false;
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW(full_.c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return false;
    FindClose(find);
    if (kind_ == kFile && !subpath_.empty()) {
        FileContainerStorage container;
        return openItem(*this, container);
    }
    return true;
}

bool Path::directoryExists() const {
    if (full_.empty()) return false;
    std::u16string text = drive_ + directory_;
    if (text.empty()) return false;
    if (text.back() == u'\\') text.pop_back();
    if (!volumeListed(text)) return false;
    const DWORD attributes = GetFileAttributesW(text.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

std::int64_t Path::getSize() const {
    if (kind_ == kFile && !subpath_.empty()) {
        FileContainerStorage container;
        if (!openItem(*this, container)) return 0;
        return static_cast<std::int64_t>(container.innermostLevel()->item().size);
    }
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(full_.c_str(), GetFileExInfoStandard, &data)) return 0;
    return static_cast<std::int64_t>((std::uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow);
}

}  // namespace HV::GP
