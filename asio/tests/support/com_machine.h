// A machine for the tests that use the built driver module as a host does: its own HV_ROOT, COM
// on the test's thread, the module's path, and on request the driver host running the device
// access layer's test driver with audio interfaces plugged in. The test process starts none of
// the system's libraries itself: the module brings its own.
#pragma once

#include "fake_velmo_protocol.h"

#include <velmo_ids.h>

#include <hvtest/built_files.h>
#include <hvtest/shell_command.h>
#include <hvtest/temp_root.h>

#include <win32/objbase.h>
#include <win32/setupapi.h>
#include <win32/windows.h>

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace asiotest {

// {A336DCAE-6D86-458D-B0FF-FBBA0DE27443}, the driver's class id as hosts find it in the registry.
inline constexpr CLSID kDriverClsid = {
    0xA336DCAE, 0x6D86, 0x458D, {0xB0, 0xFF, 0xFB, 0xBA, 0x0D, 0xE2, 0x74, 0x43}};
inline constexpr char16_t kDriverClsidText[] = u"{A336DCAE-6D86-458D-B0FF-FBBA0DE27443}";

// A program or library built beside the tests.
inline std::string built(const std::string& name) {
    return hv::test::builtFile(name);
}

// Runs a shell command; its exit status, and its output (stdout and stderr) when asked.
inline int runCommand(const std::string& command, std::string* output = nullptr) {
    return hv::test::runShellCommand(command, output);
}

class ComMachine {
public:
    ComMachine() { EXPECT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))); }
    ~ComMachine() {
        stopHost();
        CoFreeUnusedLibraries();
        CoUninitialize();
    }
    ComMachine(const ComMachine&) = delete;
    ComMachine& operator=(const ComMachine&) = delete;

    const std::string& root() const { return root_.path(); }
    static std::string modulePath() { return built("hvvelmoasio64.so"); }
    static std::u16string moduleWidePath() {
        const std::string path = modulePath();
        return std::u16string(path.begin(), path.end());
    }

    // The driver host with the test driver on a bus without devices.
    bool startHost() {
        const std::string host = built("hvhost");
        const std::string driver = built("hvfakevelmo.so");
        std::vector<std::string> args = {host, "--driver", driver, "--bus", "test", "0"};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (::posix_spawn(&host_, host.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
            host_ = -1;
            return false;
        }
        for (int i = 0; i < 500; ++i) {
            if (control("list") == 0) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    void stopHost() {
        if (host_ <= 0) return;
        ::kill(host_, SIGTERM);
        int status = 0;
        ::waitpid(host_, &status, 0);
        host_ = -1;
    }

    static int control(const std::string& command, std::string* reply = nullptr) {
        return runCommand(built("hvhost") + " ctl " + command, reply);
    }

    // Plugs an audio interface of the test driver and waits until its interface is listed.
    bool plugAudioInterface(const std::string& serial = "SN1") {
        if (!writeDeviceKey(serial)) return false;
        char ids[32];
        std::snprintf(ids, sizeof ids, "%04x %04x ", velmo::kVendorId, velmo::kProductId);
        std::string reply;
        if (control("plug " + std::string(ids) + serial, &reply) != 0) {
            ADD_FAILURE() << reply;
            return false;
        }
        for (int i = 0; i < 500; ++i) {
            if (audioInterfaces() > 0) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    static int audioInterfaces() {
        GUID guid{velmo::kInterfaceGuid.data1, velmo::kInterfaceGuid.data2, velmo::kInterfaceGuid.data3, {}};
        for (int i = 0; i < 8; ++i) guid.Data4[i] = velmo::kInterfaceGuid.data4[i];
        HDEVINFO set = SetupDiGetClassDevsW(&guid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
        if (set == INVALID_HANDLE_VALUE) return 0;
        int count = 0;
        SP_DEVICE_INTERFACE_DATA data{};
        data.cbSize = sizeof data;
        while (SetupDiEnumDeviceInterfaces(set, nullptr, &guid, static_cast<DWORD>(count), &data)) ++count;
        SetupDiDestroyDeviceInfoList(set);
        return count;
    }

private:
    static bool writeDeviceKey(const std::string& serial) {
        char path[160];
        std::snprintf(path, sizeof path,
                      "SYSTEM\\CurrentControlSet\\Enum\\USB\\VID_%04X&PID_%04X\\%s\\Device Parameters",
                      velmo::kVendorId, velmo::kProductId, serial.c_str());
        HKEY key;
        if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                            nullptr) != ERROR_SUCCESS)
            return false;
        const DWORD personality = fakevelmo::kAudioInterface;
        const bool ok =
            RegSetValueExW(key, fakevelmo::kPersonalityValue, 0, REG_DWORD,
                           reinterpret_cast<const BYTE*>(&personality), sizeof personality) == ERROR_SUCCESS;
        RegCloseKey(key);
        return ok;
    }

    hv::test::TempRoot root_{"hvasiocom"};
    pid_t host_ = -1;
};

// A string value of the machine's registry, or "(missing)".
inline std::u16string registryString(HKEY root, const char16_t* path, const char16_t* name) {
    HKEY key;
    if (RegOpenKeyExW(root, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return u"(missing)";
    char16_t value[512] = {};
    DWORD size = sizeof value - 2;
    DWORD type = 0;
    const LSTATUS rc = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(value), &size);
    RegCloseKey(key);
    return rc == ERROR_SUCCESS && type == REG_SZ ? std::u16string(value) : u"(missing)";
}

inline bool registryKeyExists(HKEY root, const char16_t* path) {
    HKEY key;
    if (RegOpenKeyExW(root, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

}  // namespace asiotest
