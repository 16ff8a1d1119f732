// Small helpers shared by the Win32 stand-in's tests.
#pragma once

#include <hvtest/temp_dir.h>
#include <win32/windows.h>

#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace hv::win32::test {

// Closes a handle at the end of a scope.
class ScopedHandle {
public:
    explicit ScopedHandle(HANDLE handle = nullptr) : handle_(handle) {}
    ~ScopedHandle() {
        if (handle_) CloseHandle(handle_);
    }
    ScopedHandle(const ScopedHandle&) = delete;
    ScopedHandle& operator=(const ScopedHandle&) = delete;
    HANDLE get() const { return handle_; }
    operator HANDLE() const { return handle_; }

private:
    HANDLE handle_;
};

// Runs a lambda on a CreateThread thread; the returned handle is signalled when it ends.
template <class F>
HANDLE startThread(F* body) {
    return CreateThread(
        nullptr, 0, [](LPVOID p) -> DWORD { return (*static_cast<F*>(p))(); }, body, 0, nullptr);
}

// Registers a window class of the process with nothing but a name and a procedure.
inline ATOM registerSimpleClass(const char16_t* name, WNDPROC proc) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = proc;
    wc.lpszClassName = name;
    return RegisterClassW(&wc);
}

// Runs a lambda on a thread of its own to the end and answers its exit code (99 when there is none).
template <class F>
DWORD exitCodeOnThread(F* body) {
    ScopedHandle thread(startThread(body));
    WaitForSingleObject(thread, INFINITE);
    DWORD code = 99;
    GetExitCodeThread(thread, &code);
    return code;
}

// Points HV_DEBUG_LOG at a fresh file for the life of the object.
class DebugLogCapture {
public:
    DebugLogCapture() : path_(dir_.file("debug.log")) { setenv("HV_DEBUG_LOG", path_.c_str(), 1); }
    ~DebugLogCapture() { unsetenv("HV_DEBUG_LOG"); }
    std::string contents() const {
        std::ifstream in(path_);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

private:
    hv::test::TempDir dir_{"hv-debug-log"};
    std::string path_;
};

}  // namespace hv::win32::test
