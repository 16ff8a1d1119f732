// The bytes of one item inside a file container, as a storage of their own: a range over the
// container's logical stream. Opened from a path that carries a container subpath.
#pragma once

#include <gp/file_container_storage.h>
#include <gp/range_limiting_storage.h>

#include <memory>

namespace HV::GP {

class FileContainerItemStorage : public RangeLimitingStorage {
public:
    FileContainerItemStorage() = default;
    ~FileContainerItemStorage() override;

    // Only reading is built (mode 1). False when the container or the item cannot be opened.
    bool open(const Path& path, std::uint32_t mode, int lock);
    void close();

    const FileContainerStorage* container() const { return container_.get(); }
    bool locked() const { return lock_; }

private:
    std::unique_ptr<FileContainerStorage> container_;
    bool lock_ = false;
};

}  // namespace HV::GP
