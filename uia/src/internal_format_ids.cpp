// The registry of named internal data kinds, for the life of the process.
#include <uia/drop_source.h>

#include <map>
#include <mutex>
#include <string>

namespace HV::UIA {

namespace {

struct KindRegistry {
    std::mutex lock;
    std::map<std::string, std::uint32_t> ids;
    std::uint32_t last = 0x3F3F3F3F;  // "????"
};

KindRegistry& registry() {
    static KindRegistry r;
    return r;
}

}  // namespace

std::uint32_t getInternalFormatId(const char* name) {
    KindRegistry& r = registry();
    std::lock_guard guard(r.lock);
    auto [it, added] = r.ids.try_emplace(name ? name : "", 0);
    if (added) it->second = ++r.last;
    return it->second;
}

}  // namespace HV::UIA
