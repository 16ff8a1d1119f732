// Device changes arriving the way the system delivers them: broadcast from another thread, queued
// for the window's thread, and dispatched by its message loop.
#include <gp/device_notification.h>
#include <gp/init.h>

#include "support/pump.h"
#include "support/recording_listener.h"
#include "support/temp_root.h"

#include <win32/internal/device_change.h>
#include <win32/windows.h>

#include <gtest/gtest.h>

#include <thread>

using namespace HV::GP;
using HV::GP::test::pumpUntil;
using HV::GP::test::RecordingListener;

namespace {

constexpr GUID kAudioInterface = {
    0x1C2A3B4D, 0x5E6F, 0x4A1B, {0x9C, 0x8D, 0x7E, 0x6F, 0x50, 0x41, 0x32, 0x23}};

class DeviceArrivalTest : public ::testing::Test {
protected:
    // Every test runs between init and shutdown with the listener registered.
    // NothingArrivesAfterShutdown therefore has to re-init and re-add it before TearDown removes
    // it and shuts down again.
    void SetUp() override {
        ASSERT_TRUE(init(makeApplicationCode('H', 'V', 'C', 'P'), u"Panel", kLibraryVersion, kBuildWord));
        DeviceNotificationHelper::addListener(&listener);
    }
    void TearDown() override {
        DeviceNotificationHelper::removeListener(&listener);
        shutdown();
    }

    HV::GP::test::TempRoot root_;
    RecordingListener listener{"listener"};
};

}  // namespace

TEST_F(DeviceArrivalTest, InterfaceArrivalAndRemovalFromAnotherThread) {
    const std::u16string path = u"\\\\?\\usb#vid_1234&pid_5678#0001#{1c2a3b4d-5e6f-4a1b-9c8d-7e6f50413223}";
    // Both broadcasts come from another thread, which is joined before pumping so both are already
    // queued; only the pump on this thread delivers them to the listener.
    std::thread host([&] {
        hv::win32::broadcastDeviceInterfaceChange(hv::win32::DeviceChange::Arrival, kAudioInterface, path);
        hv::win32::broadcastDeviceInterfaceChange(hv::win32::DeviceChange::RemoveComplete, kAudioInterface,
                                                  path);
    });
    host.join();
    ASSERT_TRUE(pumpUntil([&] { return listener.calls.size() >= 4; }));
    // The path is ASCII, so narrowing each UTF-16 unit gives the text the listener records.
    const std::string text(path.begin(), path.end());
    EXPECT_EQ(listener.calls, (std::vector<std::string>{"device in", "interface in " + text, "device out",
                                                        "interface out " + text}));
}

TEST_F(DeviceArrivalTest, VolumesReachTheHiddenTopLevelWindowUnasked) {
    std::thread system(
        [] { hv::win32::broadcastVolumeChange(hv::win32::DeviceChange::Arrival, (1u << 4) | (1u << 6)); });
    system.join();
    ASSERT_TRUE(pumpUntil([&] { return listener.calls.size() >= 2; }));
    EXPECT_EQ(listener.calls, (std::vector<std::string>{"volume in E", "volume in G"}));
}

TEST_F(DeviceArrivalTest, NothingArrivesAfterShutdown) {
    shutdown();
    hv::win32::broadcastDeviceInterfaceChange(hv::win32::DeviceChange::Arrival, kAudioInterface, u"\\\\?\\x");
    // The broadcast is queued before it returns, so one pass over the queue shows what came of it.
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    EXPECT_TRUE(listener.calls.empty());
    // Restores init and the listener so that TearDown's removeListener and shutdown act on a live
    // setup.
    ASSERT_TRUE(init(makeApplicationCode('H', 'V', 'C', 'P'), u"Panel", kLibraryVersion, kBuildWord));
    DeviceNotificationHelper::addListener(&listener);
}
