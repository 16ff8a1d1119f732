// The driver host: the "kernel" a driver module runs in. It loads the driver (DriverEntry), plugs
// devices from a bus through the PnP sequence, publishes each device interface under
// $HV_ROOT/run (an owner-only Unix socket beside an entry file naming the interface path),
// serves each connection as one file object, and takes the devices away again (unplug, stop).
//
// The hvhost program is a thin shell around this class; tests run it in their own process, on a
// real or a virtual clock, and reach it through the same sockets.
#pragma once

#include <wdfhost/bus.h>

#include <kclock/clock.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct GUID;

namespace hv::wdfhost {

struct HostOptions {
    // The driver module (a shared library exporting DriverEntry), or an entry function linked
    // into the caller (tests): NTSTATUS entry(DRIVER_OBJECT*, UNICODE_STRING*).
    std::string driverPath;
    void* driverEntry = nullptr;
    // The service name of the driver (its registry path ends with it).
    std::u16string serviceName = u"hvvelmousb";
    // The kernel clock; null: a real clock owned by the host.
    kclock::Clock* clock = nullptr;
    // Log what the host does on stderr ("hvhost: ...").
    bool log = false;
    // Listen for `hvhost ctl` on $HV_ROOT/run/hvhost.ctl.
    bool controlSocket = true;
    // How long shutdown waits for the driver to finish the requests of handles it takes away
    // (real time: the handles close on the host's threads).
    std::chrono::milliseconds closeTimeout{5000};
    // The descriptors the host shares out among its connections as if its process could hold this
    // many (tests); 0: as many as it can, its soft limit raised to the hard one.
    std::size_t descriptorLimit = 0;
};

class Host {
public:
    explicit Host(HostOptions options);
    ~Host();  // stop()
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    // Takes $HV_ROOT's host lock (a second host on the same root is refused), clears what a dead
    // host left in run/, installs the clock and loads the driver. False with the reason in error.
    bool start(std::string* error);
    // Removes every device (last plugged first), closes every connection and unloads the driver.
    void stop();
    bool running() const;

    void setBus(std::unique_ptr<Bus> bus);
    Bus* bus() const;

    // The PnP sequence of a new device: add, prepare hardware, D0, self-managed I/O, interfaces
    // published and broadcast. Returns the device's number (from 1), or 0 with the reason.
    int plug(std::shared_ptr<wdf::BusDevice> device, std::string* error);
    // Surprise removal: interfaces withdrawn, the driver taken down to release hardware; the
    // device goes when its last handle is closed.
    bool unplug(int device, std::string* error);
    bool suspend(int device, std::string* error);
    bool resume(int device, std::string* error);

    struct DeviceInfo {
        int number = 0;
        std::string description;
        std::string state;  // "working", "suspended", "removed (n handles open)"
        std::vector<std::u16string> interfacePaths;
        std::size_t openHandles = 0;
        std::size_t children = 0;
    };
    std::vector<DeviceInfo> devices();

    // The number of the device a bus device was plugged as, or 0 (not plugged, or gone).
    int deviceNumber(const wdf::BusDevice* device);
    // The framework device (WDFDEVICE) of a plugged device, for tests; null when there is none.
    void* frameworkDevice(int device);
    // IRP_MN_QUERY_INTERFACE on a static child of a device, as an outside driver sends it: buffer
    // holds size bytes; on success it receives the interface (referenced). Returns an NTSTATUS.
    std::int32_t queryChildInterface(int device, std::size_t childIndex, const GUID& type, void* buffer,
                                     std::uint16_t size, std::uint16_t version);
    std::size_t childCount(int device);

    // A ctl command ("plug test ...", "unplug 1", "suspend 1", "resume 1", "list", or a bus
    // command): the reply text; false when the command failed (the reply says why).
    bool control(const std::vector<std::string>& arguments, std::string* reply);

    // Waits (real time) until every removed device is gone (its handles closed) or the time-out passes.
    bool waitForRemovals(std::chrono::milliseconds timeout);

    // The bytes the host holds for its clients: their requests' buffers and their unread replies.
    std::size_t clientBytesHeld() const;
    // Of those, what processes hold beyond the reserve each may always hold.
    std::size_t clientBytesBeyondReserves() const;
    // True while the host does not watch its listening sockets, having found no descriptor to
    // accept a connection with.
    bool acceptPaused() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

// The host's own ctl commands, a line each with its arguments and what it does.
std::string controlHelp();

// The folder run/ of $HV_ROOT where interfaces are published.
std::string runDirectory();

// What the kernel side holds, for tests that check for leaks without the kernel's headers.
struct PoolUsage {
    std::size_t liveBlocks = 0;
    std::size_t liveBytes = 0;
};
PoolUsage poolUsageOfTag(const char (&tag)[5]);
std::size_t liveFrameworkObjects();
// The kernel's debug output (DbgPrint) goes to the sink instead of stderr while one is set.
void captureDebugOutput(std::function<void(const std::string& text)> sink);
// Runs on the thread that dispatches a process's request, between the making of its framework
// request and its start on the handle (null: none), for tests of what lands between the two.
void setRequestMadeHook(std::function<void()> hook);

}  // namespace hv::wdfhost
