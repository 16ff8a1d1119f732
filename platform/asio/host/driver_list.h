// The ASIO drivers installed on the machine, as every host finds them: the subkeys of
// HKEY_LOCAL_MACHINE\SOFTWARE\ASIO with their "CLSID" and "Description" values.
#pragma once

#include <win32/wintypes.h>

#include <string>
#include <vector>

struct InstalledDriver {
    std::string name;         // the subkey
    std::string description;  // empty when missing
    std::u16string clsidText;
    CLSID clsid{};
    bool clsidValid = false;
};

std::vector<InstalledDriver> installedDrivers();

// The driver of that name (compared without case), or the first one when `name` is empty.
// False when there is none.
bool findDriver(const std::string& name, InstalledDriver& out);
