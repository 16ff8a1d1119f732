// The in-memory form of one registry hive, and its text file format.
#pragma once

#include <win32/wintypes.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace hv::win32 {

struct RegistryValue {
    std::u16string name;
    DWORD type = 0;
    std::vector<BYTE> data;
};

class RegistryKeyNode {
public:
    explicit RegistryKeyNode(std::u16string name = {}) : name_(std::move(name)) {}

    const std::u16string& name() const { return name_; }

    // Subkeys in the registry's order: by their upper-case names.
    const std::vector<std::unique_ptr<RegistryKeyNode>>& subkeys() const { return subkeys_; }
    const RegistryKeyNode* findSubkey(std::u16string_view name) const;
    RegistryKeyNode* findSubkey(std::u16string_view name);
    RegistryKeyNode& addSubkey(std::u16string name);
    bool removeSubkey(std::u16string_view name);

    // Values in the order they were first set.
    const std::vector<RegistryValue>& values() const { return values_; }
    const RegistryValue* findValue(std::u16string_view name) const;
    void setValue(std::u16string_view name, DWORD type, std::vector<BYTE> data);
    bool removeValue(std::u16string_view name);

    std::unique_ptr<RegistryKeyNode> clone() const;

private:
    std::u16string name_;
    std::vector<std::unique_ptr<RegistryKeyNode>> subkeys_;
    std::vector<RegistryValue> values_;
};

// Follows a path of key names (matched without case); null when a key is missing.
const RegistryKeyNode* findKeyPath(const RegistryKeyNode& root, const std::vector<std::u16string>& path);
RegistryKeyNode* findKeyPath(RegistryKeyNode& root, const std::vector<std::u16string>& path);

// The hive file: a header line, one "key" line per key followed by its "value" lines, and an "end"
// line with the CRC-32 of everything before it, so a truncated or altered file is recognised.
std::string serializeHive(const RegistryKeyNode& root);
// Null with a reason when the text is not a complete, intact hive.
std::unique_ptr<RegistryKeyNode> parseHive(std::string_view text, std::string* reason);

}  // namespace hv::win32
