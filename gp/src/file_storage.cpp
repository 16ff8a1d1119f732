#include <gp/file_storage.h>

#include <win32/crt.h>
#include <win32/windows.h>

namespace HV::GP {

namespace {

// The whole file, as far as a lock can reach.
constexpr DWORD kWholeLow = 0xFFFFFFFFu;
constexpr DWORD kWholeHigh = 0xFFFFFFFFu;

HANDLE osHandle(std::FILE* file) {
    return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
}

const char16_t* fopenMode(std::uint32_t mode) {
    switch (mode) {
        case IStorage::kRead:
            return u"rb";
        case IStorage::kWrite:
            return u"wb";
        default:
            return u"r+b";
    }
}

}  // namespace

FileStorage::~FileStorage() {
    close();
}

bool FileStorage::open(const Path& path, std::uint32_t mode, int lock) {
    if (isOpen()) close();
    const bool typedFile = path.isFile() && path.fileType() != nullptr;
    if (mode != kRead && mode != kWrite && mode != kReadWrite) return false;
    if (mode == kWrite && !typedFile) return false;
    if (mode != kRead && typedFile && !path.exists()) {
        HANDLE created = CreateFileW(path.full().c_str(), GENERIC_READ | GENERIC_WRITE | GENERIC_ALL, 0,
                                     nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (created != INVALID_HANDLE_VALUE) CloseHandle(created);
    }
    file_ = _wfopen(path.full().c_str(), fopenMode(mode));
    if (file_ == nullptr) {
        state_ = kError;
        return false;
    }
    if (lock == kLockOrFail || lock == kLockAndWait) {
        OVERLAPPED whole{};
        const DWORD flags = LOCKFILE_EXCLUSIVE_LOCK | (lock == kLockOrFail ? LOCKFILE_FAIL_IMMEDIATELY : 0);
        if (!LockFileEx(osHandle(file_), flags, 0, kWholeLow, kWholeHigh, &whole)) {
            std::fclose(file_);
            file_ = nullptr;
            state_ = kError;
            return false;
        }
        locked_ = true;
    }
    mode_ = mode;
    state_ = kOk;
    path_ = path;
    size_ = fileSize();
    return true;
}

void FileStorage::close() {
    if (file_ == nullptr) return;
    if (locked_) {
        std::fflush(file_);
        OVERLAPPED whole{};
        UnlockFileEx(osHandle(file_), 0, kWholeLow, kWholeHigh, &whole);
    }
    std::fclose(file_);
    file_ = nullptr;
    mode_ = kNoMode;
    state_ = kClosed;
    size_ = 0;
    path_.clear();
    locked_ = false;
}

std::int64_t FileStorage::fileSize() const {
    LARGE_INTEGER size{};
    if (file_ == nullptr || !GetFileSizeEx(osHandle(file_), &size)) return 0;
    return size.QuadPart;
}

void FileStorage::flush() {
    if (file_ == nullptr) {
        state_ = kError;
        return;
    }
    std::fflush(file_);
    size_ = fileSize();
}

std::int64_t FileStorage::size() {
    if (file_ != nullptr && (mode_ & kWrite) != 0) {
        // What was written may still sit in the run-time's buffer.
        std::fflush(file_);
        size_ = fileSize();
    }
    return size_;
}

std::uint32_t FileStorage::read(void* buffer, std::uint32_t length) {
    if (!isReadable() || file_ == nullptr) return 0;
    const auto count = static_cast<std::uint32_t>(std::fread(buffer, 1, length, file_));
    if (count < length)
        state_ = kError;
    else if (std::feof(file_))
        state_ = kEndOfData;
    else if (state_ != kEndOfData)
        state_ = kOk;
    return count;
}

std::uint32_t FileStorage::write(const void* buffer, std::uint32_t length) {
    if (!isReadable() || file_ == nullptr) return 0;
    if (std::fwrite(buffer, 1, length, file_) == length) {
        state_ = kOk;
        return length;
    }
    state_ = kError;
    return 0;
}

std::int64_t FileStorage::doTell() {
    if (file_ == nullptr) return -1;
    const long long position = _ftelli64(file_);
    if (position < 0) {
        state_ = kError;
        return -1;
    }
    return position;
}

void FileStorage::doSeek(std::int64_t offset, int origin) {
    if (file_ == nullptr || (origin == kFromCurrent && !isReadable())) return;
    int whence;
    switch (origin) {
        case kFromBegin:
            whence = SEEK_SET;
            break;
        case kFromCurrent:
            whence = SEEK_CUR;
            break;
        case kFromEnd:
            whence = SEEK_END;
            break;
        default:
            return;
    }
    if (_fseeki64(file_, offset, whence) != 0)
        state_ = kError;
    else if (state_ == kError)
        state_ = kOk;
}

}  // namespace HV::GP
