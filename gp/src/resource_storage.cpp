#include <gp/resource_storage.h>

#include <win32/windows.h>

namespace HV::GP {

bool ResourceStorage::openById(HMODULE module, int id, const char* type) {
    return openResource(module, MAKEINTRESOURCEA(id), type);
}

bool ResourceStorage::openByName(HMODULE module, const char* name, const char* type) {
    return openResource(module, name, type);
}

bool ResourceStorage::openResource(HMODULE module, const char* name, const char* type) {
    close();
    HRSRC found = FindResourceA(module, name, type);
    if (found == nullptr) return false;
    HGLOBAL loaded = LoadResource(module, found);
    if (loaded == nullptr) return false;
    const DWORD size = SizeofResource(module, found);
    const void* bytes = LockResource(loaded);
    if (bytes == nullptr) return false;
    // Linked resources are read-only: the inner storage never writes them.
    inner_ = std::make_unique<MemoryStorage>(bytes, size);
    mode_ = kRead;
    state_ = inner_->state();
    return true;
}

void ResourceStorage::close() {
    inner_.reset();
    mode_ = kNoMode;
    state_ = kClosed;
}

std::uint32_t ResourceStorage::read(void* buffer, std::uint32_t length) {
    if (!isReadable()) return 0;
    const std::uint32_t count = inner_->read(buffer, length);
    state_ = inner_->state();
    return count;
}

std::uint32_t ResourceStorage::write(const void* buffer, std::uint32_t length) {
    if (!isReadable()) return 0;
    const std::uint32_t count = inner_->write(buffer, length);
    state_ = inner_->state();
    return count;
}

std::int64_t ResourceStorage::doTell() {
    return inner_ ? inner_->tell() : -1;
}

void ResourceStorage::doSeek(std::int64_t offset, int origin) {
    if (!inner_ || (origin == kFromCurrent && !isReadable())) return;
    inner_->seek(offset, origin);
    state_ = inner_->state();
}

}  // namespace HV::GP
