/*
 * Implements the DriverHostTest fixture. SetUp makes a temporary root and collects kernel debug
 * output line by line. startHost builds the host, with the driver path from HV_BIN_DIR, an
 * optional virtual clock and the test bus, and installs a request pump that steps that clock. The
 * plug helpers attach a device on the bus and then plug it into the host. ioctl sends overlapped
 * requests, stepping the clock until they complete. stopHost closes handles, waits for the bus to
 * settle, stops the host and checks pool tags. It also holds a status-name lookup and a DPC report
 * parser.
 */
#include "driver_host.h"

#include <win32/internal/device_io.h>

#include <hvtest/device_interfaces.h>

#include "ring_client.h"
#include "velmo_bus.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

namespace drvtest {

namespace {

// The virtual clock of the running host, which the test's own thread steps while its requests wait
// (one thread steps it; requests from other threads wait for that one).
std::atomic<hv::kclock::VirtualClock*> gSteppedClock{nullptr};
// Set by startHost to the thread that started the host. Only that thread steps the clock through
// stepForRingClients and ioctl.
std::thread::id gSteppingThread;

// One step for the threads that wait on the virtual clock: to the next due time, while one of them
// waits for it. False when nobody waits or nothing is due.
bool stepForWaiters(hv::kclock::VirtualClock& clock) {
    // The clock moves only while some thread waits on it.
    if (clock.waitingThreads() == 0) return false;
    hv::kclock::Nanos due = clock.nextDue();
    // A negative due time means nothing is scheduled.
    if (due < 0) return false;
    clock.advanceTo(due);
    return true;
}

// Requests of ring clients in the test's process wait as ioctl() does, stepping the clock.
bool stepForRingClients() {
    // Installed as the request pump by startHost. On other threads, or with no clock, it returns
    // false without stepping.
    hv::kclock::VirtualClock* clock = gSteppedClock.load();
    return clock && std::this_thread::get_id() == gSteppingThread && stepForWaiters(*clock);
}

// Each byte becomes one char16_t, which is right only for ASCII text.
std::u16string widen(const char* text) {
    return std::u16string(text, text + std::strlen(text));
}

}  // namespace

std::string statusText(std::uint32_t value) {
    struct Name {
        std::uint32_t value;
        const char* name;
    };
    static const Name names[] = {
        {status::kSuccess, "STATUS_SUCCESS"},
        {status::kUnsuccessful, "STATUS_UNSUCCESSFUL"},
        {status::kDeviceNotConnected, "STATUS_DEVICE_NOT_CONNECTED"},
        {status::kNotImplemented, "STATUS_NOT_IMPLEMENTED"},
        {status::kInvalidParameter, "STATUS_INVALID_PARAMETER"},
        {status::kInvalidDeviceRequest, "STATUS_INVALID_DEVICE_REQUEST"},
        {status::kBufferTooSmall, "STATUS_BUFFER_TOO_SMALL"},
        {status::kInvalidParameterMix, "STATUS_INVALID_PARAMETER_MIX"},
        {status::kInsufficientResources, "STATUS_INSUFFICIENT_RESOURCES"},
        {status::kCancelled, "STATUS_CANCELLED"},
        {status::kInvalidDeviceState, "STATUS_INVALID_DEVICE_STATE"},
        {status::kInvalidBufferSize, "STATUS_INVALID_BUFFER_SIZE"},
        {status::kInvalidHandle, "STATUS_INVALID_HANDLE"},
    };
    // Linear search of the table. An unknown value is formatted as eight hex digits; "0x" plus 8
    // digits plus the terminator fits in 16 chars.
    for (const Name& n : names)
        if (n.value == value) return n.name;
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

std::vector<std::uint8_t> bytesOf(const void* data, std::size_t size) {
    auto* p = static_cast<const std::uint8_t*>(data);
    return std::vector<std::uint8_t>(p, p + size);
}

void DriverHostTest::SetUp() {
    root_.emplace("hvvelmousb-test");
    ASSERT_FALSE(root_->path().empty());
    // Splits each chunk at newlines, so "a\nb\n" gives "a" and "b". A final piece without a
    // newline is kept, as is an empty line between two newlines. The lock is shared with
    // debugLines().
    hv::wdfhost::captureDebugOutput([this](const std::string& text) {
        std::lock_guard guard(debugLock_);
        std::size_t start = 0;
        while (start < text.size()) {
            std::size_t end = text.find('\n', start);
            if (end == std::string::npos) end = text.size();
            debugLines_.push_back(text.substr(start, end - start));
            start = end + 1;
        }
    });
}

void DriverHostTest::TearDown() {
    // Handles are closed before stopHost, which then finds handles_ empty.
    for (HANDLE handle : handles_) CloseHandle(handle);
    handles_.clear();
    stopHost();
    hv::win32::setEmulated32BitProcess(false);
    hv::wdfhost::captureDebugOutput(nullptr);
    root_.reset();
}

bool DriverHostTest::startHost(HostSetup setup, std::string* error) {
    hv::wdfhost::HostOptions options;
    const char* bin = std::getenv("HV_BIN_DIR");
    // Without HV_BIN_DIR, the module is looked for in the working directory.
    options.driverPath = std::string(bin ? bin : ".") + "/hvvelmousb.so";
    options.driverEntry = setup.entry;
    options.controlSocket = false;
    if (setup.virtualClock) {
        // The fixture owns the clock; the host only gets its address, so the clock must outlive
        // the host.
        clock_ = std::make_unique<hv::kclock::VirtualClock>();
        options.clock = clock_.get();
    }
    host_ = std::make_unique<hv::wdfhost::Host>(options);
    auto bus = std::make_unique<VelmoTestBus>();
    // Only a raw pointer is kept; ownership moves to the host on the next line.
    bus_ = bus.get();
    host_->setBus(std::move(bus));
    std::string reason;
    const bool started = host_->start(&reason);
    if (error)
        *error = reason;
    else
        EXPECT_TRUE(started) << reason;
    // On failure the host is dropped, so stopHost later does nothing.
    if (!started) {
        host_.reset();
        bus_ = nullptr;
    }
    gSteppingThread = std::this_thread::get_id();
    // On failure the pump and stepped clock are cleared, so no request steps a clock with no host.
    gSteppedClock = started ? clock_.get() : nullptr;
    setRequestPump(started ? stepForRingClients : nullptr);
    return started;
}

void DriverHostTest::stopHost() {
    // Without a running host there is nothing to stop or check.
    if (!host_) return;
    for (HANDLE handle : handles_) CloseHandle(handle);
    handles_.clear();
    // What the bus reported (a device that left or came back by itself) reaches the host first.
    EXPECT_TRUE(waitUntil([&] { return bus_->idle(); })) << "plugging and unplugging did not settle";
    host_->stop();
    host_.reset();
    bus_ = nullptr;
    // The stepped clock and pump are cleared before clock_ is destroyed, so no request steps a
    // freed clock.
    gSteppedClock = nullptr;
    setRequestPump(nullptr);
    clock_.reset();
    // HVKC blocks come from the driver and FxOb blocks from framework objects. Both must be back
    // to zero after the stop.
    EXPECT_EQ(hv::wdfhost::poolUsageOfTag("HVKC").liveBlocks, 0u) << "the driver left pool memory behind";
    EXPECT_EQ(hv::wdfhost::poolUsageOfTag("FxOb").liveBlocks, 0u) << "framework objects outlived the driver";
}

int DriverHostTest::plugDevice(const char* serial, std::string* error) {
    hv::device::VelmoLayout layout;
    // All other layout fields keep their defaults.
    layout.serialNumber = widen(serial);
    return plugVelmo(layout, false, error);
}

int DriverHostTest::plugVelmo(const hv::device::VelmoLayout& layout, bool dfuMode, std::string* error,
                              std::size_t* index) {
    std::string reason;
    int number = 0;
    // If attaching fails, number stays 0 and nothing is plugged.
    if (auto device = bus_->attach(layout, dfuMode, index, &reason)) number = host_->plug(device, &reason);
    if (error)
        *error = reason;
    else
        EXPECT_NE(number, 0) << reason;
    return number;
}

std::shared_ptr<hv::wdf::BusDevice> DriverHostTest::attachVelmo(const hv::device::VelmoLayout& layout,
                                                                bool dfuMode, std::size_t* index) {
    std::string reason;
    auto device = bus_->attach(layout, dfuMode, index, &reason);
    EXPECT_TRUE(device) << reason;
    return device;
}

int DriverHostTest::plugAttached(const std::shared_ptr<hv::wdf::BusDevice>& device, std::string* error) {
    std::string reason;
    int number = host_->plug(device, &reason);
    if (error)
        *error = reason;
    else
        EXPECT_NE(number, 0) << reason;
    return number;
}

// The limit is measured in real time. While a thread waits on the virtual clock, each pass steps
// it to the next due time. Otherwise, or on the real clock, each pass sleeps 200 µs.
bool DriverHostTest::waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        if (!clock_ || !stepForWaiters(*clock_)) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

std::vector<std::u16string> DriverHostTest::interfacePaths() {
    return hv::test::deviceInterfacePaths(GUID_DEVINTERFACE_HVAUDIO);
}

HANDLE DriverHostTest::openDevice(bool as32Bit, const std::u16string& suffix) {
    auto paths = interfacePaths();
    if (paths.empty()) return INVALID_HANDLE_VALUE;
    // 32-bit emulation is on only around CreateFileW and is switched off again right after.
    hv::win32::setEmulated32BitProcess(as32Bit);
    const std::u16string path = paths[0] + suffix;
    HANDLE handle =
        CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    hv::win32::setEmulated32BitProcess(false);
    // Opened handles are recorded so that teardown closes them.
    if (handle != INVALID_HANDLE_VALUE) handles_.push_back(handle);
    return handle;
}

Reply DriverHostTest::ioctl(HANDLE device, std::uint32_t code, const std::vector<std::uint8_t>& input,
                            std::uint32_t outputLength) {
    Reply reply;
    std::vector<std::uint8_t> in = input;
    // The output is prefilled with kUntouched, so bytes the driver did not write stay
    // recognisable.
    reply.output.assign(outputLength, kUntouched);
    OVERLAPPED overlapped{};
    overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    DWORD returned = 0;
    BOOL ok = DeviceIoControl(device, code, in.empty() ? nullptr : in.data(), static_cast<DWORD>(in.size()),
                              reply.output.empty() ? nullptr : reply.output.data(), outputLength, &returned,
                              &overlapped);
    EXPECT_TRUE(ok || GetLastError() == ERROR_IO_PENDING) << "the request did not reach the driver";
    hv::kclock::VirtualClock* clock = gSteppedClock.load();
    // Only the stepping thread steps the clock. If no step is possible, it waits up to 1 ms on the
    // event before polling again. Other threads block in GetOverlappedResult.
    if (clock && std::this_thread::get_id() == gSteppingThread) {
        while (WaitForSingleObject(overlapped.hEvent, 0) != WAIT_OBJECT_0)
            if (!stepForWaiters(*clock)) WaitForSingleObject(overlapped.hEvent, 1);
    }
    GetOverlappedResult(device, &overlapped, &returned, TRUE);
    CloseHandle(overlapped.hEvent);
    // The status and byte count are read from the OVERLAPPED fields, not from the return value.
    reply.status = static_cast<std::uint32_t>(overlapped.Internal);
    reply.information = static_cast<std::uint32_t>(overlapped.InternalHigh);
    return reply;
}

std::vector<std::string> DriverHostTest::debugLines() {
    std::lock_guard guard(debugLock_);
    return debugLines_;
}

// Layout: version at 0–1, running at 2, reserved byte 3, overallMax at 4–11, reserved 12–27, count
// at 28–31, then 8-byte values from 32. Output under 32 bytes gives a default report.
DpcReport parseDpcReport(const Reply& reply) {
    DpcReport report;
    const auto& b = reply.output;
    if (b.size() < 32) return report;
    std::memcpy(&report.version, &b[0], 2);
    report.running = b[2];
    std::memcpy(&report.overallMax, &b[4], 8);
    std::memcpy(&report.count, &b[28], 4);
    report.reservedZero = b[3] == 0;
    for (int i = 12; i < 28; ++i) report.reservedZero = report.reservedZero && b[i] == 0;
    // Values are cut off at the buffer's end. For example, a count of 5 with 56 bytes yields 3
    // values.
    for (std::uint32_t i = 0; i < report.count && 32 + 8 * (i + 1) <= b.size(); ++i) {
        std::int64_t value;
        std::memcpy(&value, &b[32 + 8 * i], 8);
        report.perSecond.push_back(value);
    }
    return report;
}

}  // namespace drvtest
