// Modules over the dynamic loader. HMODULE is the load address (dladdr's dli_fbase), so a module
// can find itself from any of its own addresses, and the loader's reference counts are mirrored
// to call DllMain on the first load and the last free.
#include "module_registry.h"

#include <win32/internal/hv_root.h>
#include <win32/internal/last_error.h>
#include <win32/internal/path_mapping.h>
#include <win32/internal/text.h>
#include <win32/libloaderapi.h>
#include <win32/winbase.h>

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

namespace hv::win32 {
namespace {

constexpr std::uintptr_t kPageMask = 0xFFF;

std::string programPath() {
    char buffer[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
}

std::string absolutePath(const char* path) {
    char resolved[PATH_MAX];
    return ::realpath(path, resolved) ? std::string(resolved) : std::string(path);
}

// The page where an object's lowest loaded segment starts; 0 for an object with nothing loaded.
std::uintptr_t moduleBase(const dl_phdr_info* info) {
    std::uintptr_t lowest = UINTPTR_MAX;
    for (int i = 0; i < info->dlpi_phnum; ++i)
        if (info->dlpi_phdr[i].p_type == PT_LOAD)
            lowest = std::min<std::uintptr_t>(lowest, info->dlpi_phdr[i].p_vaddr);
    if (lowest == UINTPTR_MAX) return 0;
    return (info->dlpi_addr + lowest) & ~kPageMask;
}

int collectModule(dl_phdr_info* info, size_t, void* data) {
    auto* modules = static_cast<std::vector<ModuleInfo>*>(data);
    std::uintptr_t base = moduleBase(info);
    if (!base) return 0;
    bool program = modules->empty();
    std::string path =
        program ? programPath() : (info->dlpi_name && *info->dlpi_name ? absolutePath(info->dlpi_name) : "");
    if (!program && path.empty()) return 0;  // the vDSO
    modules->push_back(ModuleInfo{base, std::move(path)});
    return 0;
}

// The first entry of the walk is the program; its name is empty, its path is the executable's.
int collectProgram(dl_phdr_info* info, size_t, void* data) {
    *static_cast<std::uintptr_t*>(data) = moduleBase(info);
    return 1;  // stop: the rest of the walk may change under loads on other threads
}

// Modules this process loaded through LoadLibrary, with Windows' reference count.
struct LoadedLibrary {
    void* handle;
    int count;
    DLLMAIN dllMain;
};

// The loader lock orders module walks against loads and frees, as Windows' loader lock does, so
// a walk never meets a library half loaded or half unloaded. It also guards the table. It is
// recursive because DllMain and a library's constructors may call module functions themselves.
struct LibraryTable {
    std::recursive_mutex loaderLock;
    std::map<std::uintptr_t, LoadedLibrary> libraries;
};

LibraryTable& libraries() {
    static LibraryTable* t = new LibraryTable;
    return *t;
}

std::string lowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

bool endsWith(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::string baseName(const std::string& path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The file names a Windows module name may stand for here: as given; "x.dll" as "x.so"; and
// with ".so" added when there is no extension, as Windows adds ".dll". Lower case.
std::vector<std::string> fileNameCandidates(const std::string& name) {
    std::string lower = lowered(name);
    std::vector<std::string> names{lower};
    if (endsWith(lower, ".dll"))
        names.push_back(lower.substr(0, lower.size() - 4) + ".so");
    else if (baseName(lower).find('.') == std::string::npos)
        names.push_back(lower + ".so");
    return names;
}

// A module name to a Linux path: Windows paths through the file system's mapping (so the case of
// a registered path need not match the disk); bare names and Linux paths stay as they are.
// Empty when a Windows path leads nowhere.
std::string linuxPathOf(std::string path) {
    bool windowsPath = (path.size() >= 2 && path[1] == ':') || path.find('\\') != std::string::npos;
    if (!windowsPath) return path;
    MappedPath mapped;
    if (mapWindowsPath(toUtf16(path), MapMode::Existing, &mapped) != ERROR_SUCCESS) return "";
    return mapped.linux;
}

std::string windowsPathOf(const std::string& linuxPath) {
    return toUtf8(windowsPathFromLinux(linuxPath));
}

HMODULE moduleOfHandle(void* handle) {
    link_map* map = nullptr;
    if (::dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || !map) return nullptr;
    return moduleOfAddress(map->l_ld);
}

HMODULE findLoaded(const std::string& name) {
    std::string path = linuxPathOf(name);
    if (path.empty()) return nullptr;
    auto modules = loadedModules();
    bool withPath = path.find('/') != std::string::npos;
    for (const auto& candidate : fileNameCandidates(path))
        for (const auto& module : modules)
            if ((withPath ? lowered(module.path) : lowered(baseName(module.path))) == candidate)
                return reinterpret_cast<HMODULE>(module.base);
    return nullptr;
}

void* openLibrary(const std::string& name) {
    std::string path = linuxPathOf(name);
    if (path.empty()) return nullptr;
    bool withPath = path.find('/') != std::string::npos;
    std::string programDir = programPath();
    programDir = programDir.substr(0, programDir.find_last_of('/') + 1);
    std::vector<std::string> names{path};
    if (endsWith(lowered(path), ".dll"))
        names.push_back(path.substr(0, path.size() - 4) + ".so");
    else if (baseName(path).find('.') == std::string::npos)
        names.push_back(path + ".so");
    // Windows finds "Avrt.dll" whatever the case of its name, and the stand-ins of system DLLs
    // are named in lower case: a bare Windows module name may also mean the lower-case ".so".
    if (!withPath && endsWith(lowered(path), ".dll")) {
        std::string lower = lowered(path.substr(0, path.size() - 4) + ".so");
        if (std::find(names.begin(), names.end(), lower) == names.end()) names.push_back(lower);
    }
    for (const auto& candidate : names) {
        // Windows looks in the program's folder first.
        if (!withPath && !programDir.empty()) {
            std::string local = programDir + candidate;
            if (::access(local.c_str(), F_OK) == 0)
                if (void* handle = ::dlopen(local.c_str(), RTLD_NOW | RTLD_LOCAL)) return handle;
        }
        if (void* handle = ::dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL)) return handle;
    }
    return nullptr;
}

// The DllMain the module itself exports (not one found in a library it depends on).
DLLMAIN dllMainOf(void* handle, HMODULE module) {
    void* symbol = ::dlsym(handle, "DllMain");
    if (!symbol) return nullptr;
    Dl_info info{};
    if (!::dladdr(symbol, &info) || info.dli_fbase != static_cast<void*>(module)) return nullptr;
    return reinterpret_cast<DLLMAIN>(symbol);
}

// At exit, libraries still loaded see DLL_PROCESS_DETACH with a non-null reserved argument, as
// on Windows at process termination. Registered after the library's own static constructors,
// so it runs before its static destructors.
void detachAtExit() {
    auto& table = libraries();
    std::lock_guard guard(table.loaderLock);
    for (auto it = table.libraries.rbegin(); it != table.libraries.rend(); ++it) {
        if (it->second.count <= 0 || !it->second.dllMain) continue;
        DLLMAIN dllMain = it->second.dllMain;
        it->second.dllMain = nullptr;
        dllMain(reinterpret_cast<HINSTANCE>(it->first), DLL_PROCESS_DETACH, reinterpret_cast<LPVOID>(1));
    }
}

HMODULE loadLibrary(const std::string& name, DWORD flags) {
    auto& table = libraries();
    std::lock_guard guard(table.loaderLock);
    void* handle = openLibrary(name);
    if (!handle) {
        setLastErrorInternal(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    HMODULE module = moduleOfHandle(handle);
    if (!module) {
        ::dlclose(handle);
        setLastErrorInternal(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    auto key = reinterpret_cast<std::uintptr_t>(module);
    auto it = table.libraries.find(key);
    if (it != table.libraries.end() && it->second.count > 0) {
        ++it->second.count;
        ::dlclose(handle);  // the table's handle keeps it loaded
        return module;
    }
    bool runInit = !(flags & (DONT_RESOLVE_DLL_REFERENCES | LOAD_LIBRARY_AS_DATAFILE |
                              LOAD_LIBRARY_AS_IMAGE_RESOURCE | LOAD_LIBRARY_AS_DATAFILE_EXCLUSIVE));
    DLLMAIN dllMain = runInit ? dllMainOf(handle, module) : nullptr;
    table.libraries[key] = LoadedLibrary{handle, 1, dllMain};
    if (dllMain) {
        if (!dllMain(module, DLL_PROCESS_ATTACH, nullptr)) {
            // A failed attach is followed by a detach, and the load fails.
            dllMain(module, DLL_PROCESS_DETACH, nullptr);
            table.libraries.erase(key);
            ::dlclose(handle);
            setLastErrorInternal(ERROR_DLL_INIT_FAILED);
            return nullptr;
        }
        std::atexit(detachAtExit);
    }
    return module;
}

DWORD copyOut(const std::u16string& text, LPWSTR out, DWORD size) {
    if (size == 0) {
        setLastErrorInternal(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    if (text.size() >= size) {
        // Truncated and terminated; the full size comes back with ERROR_INSUFFICIENT_BUFFER.
        text.copy(out, size - 1);
        out[size - 1] = 0;
        setLastErrorInternal(ERROR_INSUFFICIENT_BUFFER);
        return size;
    }
    text.copy(out, text.size());
    out[text.size()] = 0;
    setLastErrorInternal(ERROR_SUCCESS);
    return static_cast<DWORD>(text.size());
}

}  // namespace

std::vector<ModuleInfo> loadedModules() {
    std::vector<ModuleInfo> modules;
    std::lock_guard guard(libraries().loaderLock);
    ::dl_iterate_phdr(collectModule, &modules);
    return modules;
}

// Without the loader lock: the program is loaded before anything else and never moves, so a
// caller never waits here for a load on another thread.
HMODULE programModule() {
    static const HMODULE program = [] {
        std::uintptr_t base = 0;
        ::dl_iterate_phdr(collectProgram, &base);
        return reinterpret_cast<HMODULE>(base);
    }();
    return program;
}

HMODULE moduleOfAddress(const void* address) {
    Dl_info info{};
    if (!::dladdr(address, &info) || !info.dli_fbase) return nullptr;
    return static_cast<HMODULE>(info.dli_fbase);
}

}  // namespace hv::win32

using namespace hv::win32;

extern "C" {

HMODULE GetModuleHandleW(LPCWSTR moduleName) {
    if (!moduleName) return programModule();
    HMODULE module = findLoaded(toUtf8(moduleName));
    if (!module) setLastErrorInternal(ERROR_MOD_NOT_FOUND);
    return module;
}

HMODULE GetModuleHandleA(LPCSTR moduleName) {
    if (!moduleName) return programModule();
    HMODULE module = findLoaded(moduleName);
    if (!module) setLastErrorInternal(ERROR_MOD_NOT_FOUND);
    return module;
}

BOOL GetModuleHandleExW(DWORD flags, LPCWSTR moduleName, HMODULE* module) {
    if (!module) {
        setLastErrorInternal(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *module = (flags & GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS) ? moduleOfAddress(moduleName)
                                                               : GetModuleHandleW(moduleName);
    if (!*module) {
        setLastErrorInternal(ERROR_MOD_NOT_FOUND);
        return FALSE;
    }
    return TRUE;
}

DWORD GetModuleFileNameW(HMODULE module, LPWSTR fileName, DWORD size) {
    if (!module || module == programModule()) {
        std::string path = programPath();
        if (!path.empty()) return copyOut(toUtf16(windowsPathOf(path)), fileName, size);
    }
    auto modules = loadedModules();
    auto base = reinterpret_cast<std::uintptr_t>(module ? module : programModule());
    for (const auto& m : modules)
        if (m.base == base) return copyOut(toUtf16(windowsPathOf(m.path)), fileName, size);
    setLastErrorInternal(ERROR_MOD_NOT_FOUND);
    return 0;
}

DWORD GetModuleFileNameA(HMODULE module, LPSTR fileName, DWORD size) {
    std::u16string wide(MAX_PATH * 4, u'\0');
    DWORD length = GetModuleFileNameW(module, wide.data(), static_cast<DWORD>(wide.size()));
    if (length == 0) return 0;
    std::string narrow = toUtf8(std::u16string_view(wide.data(), length));
    if (size == 0) {
        setLastErrorInternal(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    if (narrow.size() >= size) {
        narrow.copy(fileName, size - 1);
        fileName[size - 1] = 0;
        setLastErrorInternal(ERROR_INSUFFICIENT_BUFFER);
        return size;
    }
    narrow.copy(fileName, narrow.size());
    fileName[narrow.size()] = 0;
    return static_cast<DWORD>(narrow.size());
}

HMODULE LoadLibraryExW(LPCWSTR fileName, HANDLE, DWORD flags) {
    if (!fileName || !*fileName) {
        setLastErrorInternal(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return loadLibrary(toUtf8(fileName), flags);
}

HMODULE LoadLibraryW(LPCWSTR fileName) {
    return LoadLibraryExW(fileName, nullptr, 0);
}

HMODULE LoadLibraryA(LPCSTR fileName) {
    if (!fileName || !*fileName) {
        setLastErrorInternal(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return loadLibrary(fileName, 0);
}

BOOL FreeLibrary(HMODULE module) {
    auto& table = libraries();
    std::lock_guard guard(table.loaderLock);
    auto it = table.libraries.find(reinterpret_cast<std::uintptr_t>(module));
    if (it == table.libraries.end() || it->second.count <= 0) {
        setLastErrorInternal(ERROR_MOD_NOT_FOUND);
        return FALSE;
    }
    if (--it->second.count > 0) return TRUE;
    LoadedLibrary library = it->second;
    table.libraries.erase(it);
    if (library.dllMain) library.dllMain(module, DLL_PROCESS_DETACH, nullptr);
    ::dlclose(library.handle);
    return TRUE;
}

FARPROC GetProcAddress(HMODULE module, LPCSTR procName) {
    if (!procName || IS_INTRESOURCE(procName)) {
        setLastErrorInternal(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    auto base = reinterpret_cast<std::uintptr_t>(module ? module : programModule());
    const bool program = base == reinterpret_cast<std::uintptr_t>(programModule());
    // Held from the walk to the lookup, so the module cannot be freed in between; the program
    // needs neither.
    std::unique_lock guard(libraries().loaderLock, std::defer_lock);
    if (!program) guard.lock();
    std::string path = program ? programPath() : std::string();
    if (!program)
        for (const auto& m : loadedModules())
            if (m.base == base) path = m.path;
    if (path.empty()) {
        setLastErrorInternal(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    // A handle without loading anything: the module is loaded already.
    void* handle = program ? ::dlopen(nullptr, RTLD_LAZY) : ::dlopen(path.c_str(), RTLD_LAZY | RTLD_NOLOAD);
    void* symbol = handle ? ::dlsym(handle, procName) : nullptr;
    if (handle) ::dlclose(handle);
    // Only the module's own exports count, not those of the libraries it depends on.
    if (!symbol || moduleOfAddress(symbol) != reinterpret_cast<HMODULE>(base)) {
        setLastErrorInternal(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    return reinterpret_cast<FARPROC>(symbol);
}

BOOL DisableThreadLibraryCalls(HMODULE) {
    return TRUE;
}

}  // extern "C"
