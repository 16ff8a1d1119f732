// A machine for the tests that need a driver: its own HV_ROOT, the foundation library started on
// the test's thread, and the hvhost program running the test driver (fake_velmo_driver.cpp) on a
// bus with no devices. Devices are plugged and unplugged with `hvhost ctl`, each after its
// personality is written to its device key. The host's broadcasts reach the library's window as
// WM_DEVICECHANGE, delivered when the test pumps its message loop; the machine watches them too,
// to know when a plug or unplug has been announced.
#pragma once

#include "library_scope.h"
#include "pump.h"

#include "fake_velmo_protocol.h"

#include <velmo_ids.h>

#include <hvtest/shell_command.h>

#include <win32/internal/device_broadcast.h>
#include <win32/windows.h>

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

extern char** environ;

namespace HV::HWA2::test {

// The built programs: HV_BIN_DIR, else the running program's own folder (wherever it was started).
inline std::string binDirectory() {
    const char* dir = std::getenv("HV_BIN_DIR");
    if (dir && *dir) return dir;
    return std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
}

// What a plugged device is and says of itself.
struct FakeDevice {
    std::uint32_t personality = fakevelmo::kAudioInterface;
    std::uint16_t vendorId = velmo::kVendorId;
    std::uint16_t productId = velmo::kProductId;
    std::string serial = "SN1";
    std::uint32_t featureLevel = 2;
    // The first busyCount requests of control code busyCode are refused with busyStatus: for want
    // of room in the host, or (kRefusedForResources) of the driver's own resources.
    std::uint32_t busyCode = 0;
    std::uint32_t busyCount = 0;
    std::uint32_t busyStatus = fakevelmo::kRefusedForRoom;

    FakeDevice& refusing(std::uint32_t code, std::uint32_t count,
                         std::uint32_t status = fakevelmo::kRefusedForRoom) {
        busyCode = code;
        busyCount = count;
        busyStatus = status;
        return *this;
    }
};

// The driver the host program runs and its bus: by default the test driver on a bus of none.
struct HostProgram {
    std::string driverFile = "hvfakevelmo.so";
    std::vector<std::string> bus = {"test", "0"};
};

class HostMachine {
public:
    explicit HostMachine(HostProgram program = {}) : program_(std::move(program)) {
        // Subscribed after the library's window (subscribers are called in the order they came),
        // so by the time a change is seen here it waits in the window's queue.
        subscription_ =
            hv::win32::subscribeDeviceBroadcasts([this](const hv::win32::DeviceInterfaceBroadcast& b) {
                std::lock_guard guard(lock_);
                seen_.push_back((b.arrival ? u"+" : u"-") + b.devicePath);
            });
        started_ = startHost();
    }

    ~HostMachine() {
        hv::win32::unsubscribeDeviceBroadcasts(subscription_);
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
        pumpPending();
    }

    HostMachine(const HostMachine&) = delete;
    HostMachine& operator=(const HostMachine&) = delete;

    bool started() const { return started_; }

    static bool control(const std::string& command, std::string* reply = nullptr) {
        return hv::test::runShellCommand(binDirectory() + "/hvhost ctl " + command, reply) == 0;
    }

    // Writes the device's key, plugs it and waits until its arrival reached the library's window.
    // Returns the host's device number, 0 on failure.
    int plug(const FakeDevice& device) {
        if (!writeParameters(device)) return 0;
        char ids[32];
        std::snprintf(ids, sizeof ids, "%04x %04x ", device.vendorId, device.productId);
        return plugWith("plug " + std::string(ids) + device.serial);
    }

    // On the usb bus: plugs the next Korvane Velmo model and waits until its arrival reached the
    // library's window. Returns the host's device number, 0 on failure.
    int plugVelmo() { return plugWith("plug"); }

    // Unplugs a device and waits until its removal reached the library's window.
    bool unplug(int number) {
        const std::size_t before = seenCount();
        std::string reply;
        if (!control("unplug " + std::to_string(number), &reply)) {
            ADD_FAILURE() << reply;
            return false;
        }
        const bool seen = pumpUntil([&] { return seenCount() > before; });
        pumpPending();
        return seen;
    }

    // The interface path a device of the test bus gets, as the host publishes it.
    static std::u16string interfacePath(const FakeDevice& device, const char16_t* guidText) {
        char text[64];
        std::snprintf(text, sizeof text, "\\\\?\\usb#vid_%04x&pid_%04x#", device.vendorId, device.productId);
        std::string serial = device.serial;
        for (char& c : serial) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        const std::string head = text + serial + "#";
        std::u16string path(head.begin(), head.end());
        for (const char16_t* c = guidText; *c; ++c) {
            path.push_back(*c >= u'A' && *c <= u'Z' ? char16_t(*c - u'A' + u'a') : *c);
        }
        return path;
    }
    static std::u16string audioPath(const FakeDevice& device) {
        return interfacePath(device, velmo::kInterfaceGuidText);
    }

    std::vector<std::u16string> seen() {
        std::lock_guard guard(lock_);
        return seen_;
    }

private:
    int plugWith(const std::string& command) {
        const std::size_t before = seenCount();
        std::string reply;
        if (!control(command, &reply)) {
            ADD_FAILURE() << reply;
            return 0;
        }
        const int number = std::atoi(reply.c_str() + reply.rfind(' ') + 1);
        if (!pumpUntil([&] { return seenCount() > before; })) ADD_FAILURE() << "no arrival broadcast";
        pumpPending();
        return number;
    }

    bool startHost() {
        const std::string host = binDirectory() + "/hvhost";
        const std::string driver = binDirectory() + "/" + program_.driverFile;
        if (::access(host.c_str(), X_OK) != 0 || ::access(driver.c_str(), R_OK) != 0) {
            ADD_FAILURE() << "hvhost or " << program_.driverFile << " is missing in " << binDirectory();
            return false;
        }
        std::vector<std::string> args = {host, "--driver", driver, "--bus"};
        args.insert(args.end(), program_.bus.begin(), program_.bus.end());
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (::posix_spawn(&pid_, host.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
            pid_ = -1;
            ADD_FAILURE() << "hvhost did not start";
            return false;
        }
        // Up once its control socket answers.
        for (int i = 0; i < 500; ++i) {
            if (control("list >/dev/null")) return true;
            ::usleep(10000);
        }
        ADD_FAILURE() << "hvhost did not answer";
        return false;
    }

    static bool writeParameters(const FakeDevice& device) {
        char path[160];
        std::snprintf(path, sizeof path,
                      "SYSTEM\\CurrentControlSet\\Enum\\USB\\VID_%04X&PID_%04X\\%s\\Device Parameters",
                      device.vendorId, device.productId, device.serial.c_str());
        const std::string narrow = path;
        const std::u16string wide(narrow.begin(), narrow.end());
        HKEY key;
        if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, wide.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                            nullptr) != ERROR_SUCCESS) {
            ADD_FAILURE() << "cannot write " << narrow;
            return false;
        }
        const struct {
            const char16_t* name;
            DWORD value;
        } values[] = {{fakevelmo::kPersonalityValue, device.personality},
                      {fakevelmo::kVendorIdValue, device.vendorId},
                      {fakevelmo::kProductIdValue, device.productId},
                      {fakevelmo::kFeatureLevelValue, device.featureLevel},
                      {fakevelmo::kBusyCodeValue, device.busyCode},
                      {fakevelmo::kBusyCountValue, device.busyCount},
                      {fakevelmo::kBusyStatusValue, device.busyStatus}};
        bool ok = true;
        for (const auto& v : values) {
            ok = ok && RegSetValueExW(key, v.name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v.value),
                                      sizeof v.value) == ERROR_SUCCESS;
        }
        RegCloseKey(key);
        return ok;
    }

    std::size_t seenCount() {
        std::lock_guard guard(lock_);
        return seen_.size();
    }

    HostProgram program_;
    LibraryScope library_;
    std::uint64_t subscription_ = 0;
    pid_t pid_ = -1;
    bool started_ = false;
    std::mutex lock_;
    std::vector<std::u16string> seen_;
};

}  // namespace HV::HWA2::test
