// hvregsvr32: registers or unregisters an in-process COM server, as regsvr32 does on Windows:
// loads the library and calls its DllRegisterServer (or, with /u, DllUnregisterServer).
//
//   hvregsvr32 [/u] [/s] <library>
//
// The library is a Linux path or a Windows path. Exit codes as regsvr32's: 0 done, 1 bad
// arguments, 2 COM could not start, 3 the library did not load, 4 it lacks the entry point,
// 5 the entry point failed.
#include <win32/internal/text.h>
#include <win32/libloaderapi.h>
#include <win32/ole2.h>
#include <win32/windows.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

enum ExitCode {
    kDone = 0,
    kBadArguments = 1,
    kComFailed = 2,
    kLoadFailed = 3,
    kNoEntry = 4,
    kCallFailed = 5
};

constexpr char kUsage[] =
    "usage: hvregsvr32 [/u] [/s] <library>\n"
    "Registers an in-process COM server (with /u: unregisters it) in the registry under HV_ROOT;\n"
    "/s says nothing on success.\n";

int usage(const char* problem, const char* argument) {
    if (problem) std::fprintf(stderr, "hvregsvr32: %s%s\n", problem, argument);
    std::fputs(kUsage, stderr);
    return kBadArguments;
}

// Words for the codes a load or a registration ends with, as regsvr32 shows the system's message.
std::string loadErrorWords(DWORD code) {
    switch (code) {
        case ERROR_MOD_NOT_FOUND:
            return "the file is missing, or it or a library it needs could not be loaded";
        case ERROR_INVALID_PARAMETER:
            return "no file name";
        case ERROR_DLL_INIT_FAILED:
            return "the library's initialisation failed";
        default:
            return "an unknown error";
    }
}

std::string resultWords(HRESULT hr) {
    switch (hr) {
        case E_ACCESSDENIED:
            return "access denied: the registry under HV_ROOT cannot be written";
        case E_OUTOFMEMORY:
            return "out of memory";
        case E_UNEXPECTED:
            return "an unexpected failure";
        case E_FAIL:
            return "it failed";
        default: {
            constexpr DWORD kWin32CodeMask = 0xFFFF;  // a Win32 code's HRESULT keeps it in its low word
            const DWORD code = static_cast<DWORD>(hr) & kWin32CodeMask;
            return hr == HRESULT_FROM_WIN32(code) ? loadErrorWords(code) : "a failure";
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    bool unregister = false, silent = false;
    const char* library = nullptr;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (!std::strcmp(arg, "--help") || !std::strcmp(arg, "-h") || !std::strcmp(arg, "/?")) {
            std::fputs(kUsage, stdout);
            return kDone;
        }
        bool option = (arg[0] == '/' || arg[0] == '-') && arg[1] && !arg[2];
        if (option && (arg[1] == 'u' || arg[1] == 'U')) {
            unregister = true;
        } else if (option && (arg[1] == 's' || arg[1] == 'S')) {
            silent = true;
        } else if (!library && arg[0] != '-') {
            library = arg;
        } else {
            return usage(library && arg[0] != '-' ? "one library at a time: " : "unknown option ", arg);
        }
    }
    if (!library) return usage("no library named", "");
    const char* entry = unregister ? "DllUnregisterServer" : "DllRegisterServer";

    if (FAILED(OleInitialize(nullptr))) {
        std::fprintf(stderr, "hvregsvr32: COM could not be initialised\n");
        return kComFailed;
    }
    int result = kDone;
    HMODULE module = LoadLibraryW(hv::win32::toUtf16(library).c_str());
    if (!module) {
        const DWORD error = GetLastError();
        std::fprintf(stderr, "hvregsvr32: the module \"%s\" failed to load: %s (error %u)\n", library,
                     loadErrorWords(error).c_str(), static_cast<unsigned>(error));
        result = kLoadFailed;
    } else {
        auto call = reinterpret_cast<HRESULT (*)()>(GetProcAddress(module, entry));
        if (!call) {
            std::fprintf(stderr, "hvregsvr32: the module \"%s\" has no entry point %s\n", library, entry);
            result = kNoEntry;
        } else if (HRESULT hr = call(); FAILED(hr)) {
            std::fprintf(stderr, "hvregsvr32: %s in \"%s\" failed: %s (0x%08X)\n", entry, library,
                         resultWords(hr).c_str(), static_cast<unsigned>(hr));
            result = kCallFailed;
        } else if (!silent) {
            std::printf("%s in %s succeeded.\n", entry, library);
        }
        FreeLibrary(module);
    }
    OleUninitialize();
    return result;
}
