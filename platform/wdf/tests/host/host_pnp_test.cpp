// The host's PnP and power sequence, discovery of the published interface and opening it.
#include "host_fixture.h"

#include <win32/internal/device_broadcast.h>

namespace hv::wdfhost::test {
namespace {

using Events = std::vector<std::string>;

TEST_F(HostFixture, DeviceGoesThroughThePnpAndPowerSequenceAndUnloadLeavesNothing) {
    // The fixture brings the device up before each test, so the recorded callbacks are exactly
    // those of that bring-up, which enters D0 from D3Final.
    EXPECT_EQ(events(), (Events{"add", "prepare-hardware", "d0-entry-from-d3final", "smio-init"}));

    // Clearing here means the next comparison sees only what suspend and resume add, in order.
    clearEvents();
    std::string error;
    ASSERT_TRUE(host_->suspend(device_, &error)) << error;
    ASSERT_TRUE(host_->resume(device_, &error)) << error;
    EXPECT_EQ(events(), (Events{"smio-suspend", "d0-exit-to-d3", "d0-entry-from-d3", "smio-restart"}));
    // The device is working again after the resume, so a second resume fails and fills `error`.
    EXPECT_FALSE(host_->resume(device_, &error)) << "a working device cannot be resumed";

    clearEvents();
    // Stopping leaves D0 for D3Final rather than D3, and the driver then releases its hardware and
    // unloads.
    stopHost();  // checks the pool and the framework's objects
    EXPECT_EQ(events(), (Events{"smio-suspend", "d0-exit-to-d3final", "release-hardware", "smio-flush",
                                "smio-cleanup", "unload"}));
}

TEST_F(HostFixture, InterfaceIsFoundByClassAndOpenedByItsPathWithoutCase) {
    auto paths = interfacePaths();
    ASSERT_EQ(paths.size(), 1u);
    EXPECT_EQ(paths[0], u"\\\\?\\usb#vid_1209&pid_0001#sn1#{6f1a2b3c-4d5e-4f60-8a71-92b3c4d5e6f7}");

    // The detail record's size: the path and its terminator behind a four-byte header.
    HDEVINFO set =
        SetupDiGetClassDevsW(&kInterfaceGuid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    // `cbSize` must be set before the enumeration call fills the record.
    SP_DEVICE_INTERFACE_DATA data{};
    data.cbSize = sizeof data;
    ASSERT_TRUE(SetupDiEnumDeviceInterfaces(set, nullptr, &kInterfaceGuid, 0, &data));
    DWORD size = 0;
    // A call with no buffer is expected to fail with ERROR_INSUFFICIENT_BUFFER and report the
    // needed size in `size`.
    EXPECT_FALSE(SetupDiGetDeviceInterfaceDetailW(set, &data, nullptr, 0, &size, nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
    // For a path of 60 UTF-16 units this is 4 + 2 * 61 = 126 bytes.
    EXPECT_EQ(size, 4 + 2 * (paths[0].size() + 1));
    // Index 1 finds nothing, because the device publishes one interface.
    EXPECT_FALSE(SetupDiEnumDeviceInterfaces(set, nullptr, &kInterfaceGuid, 1, &data));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NO_MORE_ITEMS));
    SetupDiDestroyDeviceInfoList(set);

    GUID other = kInterfaceGuid;
    // Flipping the lowest bit of Data1 yields a class GUID that no device publishes.
    other.Data1 ^= 1;
    set = SetupDiGetClassDevsW(&other, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    EXPECT_FALSE(SetupDiEnumDeviceInterfaces(set, nullptr, &other, 0, &data))
        << "another class lists nothing";
    SetupDiDestroyDeviceInfoList(set);

    struct Case {
        std::u16string path;
        DWORD error;          // 0: opens
        std::u16string name;  // what the driver sees beyond the interface
    };
    std::u16string upper = u"\\\\?\\USB#VID_1209&PID_0001#SN1#{6F1A2B3C-4D5E-4F60-8A71-92B3C4D5E6F7}";
    // `substr(4)` drops the four-character "\\?\" prefix so that the same path starts with "\\.\"
    // instead.
    std::u16string dotted = u"\\\\.\\" + paths[0].substr(4);
    // An error of 0 means the open must succeed. Text after the interface path reaches the driver
    // as the file name. "\refuse" is expected to be rejected with ERROR_INVALID_FUNCTION. An extra
    // "x" or another serial matches no interface, so it gives ERROR_FILE_NOT_FOUND.
    const Case cases[] = {
        {paths[0], 0, u""},
        {upper, 0, u""},
        {dotted, 0, u""},
        {paths[0] + u"\\Pipe01", 0, u"\\Pipe01"},
        {paths[0] + u"\\refuse", ERROR_INVALID_FUNCTION, u""},
        {paths[0] + u"x", ERROR_FILE_NOT_FOUND, u""},
        {u"\\\\?\\usb#vid_1209&pid_0001#sn2#{6f1a2b3c-4d5e-4f60-8a71-92b3c4d5e6f7}", ERROR_FILE_NOT_FOUND,
         u""},
    };
    for (const Case& c : cases) {
        HANDLE device = open(c.path);
        if (c.error) {
            EXPECT_EQ(device, INVALID_HANDLE_VALUE);
            // GetLastError is read straight after the failed open, before any other call can
            // overwrite it.
            EXPECT_EQ(GetLastError(), c.error);
            continue;
        }
        ASSERT_NE(device, INVALID_HANDLE_VALUE);
        Info info{};
        DWORD returned = 0;
        ASSERT_TRUE(DeviceIoControl(device, kInfo, nullptr, 0, &info, sizeof info, &returned, nullptr));
        // The name is built from `fileNameUnits` UTF-16 units, so it need not be terminated. An
        // empty name means the bare interface was opened.
        EXPECT_EQ(std::u16string(info.fileName, info.fileNameUnits), c.name);
        EXPECT_TRUE(CloseHandle(device));
    }
}

TEST_F(HostFixture, SecondHostOnTheSameRootIsRefused) {
    hv::wdfhost::HostOptions options;
    options.driverPath = binDirectory() + "/hvtestdrv.so";
    hv::wdfhost::Host second(options);
    std::string error;
    // The fixture's host is still running, so this host, built with default options apart from the
    // driver, is expected to fail to start.
    EXPECT_FALSE(second.start(&error));
    EXPECT_NE(error.find("another driver host"), std::string::npos) << error;
}

TEST_F(HostFixture, ArrivalAndRemovalAreBroadcastToSubscribers) {
    struct Seen {
        // Broadcasts arrive on another thread, so the list is read and written only under this
        // lock.
        std::mutex lock;
        std::vector<std::pair<bool, std::u16string>> list;
    } seen;
    std::uint64_t id =
        hv::win32::subscribeDeviceBroadcasts([&](const hv::win32::DeviceInterfaceBroadcast& b) {
            std::lock_guard guard(seen.lock);
            EXPECT_TRUE(b.interfaceClass == kInterfaceGuid);
            seen.list.emplace_back(b.arrival, b.devicePath);
        });
    auto count = [&] {
        std::lock_guard guard(seen.lock);
        return seen.list.size();
    };
    std::string reply;
    ASSERT_TRUE(host_->control({"plug", "1209", "0001", "SN7"}, &reply)) << reply;
    ASSERT_TRUE(eventually([&] { return count() == 1; }));
    ASSERT_TRUE(host_->control({"unplug", "2"}, &reply)) << reply;
    ASSERT_TRUE(eventually([&] { return count() == 2; }));
    // Unsubscribing before the checks keeps later broadcasts out of the list.
    hv::win32::unsubscribeDeviceBroadcasts(id);
    const std::u16string path = u"\\\\?\\usb#vid_1209&pid_0001#sn7#{6f1a2b3c-4d5e-4f60-8a71-92b3c4d5e6f7}";
    std::lock_guard guard(seen.lock);
    // Although the plug command sent "SN7", the broadcast path carries "sn7", and arrival comes
    // before removal.
    EXPECT_EQ(seen.list[0], std::make_pair(true, path));
    EXPECT_EQ(seen.list[1], std::make_pair(false, path));
}

}  // namespace
}  // namespace hv::wdfhost::test

namespace hv::wdfhost::test {
namespace {

// `hvhost ctl pool` reports the kernel's ledger, which a soak compares before and after an unplug.
TEST_F(HostFixture, PoolCommandReportsTheLedger) {
    std::string reply;
    ASSERT_TRUE(host_->control({"pool"}, &reply)) << reply;
    // The expected reply is rebuilt from the same ledger calls, so the ledger must not change
    // between the command and these reads.
    const std::string expected =
        "driver_blocks=" + std::to_string(hv::wdfhost::poolUsageOfTag("HVKC").liveBlocks) +
        " driver_bytes=" + std::to_string(hv::wdfhost::poolUsageOfTag("HVKC").liveBytes) +
        " framework_objects=" + std::to_string(hv::wdfhost::liveFrameworkObjects()) + "\n";
    EXPECT_EQ(reply, expected);
    EXPECT_NE(hv::wdfhost::liveFrameworkObjects(), 0u) << "a plugged device holds framework objects";
}

}  // namespace
}  // namespace hv::wdfhost::test
