// A walk over the entries of a directory that pass a file-type filter, optionally down into its
// subdirectories (at most kMaxLevels levels, the start directory included) and optionally through
// shell links to their targets. Hidden entries are skipped. Links are never followed into, nor are
// reparse points.
#pragma once

#include <gp/path.h>

#include <win32/wintypes.h>

#include <cstdint>
#include <string>

namespace HV::GP {

class FileType;

class DirectoryIterator {
public:
    enum Flags : std::uint32_t {
        kRecurse = 1,
        kResolveLinks = 2,
        kQuietLinks = 4,  // resolve without any user interface
    };
    static constexpr int kMaxLevels = 100;

    // `filter`: the type entries must have; type 0 (or null) lets every file and directory pass,
    // the Directory type only directories.
    DirectoryIterator(FileType* filter, const Path& directory, std::uint32_t flags);
    ~DirectoryIterator();
    DirectoryIterator(const DirectoryIterator&) = delete;
    DirectoryIterator& operator=(const DirectoryIterator&) = delete;

    // The next entry that passes the filter; false when the walk is over.
    bool next(Path& out);
    // Ends the walk: closes the searches still open.
    void close();

    int depth() const { return depth_; }

private:
    bool acceptLink(const std::u16string& name, Path& out) const;

    std::uint32_t flags_;
    FileType* filter_;
    int depth_ = 0;
    HANDLE handles_[kMaxLevels];
    bool notStarted_[kMaxLevels];
    std::u16string directory_;
};

}  // namespace HV::GP
