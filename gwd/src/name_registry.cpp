/*
 * Interns narrow and wide strings. Each text is copied into a process-wide hash set for its
 * character type, guarded by a critical section, and the caller gets back the address of the
 * stored element. Because the set's nodes never move, equal texts always yield the same pointer,
 * so names can be compared by address. The two registries are function-local statics created on
 * first use. emptyName and emptyWideName look up the interned empty string once and cache its
 * address.
 */
#include <gwd/name_registry.h>

#include <gp/section_hold.h>

#include <win32/windows.h>

#include <unordered_set>

namespace HV::GWD {

namespace {

// A hash set whose elements never move, so the address of a stored string is its identity.
template <class String>
class Registry {
public:
    Registry() {
        InitializeCriticalSection(&section_);
        names_.max_load_factor(1.0f);
    }
    ~Registry() { DeleteCriticalSection(&section_); }
    Registry(const Registry&) = delete;
    Registry& operator=(const Registry&) = delete;

    const String* intern(typename String::const_pointer text, std::size_t length) {
        String key(text, length);  // made before the lock: the copy may throw
        GP::SectionHold held(section_);
        // When an equal string is already stored, insert keeps the existing element and returns
        // it, so the new key is discarded and the earlier address is handed back.
        return &*names_.insert(std::move(key)).first;
    }

private:
    CRITICAL_SECTION section_;
    std::unordered_set<String> names_;
};

Registry<std::string>& narrowRegistry() {
    static Registry<std::string> registry;
    return registry;
}

Registry<std::u16string>& wideRegistry() {
    static Registry<std::u16string> registry;
    return registry;
}

}  // namespace

const std::string* internName(std::string_view text) {
    return narrowRegistry().intern(text.data(), text.size());
}

const std::u16string* internWideName(std::u16string_view text) {
    return wideRegistry().intern(text.data(), text.size());
}

const std::string* emptyName() {
    static const std::string* const name = internName({});
    return name;
}

const std::u16string* emptyWideName() {
    static const std::u16string* const name = internWideName({});
    return name;
}

}  // namespace HV::GWD
