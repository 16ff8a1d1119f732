// A storage over a file opened through the C run-time, optionally under an exclusive lock of the
// whole file held until close.
#pragma once

#include <gp/path.h>
#include <gp/storage.h>

#include <cstdio>

namespace HV::GP {

class FileStorage : public IStorage {
public:
    enum Lock : int { kNoLock = 0, kLockOrFail = 1, kLockAndWait = 2 };

    FileStorage() = default;
    ~FileStorage() override;

    // Mode 1 reads an existing file ("rb"); 2 writes a new one ("wb") and needs a file path with
    // a registered type; 3 reads and writes ("r+b"). For modes 2 and 3 a missing typed file is
    // created first. Another mode is refused and leaves the state as it was; a file that cannot
    // be opened or locked leaves the error state.
    bool open(const Path& path, std::uint32_t mode, int lock);
    void close();
    // Writes buffered bytes out and takes the file's size again.
    void flush();
    // The file's size; re-read on every call while writable.
    std::int64_t size();
    const Path& path() const { return path_; }

    std::uint32_t read(void* buffer, std::uint32_t length) override;
    std::uint32_t write(const void* buffer, std::uint32_t length) override;

protected:
    std::int64_t doTell() override;
    void doSeek(std::int64_t offset, int origin) override;

private:
    std::int64_t fileSize() const;

    Path path_;
    std::FILE* file_ = nullptr;
    std::int64_t size_ = 0;
    bool locked_ = false;
};

}  // namespace HV::GP
