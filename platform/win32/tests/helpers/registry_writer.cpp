// Writes many values and keys into one registry key, for the test of writers in several processes.
// Usage: hvwin32_registry_writer <prefix> <count>
#include <win32/windows.h>

#include <hvtest/help_option.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    if (hv::test::answeredHelp(
            argc, argv,
            "usage: hvwin32_registry_writer <prefix> <count>\n"
            "A test-only writer of <count> values and keys into one registry key under HV_ROOT.\n"))
        return 0;
    if (argc != 3) return 2;
    std::string prefix = argv[1];
    int count = std::atoi(argv[2]);
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Concurrency", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                        &key, nullptr) != ERROR_SUCCESS)
        return 3;
    for (int i = 0; i < count; ++i) {
        std::string name = prefix + std::to_string(i);
        DWORD value = static_cast<DWORD>(i);
        if (RegSetValueExA(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4) !=
            ERROR_SUCCESS)
            return 4;
        if (i % 5 == 0) {
            HKEY sub = nullptr;
            if (RegCreateKeyExA(key, name.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr) !=
                ERROR_SUCCESS)
                return 5;
            RegCloseKey(sub);
        }
    }
    RegCloseKey(key);
    return 0;
}
