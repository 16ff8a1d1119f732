#include "driver_host.h"

#include <win32/internal/device_io.h>
#include <win32/internal/hv_root.h>

#include <wdfhost/test_bus.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace drvtest {

std::string statusText(std::uint32_t value) {
    struct Name {
        std::uint32_t value;
        const char* name;
    };
    static const Name names[] = {
        {status::kSuccess, "STATUS_SUCCESS"},
        {status::kNotImplemented, "STATUS_NOT_IMPLEMENTED"},
        {status::kInvalidParameter, "STATUS_INVALID_PARAMETER"},
        {status::kInvalidDeviceRequest, "STATUS_INVALID_DEVICE_REQUEST"},
        {status::kBufferTooSmall, "STATUS_BUFFER_TOO_SMALL"},
        {status::kInvalidParameterMix, "STATUS_INVALID_PARAMETER_MIX"},
        {status::kInsufficientResources, "STATUS_INSUFFICIENT_RESOURCES"},
        {status::kCancelled, "STATUS_CANCELLED"},
        {status::kInvalidDeviceState, "STATUS_INVALID_DEVICE_STATE"},
        {status::kInvalidBufferSize, "STATUS_INVALID_BUFFER_SIZE"},
    };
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
    char pattern[] = "/tmp/hvvelmousb-test-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root_ = pattern;
    ::setenv("HV_ROOT", root_.c_str(), 1);
    hv::win32::resetHvRootForTests();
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
    for (HANDLE handle : handles_) CloseHandle(handle);
    handles_.clear();
    stopHost();
    hv::win32::setEmulated32BitProcess(false);
    hv::wdfhost::captureDebugOutput(nullptr);
    std::filesystem::remove_all(root_);
}

bool DriverHostTest::startHost(HostSetup setup, std::string* error) {
    hv::wdfhost::HostOptions options;
    const char* bin = std::getenv("HV_BIN_DIR");
    options.driverPath = std::string(bin ? bin : ".") + "/hvvelmousb.so";
    options.driverEntry = setup.entry;
    options.controlSocket = false;
    if (setup.virtualClock) {
        clock_ = std::make_unique<hv::kclock::VirtualClock>();
        options.clock = clock_.get();
    }
    host_ = std::make_unique<hv::wdfhost::Host>(options);
    host_->setBus(std::make_unique<hv::wdfhost::TestBus>(0));
    std::string reason;
    const bool started = host_->start(&reason);
    if (error) *error = reason;
    else EXPECT_TRUE(started) << reason;
    if (!started) host_.reset();
    return started;
}

void DriverHostTest::stopHost() {
    if (!host_) return;
    for (HANDLE handle : handles_) CloseHandle(handle);
    handles_.clear();
    host_->stop();
    host_.reset();
    clock_.reset();
    EXPECT_EQ(hv::wdfhost::poolUsageOfTag("HVKC").liveBlocks, 0u) << "the driver left pool memory behind";
    EXPECT_EQ(hv::wdfhost::poolUsageOfTag("FxOb").liveBlocks, 0u) << "framework objects outlived the driver";
}

int DriverHostTest::plugDevice(const char* serial, std::string* error) {
    std::string reason;
    int number = host_->plug(std::make_shared<hv::wdfhost::TestBusDevice>(velmo::kVendorId, velmo::kProductId, serial),
                             &reason);
    if (error) *error = reason;
    else EXPECT_NE(number, 0) << reason;
    return number;
}

std::vector<std::u16string> DriverHostTest::interfacePaths() {
    std::vector<std::u16string> paths;
    HDEVINFO set =
        SetupDiGetClassDevsW(&GUID_DEVINTERFACE_HVAUDIO, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (set == INVALID_HANDLE_VALUE) return paths;
    for (DWORD index = 0;; ++index) {
        SP_DEVICE_INTERFACE_DATA data{};
        data.cbSize = sizeof data;
        if (!SetupDiEnumDeviceInterfaces(set, nullptr, &GUID_DEVINTERFACE_HVAUDIO, index, &data)) break;
        DWORD size = 0;
        SetupDiGetDeviceInterfaceDetailW(set, &data, nullptr, 0, &size, nullptr);
        std::string storage(size, '\0');
        auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(storage.data());
        detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
        if (SetupDiGetDeviceInterfaceDetailW(set, &data, detail, size, nullptr, nullptr))
            paths.push_back(detail->DevicePath);
    }
    SetupDiDestroyDeviceInfoList(set);
    return paths;
}

HANDLE DriverHostTest::openDevice(bool as32Bit, const std::u16string& suffix) {
    auto paths = interfacePaths();
    if (paths.empty()) return INVALID_HANDLE_VALUE;
    hv::win32::setEmulated32BitProcess(as32Bit);
    const std::u16string path = paths[0] + suffix;
    HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    hv::win32::setEmulated32BitProcess(false);
    if (handle != INVALID_HANDLE_VALUE) handles_.push_back(handle);
    return handle;
}

Reply DriverHostTest::ioctl(HANDLE device, std::uint32_t code, const std::vector<std::uint8_t>& input,
                            std::uint32_t outputLength) {
    Reply reply;
    std::vector<std::uint8_t> in = input;
    reply.output.assign(outputLength, kUntouched);
    OVERLAPPED overlapped{};
    overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    DWORD returned = 0;
    BOOL ok = DeviceIoControl(device, code, in.empty() ? nullptr : in.data(), static_cast<DWORD>(in.size()),
                              reply.output.empty() ? nullptr : reply.output.data(), outputLength, &returned,
                              &overlapped);
    EXPECT_TRUE(ok || GetLastError() == ERROR_IO_PENDING) << "the request did not reach the driver";
    GetOverlappedResult(device, &overlapped, &returned, TRUE);
    CloseHandle(overlapped.hEvent);
    reply.status = static_cast<std::uint32_t>(overlapped.Internal);
    reply.information = static_cast<std::uint32_t>(overlapped.InternalHigh);
    return reply;
}

std::vector<std::string> DriverHostTest::debugLines() {
    std::lock_guard guard(debugLock_);
    return debugLines_;
}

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
    for (std::uint32_t i = 0; i < report.count && 32 + 8 * (i + 1) <= b.size(); ++i) {
        std::int64_t value;
        std::memcpy(&value, &b[32 + 8 * i], 8);
        report.perSecond.push_back(value);
    }
    return report;
}

}  // namespace drvtest
