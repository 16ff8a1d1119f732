// A process without a display for the length of a scope: neither the null display named
// (HV_DISPLAY) nor a screen (DISPLAY). What the two held comes back at the end.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

namespace hv::test {

class NoDisplay {
public:
    NoDisplay() {
        for (Saved& saved : saved_) {
            if (const char* value = std::getenv(saved.name)) saved.value = value;
            ::unsetenv(saved.name);
        }
    }
    ~NoDisplay() {
        for (const Saved& saved : saved_)
            if (saved.value) ::setenv(saved.name, saved.value->c_str(), 1);
    }
    NoDisplay(const NoDisplay&) = delete;
    NoDisplay& operator=(const NoDisplay&) = delete;

private:
    struct Saved {
        const char* name;
        std::optional<std::string> value;
    };
    Saved saved_[2] = {{"HV_DISPLAY", {}}, {"DISPLAY", {}}};
};

}  // namespace hv::test
