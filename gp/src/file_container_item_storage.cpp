#include <gp/file_container_item_storage.h>

namespace HV::GP {

FileContainerItemStorage::~FileContainerItemStorage() {
    close();
}

void FileContainerItemStorage::close() {
    detach();
    container_.reset();
    lock_ = false;
}

bool FileContainerItemStorage::open(const Path& path, std::uint32_t mode, int lock) {
    close();
    container_ = std::make_unique<FileContainerStorage>(lock);
    if (container_->open(path, mode, 0, FileContainerStorage::kUnlimited)) {
        const FileContainerParser* level = container_->innermostLevel();
        if (level != nullptr && level->item().size != 0) {
            const auto position = static_cast<std::int64_t>(level->item().dataPosition);
            const auto length = static_cast<std::int64_t>(level->item().size);
            container_->seek(position, kFromBegin);
            if (container_->isReadable() && init(position, length, container_.get(), false)) {
                lock_ = lock != 0;
                return true;
            }
        }
    }
    close();
    return false;
}

}  // namespace HV::GP
