// A stream over a resource linked into a module.
#pragma once

#include <gp/resource_storage.h>
#include <gp/stream.h>

namespace HV::GP {

class ResourceStream : public Stream {
public:
    ResourceStream() : Stream(&resource_) {}

    bool openById(HMODULE module, int id, const char* type) { return resource_.openById(module, id, type); }
    bool openByName(HMODULE module, const char* name, const char* type) {
        return resource_.openByName(module, name, type);
    }
    ResourceStorage& resourceStorage() { return resource_; }

private:
    ResourceStorage resource_;
};

}  // namespace HV::GP
