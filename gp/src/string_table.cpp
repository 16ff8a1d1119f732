#include <gp/string_table.h>

#include <gp/mo_catalogue.h>
#include <gp/text_conversion.h>

#include <win32/windows.h>

#include <cstring>

namespace HV::GP {

namespace {

constexpr std::size_t kLanguageUnits = 15;

HMODULE gModule = nullptr;
char gLanguage[kLanguageUnits + 1] = {};

const char* languageOfUser() {
    switch (GetUserDefaultLangID() & 0x3FF) {
        case 7:
            return "DEU";
        case 10:
            return "SPA";
        case 12:
            return "FRA";
        case 16:
            return "ITA";
        case 17:
            return "JPN";
        default:
            return "ENG";
    }
}

}  // namespace

void selectLanguage(HMODULE module, const char* language) {
    gModule = module;
    if (language != nullptr && language[0] != '\0') {
        std::strncpy(gLanguage, language, kLanguageUnits);
        gLanguage[kLanguageUnits] = '\0';
    } else if (module != nullptr) {
        std::strcpy(gLanguage, languageOfUser());
    } else {
        gLanguage[0] = '\x01';
        gLanguage[1] = '\0';
    }
}

void setStringResources(HMODULE module, const char* language) {
    selectLanguage(module, language);
}

namespace DETAIL {

const char* selectedLanguage() {
    return gLanguage;
}

HMODULE selectedModule() {
    return gModule;
}

std::string tableResourceName(const char* tableName) {
    if (static_cast<unsigned char>(gLanguage[0]) <= 1 || tableName == nullptr) return {};
    return std::string(tableName) + "_" + gLanguage;
}

}  // namespace DETAIL

StringTable::StringTable(const char* tableName) {
    const std::string name = DETAIL::tableResourceName(tableName);
    if (name.empty()) return;
    HRSRC resource = FindResourceA(gModule, name.c_str(), "LOCA");
    if (resource == nullptr) return;
    HGLOBAL loaded = LoadResource(gModule, resource);
    const DWORD size = SizeofResource(gModule, resource);
    const void* bytes = loaded != nullptr ? LockResource(loaded) : nullptr;
    if (bytes == nullptr) return;
    DETAIL::parseMoCatalogue(static_cast<const std::uint8_t*>(bytes), size, table_);
}

StringTable::StringTable(const std::uint8_t* catalogue, std::size_t size) {
    DETAIL::parseMoCatalogue(catalogue, size, table_);
}

const std::u16string& StringTable::get(const char* key) {
    const std::string text = key != nullptr ? key : "";
    auto cached = cache_.find(text);
    if (cached != cache_.end()) return cached->second;
    auto entry = table_.find(text);
    const std::string& source = entry != table_.end() ? entry->second : text;
    return cache_.emplace(text, utf8ToWide(source.c_str())).first->second;
}

StringTable& applicationStrings() {
    static StringTable table("application");
    return table;
}

StringTable& libStrings() {
    static StringTable table("lib");
    return table;
}

}  // namespace HV::GP
