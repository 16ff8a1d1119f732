// Translated texts. The libraries keep their texts in the source as English keys and look them up
// in named tables ("application", "lib", "keys"), each loaded from a "LOCA" resource named after
// the table and the language ("lib_DEU"). A key the table lacks stands for itself, which is every
// key when no such resource is linked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include <win32/wintypes.h>

namespace HV::GP {

// Chooses where tables come from. A language code (its first 15 characters, kept as given) wins;
// without one, a module selects the user's default language; with neither, no tables are wanted.
// Only tables created afterwards see the choice.
void selectLanguage(HMODULE module, const char* language);
void setStringResources(HMODULE module, const char* language);

class StringTable {
public:
    explicit StringTable(const char* tableName);
    // A table over MO catalogue bytes held by the caller (read once, here).
    StringTable(const std::uint8_t* catalogue, std::size_t size);
    StringTable(const StringTable&) = delete;
    StringTable& operator=(const StringTable&) = delete;

    // The text for a zero-terminated UTF-8 key: its translation, else the key itself. The
    // reference stays valid as long as the table; equal key texts give the same string object.
    const std::u16string& get(const char* key);

    // Entries loaded from the catalogue.
    std::size_t size() const { return table_.size(); }

private:
    std::map<std::string, std::string> table_;
    std::map<std::string, std::u16string> cache_;
};

// The process-wide tables "application" and "lib", created on first use.
StringTable& applicationStrings();
StringTable& libStrings();

namespace DETAIL {

// The selected language ("" at load; "\x01" when no tables are wanted) and module.
const char* selectedLanguage();
HMODULE selectedModule();
// The resource name of a table for the selected language ("lib_DEU"), empty when none loads.
std::string tableResourceName(const char* tableName);

}  // namespace DETAIL

}  // namespace HV::GP
