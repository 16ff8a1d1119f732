// The kernel object behind a file or directory handle, and the helpers the file functions share.
#pragma once

#include <win32/internal/handle_table.h>
#include <win32/internal/io_control.h>
#include <win32/wintypes.h>

#include <sys/stat.h>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace hv::win32 {

class FileObject : public KernelObject {
public:
    // Takes ownership of fd.
    FileObject(int fd, std::string linuxPath, bool canRead, bool canWrite, bool appendOnly, bool directory,
               bool overlapped);
    ~FileObject() override;
    const char* typeName() const override { return "File"; }

    int fd() const { return fd_; }
    const std::string& linuxPath() const { return linuxPath_; }
    bool canRead() const { return canRead_; }
    bool canWrite() const { return canWrite_; }
    bool appendOnly() const { return appendOnly_; }
    bool isDirectory() const { return directory_; }
    bool isOverlapped() const { return overlapped_; }

    // Byte-range locks held through this handle.
    bool lock(uint64_t offset, uint64_t length, bool exclusive, bool wait, DWORD* error);
    bool unlock(uint64_t offset, uint64_t length, DWORD* error);

private:
    struct Range {
        uint64_t offset;
        uint64_t length;
        bool exclusive;
    };

    const int fd_;
    const std::string linuxPath_;
    const bool canRead_, canWrite_, appendOnly_, directory_, overlapped_;
    std::mutex locksLock_;
    std::vector<Range> locks_;
};

// The volume device of a drive (\\.\X:): answers the check-verify request.
class VolumeObject : public KernelObject, public LocalIoControl {
public:
    explicit VolumeObject(char16_t drive) : drive_(drive) {}
    const char* typeName() const override { return "Volume"; }
    bool deviceIoControl(DWORD code, LPVOID inBuffer, DWORD inSize, LPVOID outBuffer, DWORD outSize,
                         LPDWORD bytesReturned) override;

private:
    const char16_t drive_;
};

// Win32 error code for an errno value.
DWORD win32ErrorFromErrno(int error);

// FILETIME (100 ns since 1601) of a Linux time.
FILETIME fileTimeOf(const timespec& time);

// The times and the size of a file with this status into a record that has the fields of
// WIN32_FILE_ATTRIBUTE_DATA (that one, or WIN32_FIND_DATAW). Linux keeps no creation time: the
// last change of the contents stands for it. A folder's size is 0.
template <class Record>
void fillTimesAndSize(const struct stat& st, Record* record) {
    record->ftCreationTime = fileTimeOf(st.st_mtim);
    record->ftLastAccessTime = fileTimeOf(st.st_atim);
    record->ftLastWriteTime = fileTimeOf(st.st_mtim);
    const uint64_t size = S_ISDIR(st.st_mode) ? 0 : static_cast<uint64_t>(st.st_size);
    record->nFileSizeHigh = static_cast<DWORD>(size >> 32);
    record->nFileSizeLow = static_cast<DWORD>(size);
}

// Attributes Windows would show for a file with this status and final name.
DWORD fileAttributesOf(const struct stat& st, std::string_view name, bool driveRoot);

// Copies text into a caller's buffer of `length` characters: the length without the zero on
// success, the size needed (with the zero) when the buffer is too small.
DWORD copyPathOut(std::u16string_view text, DWORD length, LPWSTR buffer);

}  // namespace hv::win32
