#include "driver_list.h"

#include <asio/asio.h>

#include <win32/objbase.h>
#include <win32/windows.h>
#include <win32/winreg.h>

#include <cctype>

namespace {

std::string readString(HKEY key, const char* name) {
    char value[256] = {};
    DWORD size = sizeof value - 1;
    DWORD type = 0;
    if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(value), &size) != ERROR_SUCCESS ||
        type != REG_SZ)
        return {};
    return value;
}

bool sameNoCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

}  // namespace

std::vector<InstalledDriver> installedDrivers() {
    std::vector<InstalledDriver> drivers;
    HKEY list;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kAsioDriverListKey, 0, KEY_READ, &list) != ERROR_SUCCESS)
        return drivers;
    for (DWORD index = 0;; ++index) {
        char name[256];
        DWORD length = sizeof name;
        if (RegEnumKeyExA(list, index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        HKEY key;
        if (RegOpenKeyExA(list, name, 0, KEY_READ, &key) != ERROR_SUCCESS) continue;
        InstalledDriver driver;
        driver.name = name;
        driver.description = readString(key, "Description");
        const std::string clsid = readString(key, "CLSID");
        driver.clsidText.assign(clsid.begin(), clsid.end());
        driver.clsidValid =
            !clsid.empty() && CLSIDFromString(driver.clsidText.c_str(), &driver.clsid) == S_OK;
        RegCloseKey(key);
        drivers.push_back(std::move(driver));
    }
    RegCloseKey(list);
    return drivers;
}

bool findDriver(const std::string& name, InstalledDriver& out) {
    for (InstalledDriver& driver : installedDrivers()) {
        if (name.empty() || sameNoCase(driver.name, name)) {
            out = std::move(driver);
            return true;
        }
    }
    return false;
}
