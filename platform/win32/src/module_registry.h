// What the loader knows about the modules of this process: the loaded objects (program and
// shared libraries) with their base addresses and paths.
#pragma once

#include <win32/wintypes.h>

#include <cstdint>
#include <string>
#include <vector>

namespace hv::win32 {

struct ModuleInfo {
    std::uintptr_t base;
    std::string path;  // absolute Linux path
};

// Every object loaded in the process, the program first.
std::vector<ModuleInfo> loadedModules();

// The program's HMODULE.
HMODULE programModule();

// The module containing an address, or null.
HMODULE moduleOfAddress(const void* address);

}  // namespace hv::win32
