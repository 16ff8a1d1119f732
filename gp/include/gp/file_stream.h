// A stream over a file, or over an item inside a file container when the path carries a
// container subpath.
#pragma once

#include <gp/file_container_item_storage.h>
#include <gp/file_storage.h>
#include <gp/stream.h>

namespace HV::GP {

template <class Base>
class FileStreamBase : public Base {
public:
    FileStreamBase() { Base::setStorage(&file_); }
    ~FileStreamBase() override {
        item_.close();
        file_.close();
    }

    // Opens the file, or the container item the path's subpath names, and reads through it.
    bool open(const Path& path, std::uint32_t mode, int lock = FileStorage::kNoLock) {
        item_.close();
        file_.close();
        if (path.hasSubpath()) {
            Base::setStorage(&item_);
            return item_.open(path, mode, lock);
        }
        Base::setStorage(&file_);
        return file_.open(path, mode, lock);
    }

    FileStorage& fileStorage() { return file_; }
    FileContainerItemStorage& itemStorage() { return item_; }

private:
    FileStorage file_;
    FileContainerItemStorage item_;
};

class FileStream : public FileStreamBase<Stream> {};

}  // namespace HV::GP
