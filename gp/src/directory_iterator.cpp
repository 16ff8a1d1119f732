#include <gp/directory_iterator.h>

#include <gp/file_types.h>
#include <gp/shell_link.h>

#include <win32/windows.h>

namespace HV::GP {

namespace {

constexpr UINT kNoErrorBoxes = SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX;

// The thread's error mode for a while.
class ErrorModeScope {
public:
    explicit ErrorModeScope(UINT mode) { SetThreadErrorMode(mode, &previous_); }
    ~ErrorModeScope() { SetThreadErrorMode(previous_, nullptr); }
    ErrorModeScope(const ErrorModeScope&) = delete;
    ErrorModeScope& operator=(const ErrorModeScope&) = delete;

private:
    DWORD previous_ = 0;
};

bool isLinkName(const std::u16string& name) {
    const std::size_t dot = name.rfind(u'.');
    if (dot == std::u16string::npos || name.size() - dot < 4) return false;
    const char16_t lnk[] = u".lnk";
    for (int i = 0; i < 4; ++i) {
        char16_t c = name[dot + i];
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
        if (c != lnk[i]) return false;
    }
    return true;
}

}  // namespace

DirectoryIterator::DirectoryIterator(FileType* filter, const Path& directory, std::uint32_t flags)
    : flags_(flags), filter_(filter), directory_(directory.getDirectory(true)) {
    for (int i = 0; i < kMaxLevels; ++i) {
        handles_[i] = INVALID_HANDLE_VALUE;
        notStarted_[i] = true;
    }
    if (filter_ == nullptr) filter_ = FileTypes::builtIn(FileTypes::kUnknown);
}

DirectoryIterator::~DirectoryIterator() {
    close();
}

void DirectoryIterator::close() {
    for (int level = depth_; level >= 0; --level) {
        if (handles_[level] != INVALID_HANDLE_VALUE) {
            FindClose(handles_[level]);
            handles_[level] = INVALID_HANDLE_VALUE;
        }
        notStarted_[level] = false;  // a closed walk stays over
    }
    depth_ = 0;
    directory_.clear();
}

bool DirectoryIterator::acceptLink(const std::u16string& name, Path& out) const {
    const bool quiet = (flags_ & kQuietLinks) != 0;
    bool resolved;
    {
        ErrorModeScope mode(quiet ? kNoErrorBoxes : 0);
        resolved = resolveShellLink(directory_ + name, out, quiet);
    }
    if (!resolved) return false;
    FileType* all = FileTypes::builtIn(FileTypes::kUnknown);
    FileType* directories = FileTypes::builtIn(FileTypes::kDirectory);
    if (out.isFile()) {
        if (filter_ == directories) return false;
        if (filter_ == all) return true;
        out.updateFileType();
        return out.fileType() == filter_;
    }
    return out.isDirectory() && (filter_ == all || filter_ == directories);
}

bool DirectoryIterator::next(Path& out) {
    if (directory_.empty()) {
        out.clear();
        return false;
    }
    ErrorModeScope mode(kNoErrorBoxes);
    FileType* all = FileTypes::builtIn(FileTypes::kUnknown);
    FileType* directories = FileTypes::builtIn(FileTypes::kDirectory);
    for (;;) {
        out.clear();
        WIN32_FIND_DATAW data;
        bool found;
        if (notStarted_[depth_]) {
            notStarted_[depth_] = false;
            handles_[depth_] = FindFirstFileW((directory_ + u"*.*").c_str(), &data);
            found = handles_[depth_] != INVALID_HANDLE_VALUE;
        } else {
            found = handles_[depth_] != INVALID_HANDLE_VALUE && FindNextFileW(handles_[depth_], &data);
        }
        if (!found) {
            if (handles_[depth_] != INVALID_HANDLE_VALUE) {
                FindClose(handles_[depth_]);
                handles_[depth_] = INVALID_HANDLE_VALUE;
            }
            if (depth_ == 0) return false;
            --depth_;
            directory_ = getParentDirectory(directory_);
            continue;
        }

        const std::u16string name(data.cFileName);
        if ((data.dwFileAttributes & FILE_ATTRIBUTE_HIDDEN) != 0 || name == u"." || name == u"..") continue;
        const bool isDirectory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        if ((flags_ & kResolveLinks) != 0 && !isDirectory && isLinkName(name)) {
            if (acceptLink(name, out)) return true;
            continue;
        }
        if (isDirectory) {
            // Depth is bounded, and reparse points are not entered: links can loop.
            const bool descend = (flags_ & kRecurse) != 0 && depth_ + 1 < kMaxLevels &&
                                 (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
            const std::u16string entry = directory_ + name + u"\\";
            if (descend) {
                ++depth_;
                notStarted_[depth_] = true;
                handles_[depth_] = INVALID_HANDLE_VALUE;
                directory_ = entry;
            }
            if ((filter_ == all || filter_ == directories) && out.setDirectory(entry, true)) return true;
            continue;
        }
        if (filter_ == directories) continue;
        if (!out.assign(directory_ + name, Path::kFile, true)) continue;  // too long for a path
        out.updateFileType();
        if (filter_ == all || out.fileType() == filter_) return true;
    }
}

}  // namespace HV::GP
