// The driver's frame under a host: loading and unloading, adding devices (and failing to), opening
// the device, requests cancelled in the queue, power changes, removal with handles open, and the
// debug messages of the failure paths.
#include "support/driver_host.h"
#include "support/kernel_probe.h"

#include <win32/internal/hv_root.h>

#include <algorithm>

namespace drvtest {
namespace {

constexpr std::uint32_t kDefaultTimerResolution = 156250;  // the system tick nobody asked to change

class DriverFrame : public DriverHostTest {
protected:
    bool printed(const std::string& line) {
        auto lines = debugLines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
};

TEST_F(DriverFrame, OnlyTheInterfaceItselfOpensAndAnyNumberOfHandlesMay) {
    startHost();
    plugDevice();
    auto paths = interfacePaths();
    ASSERT_EQ(paths.size(), 1u);
    EXPECT_NE(paths[0].find(u"vid_31e2&pid_0a10"), std::u16string::npos);

    HANDLE first = openDevice();
    HANDLE second = openDevice(true);
    ASSERT_NE(first, INVALID_HANDLE_VALUE);
    ASSERT_NE(second, INVALID_HANDLE_VALUE);
    EXPECT_EQ(ioctl(first, IOCTL_HVUSB_GET_DRIVER_VERSION, {}, 12).status, status::kSuccess);
    EXPECT_EQ(ioctl(second, IOCTL_HVUSB_GET_DRIVER_VERSION, {}, 12).status, status::kSuccess);

    for (const char16_t* beyond : {u"\\x", u"\\pipe0", u"\\a\\b"}) {
        EXPECT_EQ(openDevice(false, beyond), INVALID_HANDLE_VALUE) << "a name beyond the interface";
        EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_FUNCTION)) << "STATUS_INVALID_DEVICE_REQUEST";
    }
}

TEST_F(DriverFrame, RequestCancelledWhileHeldInTheQueueCompletesCancelled) {
    startHost();
    int device = plugDevice();
    HANDLE handle = openDevice();
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    // Out of D0 the power-managed queue holds what arrives.
    ASSERT_TRUE(host().suspend(device, nullptr));

    std::vector<std::uint8_t> output(12, kUntouched);
    OVERLAPPED overlapped{};
    overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    DWORD returned = 0;
    EXPECT_FALSE(DeviceIoControl(handle, IOCTL_HVUSB_GET_DRIVER_VERSION, nullptr, 0, output.data(), 12,
                                 &returned, &overlapped));
    ASSERT_EQ(GetLastError(), DWORD(ERROR_IO_PENDING));
    EXPECT_EQ(WaitForSingleObject(overlapped.hEvent, 50), DWORD(WAIT_TIMEOUT)) << "held while suspended";
    ASSERT_TRUE(CancelIoEx(handle, &overlapped));
    EXPECT_FALSE(GetOverlappedResult(handle, &overlapped, &returned, TRUE));
    EXPECT_EQ(statusText(static_cast<std::uint32_t>(overlapped.Internal)), statusText(status::kCancelled));
    EXPECT_EQ(returned, 0u);
    CloseHandle(overlapped.hEvent);

    ASSERT_TRUE(host().resume(device, nullptr));
    EXPECT_EQ(ioctl(handle, IOCTL_HVUSB_GET_DRIVER_VERSION, {}, 12).information, 12u);
}

TEST_F(DriverFrame, SuspendEndsTheLatencyTestButKeepsItsResolutionUntilStop) {
    startHost();
    int device = plugDevice();
    HANDLE handle = openDevice();
    ASSERT_EQ(ioctl(handle, IOCTL_HVUSB_DPC_LATENCY_START).status, status::kSuccess);
    EXPECT_EQ(timerResolution(), 10000u);

    ASSERT_TRUE(host().suspend(device, nullptr));
    EXPECT_EQ(timerResolution(), 10000u) << "suspend keeps the 1-ms request";
    ASSERT_TRUE(host().resume(device, nullptr));
    EXPECT_EQ(parseDpcReport(ioctl(handle, IOCTL_HVUSB_DPC_LATENCY_GET_REPORT, {}, 40)).running, 0)
        << "nothing restarts the test after a resume";

    ASSERT_EQ(ioctl(handle, IOCTL_HVUSB_DPC_LATENCY_STOP).status, status::kSuccess);
    EXPECT_EQ(timerResolution(), kDefaultTimerResolution);
}

TEST_F(DriverFrame, RemovalWithHandlesOpenAndUnloadLeaveNothingBehind) {
    startHost(HostSetup{linkedDriverEntry()});
    EXPECT_EQ(driverPoolBlocks(), 1u) << "the driver object";
    std::size_t beforeDevice = driverPoolBlocks();
    int device = plugDevice();
    EXPECT_GT(driverPoolBlocks(), beforeDevice) << "the device object and its resources";
    void* frameworkDevice = host().frameworkDevice(device);
    ASSERT_TRUE(hasDeviceObject(frameworkDevice));

    HANDLE handle = openDevice();
    ASSERT_EQ(ioctl(handle, IOCTL_HVUSB_DPC_LATENCY_START).status, status::kSuccess);
    EXPECT_TRUE(dpcTestRunning(frameworkDevice));

    // Surprise removal while a handle is open and the latency test runs: the class object goes at
    // release hardware, and with it the timer-resolution request.
    ASSERT_TRUE(host().unplug(device, nullptr));
    EXPECT_FALSE(hasDeviceObject(frameworkDevice));
    EXPECT_EQ(driverPoolBlocks(), 2u)
        << "the driver object, and the configuration descriptor, which goes with the "
           "framework device once the handle closes";
    EXPECT_EQ(timerResolution(), kDefaultTimerResolution);
    Reply late = ioctl(handle, IOCTL_HVUSB_GET_DRIVER_VERSION, {}, 12);
    EXPECT_NE(late.status, status::kSuccess) << "a removed device serves nothing";

    // Closing the last handle runs cleanup and close with no class object left.
    CloseHandle(handle);
    handles_.clear();
    EXPECT_TRUE(host().waitForRemovals(std::chrono::seconds(10)));
    stopHost();
    EXPECT_EQ(driverPoolBlocks(), 0u);
}

TEST_F(DriverFrame, ADeviceWithoutInterfaceGetsNoQueueButItsLatencyTimer) {
    startHost(HostSetup{noInterfaceDriverEntry()});
    int device = plugDevice();
    void* frameworkDevice = host().frameworkDevice(device);
    EXPECT_TRUE(interfacePaths().empty());
    EXPECT_FALSE(hasDefaultQueue(frameworkDevice));
    EXPECT_TRUE(hasDpcTimer(frameworkDevice));
}

TEST_F(DriverFrame, DeviceAddWithoutMemoryLeavesNoDeviceAndSaysWhy) {
    startHost(HostSetup{linkedDriverEntry()});
    setDriverDebugLevel(1);
    failDriverAllocations(1);
    std::string error;
    EXPECT_EQ(plugDevice("A", &error), 0);
    EXPECT_NE(error.find("STATUS_INSUFFICIENT_RESOURCES"), std::string::npos) << error;
    EXPECT_TRUE(printed("Driver::addDevice: Allocation of Device failed!"));
    EXPECT_EQ(driverPoolBlocks(), 1u);
    EXPECT_TRUE(interfacePaths().empty());

    // The next device is added as usual.
    plugDevice("B");
    EXPECT_EQ(interfacePaths().size(), 1u);
    setDriverDebugLevel(0);
}

TEST_F(DriverFrame, DriverEntryFailuresFreeTheDriverObject) {
    setDriverDebugLevel(1);
    failDriverAllocations(1);
    std::string error;
    EXPECT_FALSE(startHost(HostSetup{linkedDriverEntry()}, &error));
    EXPECT_NE(error.find("STATUS_INSUFFICIENT_RESOURCES"), std::string::npos) << error;
    EXPECT_TRUE(printed("DriverEntry: Allocation of DriverObject failed!"));
    EXPECT_EQ(driverPoolBlocks(), 0u);

    // A second entry while the driver is loaded: the framework refuses a second driver.
    startHost(HostSetup{linkedDriverEntry()});
    EXPECT_EQ(statusText(enterLinkedDriverAgain()), statusText(status::kInvalidDeviceState));
    EXPECT_TRUE(printed("Driver::entry: DriverCreate() failed!"));
    EXPECT_TRUE(printed("DriverEntry: DriverEntry() failed!"));
    EXPECT_EQ(driverPoolBlocks(), 1u) << "only the loaded driver's object";
    plugDevice();
    EXPECT_EQ(interfacePaths().size(), 1u) << "the loaded driver still adds devices";
    setDriverDebugLevel(0);
}

TEST_F(DriverFrame, FailuresPrintNothingWhileTheDebugLevelIsZero) {
    startHost(HostSetup{linkedDriverEntry()});
    failDriverAllocations(1);
    std::string error;
    EXPECT_EQ(plugDevice("A", &error), 0);
    EXPECT_EQ(statusText(enterLinkedDriverAgain()), statusText(status::kInvalidDeviceState));
    EXPECT_TRUE(debugLines().empty());
}

}  // namespace
}  // namespace drvtest
