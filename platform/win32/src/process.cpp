// The current process.
#include <win32/winbase.h>

#include <unistd.h>
#include <cstdio>
#include <cstdlib>

extern "C" {

DWORD GetCurrentProcessId() {
    return static_cast<DWORD>(::getpid());
}

HANDLE GetCurrentProcess() {
    return reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-1));
}

BOOL IsDebuggerPresent() {
    return FALSE;
}

// exit() runs the static destructors and atexit handlers of every loaded library, which is
// where their detach work happens, as DLL_PROCESS_DETACH does on Windows.
void ExitProcess(UINT exitCode) {
    std::fflush(nullptr);
    std::exit(static_cast<int>(exitCode));
}

}  // extern "C"
