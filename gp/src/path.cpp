#include <gp/path.h>

#include <gp/file_types.h>

#include <win32/crt.h>

#include "path_text.h"

#include <algorithm>
#include <vector>

namespace HV::GP {

namespace {

bool isAsciiLetter(char16_t c) {
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}

void toBackslashes(std::u16string& text) {
    std::replace(text.begin(), text.end(), u'/', u'\\');
}

}  // namespace

Path::Path(std::u16string_view text) {
    setPath(text);
}

Path::Path(const Path& other)
    : full_(other.full_),
      drive_(other.drive_),
      directory_(other.directory_),
      name_(other.name_),
      extension_(other.extension_),
      subpath_(other.subpath_),
      fileType_(other.fileType_),
      kind_(other.kind_),
      linkPath_(other.linkPath_ ? std::make_unique<Path>(*other.linkPath_) : nullptr),
      partial_(other.partial_) {}

Path& Path::operator=(const Path& other) {
    if (this != &other) {
        Path copy(other);
        *this = std::move(copy);
    }
    return *this;
}

void Path::clearParts() {
    drive_.clear();
    directory_.clear();
    name_.clear();
    extension_.clear();
    subpath_.clear();
    partial_ = false;
}

void Path::clear() {
    full_.clear();
    clearParts();
    fileType_ = nullptr;
    kind_ = kNone;
    linkPath_.reset();
}

void Path::setLinkPath(const Path& link) {
    linkPath_ = std::make_unique<Path>(link);
}

bool Path::setPath(std::u16string_view text) {
    // A new text names another location: nothing of the old one may stick to it.
    subpath_.clear();
    fileType_ = nullptr;
    return assign(text, kNone, true);
}

bool Path::assign(std::u16string_view text, Kind presetKind, bool lenient) {
    kind_ = presetKind;
    full_.assign(text);
    return parse(lenient);
}

bool Path::parse(bool lenient) {
    linkPath_.reset();
    if (full_.empty()) {
        kind_ = kNone;
        clearParts();
        return true;
    }
    if (full_.size() > kMaxTextUnits) {
        // Cutting would silently name another file.
        clear();
        return false;
    }
    if (full_.size() == 2 && isAsciiLetter(full_[0]) && full_[1] == u':') {
        kind_ = kVolume;
        clearParts();
        drive_ = full_;
        fileType_ = FileTypes::builtIn(FileTypes::kVolume);
        return true;
    }

    const std::size_t lastSeparator = full_.rfind(u'\\');
    const std::size_t subpathStart =
        full_.find(u'<', lastSeparator == std::u16string::npos ? 0 : lastSeparator + 1);
    if (subpathStart != std::u16string::npos) {
        subpath_ = full_.substr(subpathStart);
        full_.resize(subpathStart);
    }
    if (kind_ != kVolume) {
        toBackslashes(full_);
        if (kind_ == kDirectory && (full_.empty() || full_.back() != u'\\')) full_.push_back(u'\\');
    }

    // A UNC or device drive (\\server\share, \\?\UNC\server\share, \\.\device) is split here; the
    // rest, beginning with the separator after it, is split as a path without a drive.
    const bool unc =
        full_.size() >= 2 && DETAIL::isPathSeparator(full_[0]) && DETAIL::isPathSeparator(full_[1]);
    std::u16string rest;
    if (unc) {
        const std::size_t driveEnd = DETAIL::driveLength(full_);
        drive_ = full_.substr(0, driveEnd);
        rest = full_.substr(driveEnd);
    } else {
        rest = full_;
    }
    // No part is longer than the text it comes from.
    const std::size_t units = rest.size() + 1;
    std::vector<char16_t> drive(units), directory(units), name(units), extension(units);
    if (_wsplitpath_s(rest.c_str(), unc ? nullptr : drive.data(), unc ? 0 : drive.size(), directory.data(),
                      directory.size(), name.data(), name.size(), extension.data(), extension.size()) != 0) {
        clear();
        return false;
    }
    if (!unc) drive_ = drive.data();
    directory_ = directory.data();
    name_ = name.data();
    extension_ = extension.data();

    partial_ = false;
    if (name_.empty() && !extension_.empty()) name_.swap(extension_);  // a name such as .config
    if (kind_ == kNone) {
        if (!name_.empty())
            kind_ = kFile;
        else if (!directory_.empty())
            kind_ = kDirectory;
        else if (!drive_.empty())
            kind_ = kVolume;
    }
    switch (kind_) {
        case kDirectory:
            subpath_.clear();
            fileType_ = FileTypes::builtIn(FileTypes::kDirectory);
            break;
        case kVolume:
            subpath_.clear();
            fileType_ = FileTypes::builtIn(FileTypes::kVolume);
            break;
        case kFile:
            partial_ = drive_.empty() || directory_.empty();
            break;
        case kNone:
            subpath_.clear();
            break;
    }

    if (lenient) return true;
    if ((kind_ == kFile || kind_ == kDirectory) && directory_.empty()) return false;
    if (kind_ == kFile && name_.empty()) return false;
    return kind_ == kFile || extension_.empty();
}

std::u16string Path::getFileName(bool withExtension) const {
    return withExtension ? name_ + extension_ : name_;
}

std::u16string Path::getDirectory(bool withDrive) const {
    return withDrive ? drive_ + directory_ : directory_;
}

std::u16string Path::getExtension() const {
    return extension_.empty() ? std::u16string() : extension_.substr(1);
}

bool Path::setFileName(std::u16string_view name, bool withoutExtension) {
    std::u16string fileName(name);
    if (!withoutExtension) fileName += extension_;
    // Joined, not glued: \\server\share and "a.txt" give \\server\share\a.txt.
    const std::u16string text = DETAIL::joinPath(drive_ + directory_, fileName);
    if (kind_ == kDirectory || kind_ == kVolume) fileType_ = nullptr;
    return assign(text, kFile, true);
}

bool Path::setDirectory(std::u16string_view directory, bool hasDrive) {
    std::u16string folder(directory);
    toBackslashes(folder);
    if (folder.empty() || folder.back() != u'\\') folder.push_back(u'\\');
    std::u16string text = hasDrive ? folder : DETAIL::joinPath(drive_, folder);
    text += name_;
    text += extension_;
    const Kind kind = kind_ == kNone || kind_ == kVolume ? kDirectory : kind_;
    return assign(text, kind, true);
}

bool Path::setExtension(std::u16string_view extension, bool withDot) {
    std::u16string text = drive_ + directory_ + name_;
    if (!withDot) text.push_back(u'.');
    text += extension;
    return assign(text, kind_, true);
}

bool Path::setFileType(FileType* type) {
    const bool changed = type != fileType_;
    fileType_ = type;
    return changed;
}

bool Path::updateFileType() {
    if (kind_ != kFile) return false;
    FileType* found = FileTypes::findByExtension(getExtension());
    if (found == nullptr || found == FileTypes::builtIn(FileTypes::kUnknown)) return false;
    return setFileType(found);
}

std::u16string getParentDirectory(std::u16string_view text) {
    std::u16string parent(text);
    if (!parent.empty() && parent.back() == u'\\') parent.pop_back();
    const std::size_t last = parent.rfind(u'\\');
    if (last != std::u16string::npos) parent.resize(last + 1);
    return parent;
}

}  // namespace HV::GP
