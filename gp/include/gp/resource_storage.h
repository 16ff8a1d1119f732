// A storage over a resource linked into a module, read in place.
#pragma once

#include <gp/memory_storage.h>
#include <gp/storage.h>

#include <win32/wintypes.h>

#include <memory>

namespace HV::GP {

class ResourceStorage : public IStorage {
public:
    ResourceStorage() = default;

    // False when the resource cannot be found or loaded; the storage is then closed (also when
    // it was open before).
    bool openById(HMODULE module, int id, const char* type);
    bool openByName(HMODULE module, const char* name, const char* type);
    void close();

    std::uint32_t read(void* buffer, std::uint32_t length) override;
    std::uint32_t write(const void* buffer, std::uint32_t length) override;

protected:
    std::int64_t doTell() override;
    void doSeek(std::int64_t offset, int origin) override;

private:
    bool openResource(HMODULE module, const char* name, const char* type);

    std::unique_ptr<MemoryStorage> inner_;
};

}  // namespace HV::GP
