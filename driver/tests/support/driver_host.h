// The driver under a driver host in the test's own process, reached the way a user-mode program
// reaches it: SetupDi enumeration of GUID_DEVINTERFACE_HVAUDIO, CreateFileW, overlapped
// DeviceIoControl. Each test has its own HV_ROOT; stopping the host checks that the driver and the
// framework left no pool memory behind.
//
// The driver is the shipped module (hvvelmousb.so) unless a test asks for the library linked into
// it (a variant entry of kernel_probe.h), which lets it reach the driver's insides.
#pragma once

#include <win32/setupapi.h>
#include <win32/windows.h>

#include <hvaudio_guid.h>
#include <hvaudio_protocol.h>
#include <velmo_ids.h>

#include <device/velmo_descriptors.h>
#include <hvtest/temp_root.h>
#include <kclock/virtual_clock.h>
#include <wdfhost/host.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace drvtest {

class VelmoTestBus;

// NTSTATUS values as a client reads them from OVERLAPPED::Internal.
namespace status {
constexpr std::uint32_t kSuccess = 0x00000000;
constexpr std::uint32_t kUnsuccessful = 0xC0000001;  // what a stalled control transfer gives
constexpr std::uint32_t kNotImplemented = 0xC0000002;
constexpr std::uint32_t kInvalidParameter = 0xC000000D;
constexpr std::uint32_t kInvalidDeviceRequest = 0xC0000010;
constexpr std::uint32_t kBufferTooSmall = 0xC0000023;
constexpr std::uint32_t kInvalidParameterMix = 0xC0000030;
constexpr std::uint32_t kInsufficientResources = 0xC000009A;
constexpr std::uint32_t kCancelled = 0xC0000120;
constexpr std::uint32_t kInvalidDeviceState = 0xC0000184;
constexpr std::uint32_t kInvalidBufferSize = 0xC0000206;
constexpr std::uint32_t kDeviceNotConnected = 0xC000009D;
constexpr std::uint32_t kInvalidHandle = 0xC0000008;
}  // namespace status
std::string statusText(std::uint32_t status);

// What a request came back with: its status, the byte count it reported, and the whole output
// buffer (bytes beyond the reply keep the filler kUntouched).
struct Reply {
    std::uint32_t status = 0;
    std::uint32_t information = 0;
    std::vector<std::uint8_t> output;
};
constexpr std::uint8_t kUntouched = 0xCD;

struct HostSetup {
    void* entry = nullptr;     // null: load hvvelmousb.so
    bool virtualClock = true;  // else the real clock
};

class DriverHostTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Starts the host and loads the driver. Without `error` a failure fails the test; with it,
    // false and the reason.
    bool startHost(HostSetup setup = {}, std::string* error = nullptr);
    // Stops the host (devices removed, driver unloaded) and checks the pool ledger.
    void stopHost();
    // Plugs a Korvane Velmo with this serial number; returns its device number (0 and the reason in
    // `error` when the driver did not take it; without `error` that fails the test).
    int plugDevice(const char* serial = "VELMO0001", std::string* error = nullptr);
    // The same for a Velmo of any layout, or one in firmware-update mode. `index` receives the
    // device's index on the bus (for bus().velmo()).
    int plugVelmo(const hv::device::VelmoLayout& layout, bool dfuMode = false, std::string* error = nullptr,
                  std::size_t* index = nullptr);
    // The two halves of plugVelmo: the device enumerated on the bus, then plugged into the host.
    std::shared_ptr<hv::wdf::BusDevice> attachVelmo(const hv::device::VelmoLayout& layout,
                                                    bool dfuMode = false, std::size_t* index = nullptr);
    int plugAttached(const std::shared_ptr<hv::wdf::BusDevice>& device, std::string* error = nullptr);
    VelmoTestBus& bus() { return *bus_; }

    // On the virtual clock, steps the clock for the host's threads that wait on it (their USB
    // transfers and time-outs) until `done` holds; false when it did not within `limit` of real
    // time. On the real clock it only waits.
    bool waitUntil(const std::function<bool()>& done,
                   std::chrono::milliseconds limit = std::chrono::seconds(20));

    // The published interfaces of GUID_DEVINTERFACE_HVAUDIO.
    static std::vector<std::u16string> interfacePaths();
    // Opens the first interface for overlapped I/O, as a 32-bit process when asked; `suffix` goes
    // behind the interface path. INVALID_HANDLE_VALUE when it does not open.
    HANDLE openDevice(bool as32Bit = false, const std::u16string& suffix = u"");
    // One request, waited for; meanwhile the clock is stepped for the host as waitUntil does.
    static Reply ioctl(HANDLE device, std::uint32_t code, const std::vector<std::uint8_t>& input = {},
                       std::uint32_t outputLength = 0);

    // The debug output of the kernel side since the host started, line by line.
    std::vector<std::string> debugLines();

    hv::kclock::VirtualClock& clock() { return *clock_; }
    hv::wdfhost::Host& host() { return *host_; }

    std::optional<hv::test::TempRoot> root_;
    std::unique_ptr<hv::kclock::VirtualClock> clock_;
    std::unique_ptr<hv::wdfhost::Host> host_;
    VelmoTestBus* bus_ = nullptr;  // owned by the host
    std::vector<HANDLE> handles_;

private:
    std::mutex debugLock_;
    std::vector<std::string> debugLines_;
};

// A report of the DPC-latency test as it crossed the wire.
struct DpcReport {
    std::uint16_t version = 0;
    std::uint8_t running = 0;
    std::int64_t overallMax = 0;
    std::uint32_t count = 0;
    std::vector<std::int64_t> perSecond;
    bool reservedZero = true;  // bytes 3 and 12 to 27
};
DpcReport parseDpcReport(const Reply& reply);

std::vector<std::uint8_t> bytesOf(const void* data, std::size_t size);
template <class Record>
std::vector<std::uint8_t> bytesOf(const Record& record) {
    return bytesOf(&record, sizeof record);
}

}  // namespace drvtest
