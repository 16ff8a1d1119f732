/*
 * Drives the device-notification dispatcher directly, with only the critical section pool
 * underneath it. Hand-built WM_DEVICECHANGE broadcasts go straight into the window procedure, and
 * recording listeners note every call they get. The tests pin down which calls each kind of
 * broadcast produces and that broadcasts too short to read are not read. They check that listeners
 * added or removed during a dispatch, or from another thread, neither miss calls nor get them
 * twice. The window and class names are checked, and so are repeated starts and stops and a start
 * that fails.
 */
#include <gp/critical_section.h>
#include <gp/device_notification.h>

#include "support/recording_listener.h"
#include "support/temp_root.h"

#include <win32/windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

using namespace HV::GP;
using HV::GP::test::RecordingListener;

namespace {

// Device notifications as the library start leaves them, without the rest of the library.
class DeviceNotificationTest : public ::testing::Test {
protected:
    // The pool starts first because the listener list takes its lock from it; a running dispatcher
    // holds one pool block. TearDown stops the two in reverse order for the same reason.
    void SetUp() override {
        DETAIL::startCriticalSectionPool();
        ASSERT_TRUE(DETAIL::startDeviceNotifications());
    }
    void TearDown() override {
        DETAIL::stopDeviceNotifications();
        DETAIL::stopCriticalSectionPool();
    }

    // Calls the window procedure directly with the library's own window handle, so the broadcast
    // is handled on the test thread before this returns, with no message queue involved.
    static LRESULT deliver(WPARAM event, const void* broadcast) {
        return DETAIL::deviceNotificationWindowProc(DETAIL::deviceNotificationWindow(), WM_DEVICECHANGE,
                                                    event, reinterpret_cast<LPARAM>(broadcast));
    }

    // Each set bit of the unit mask is one drive letter counted from A, so bit 3 is D; arrival or
    // removal is chosen by the flag.
    static void volumes(bool removed, DWORD unitMask) {
        DEV_BROADCAST_VOLUME volume{};
        volume.dbcv_size = sizeof volume;
        volume.dbcv_devicetype = DBT_DEVTYP_VOLUME;
        volume.dbcv_unitmask = unitMask;
        deliver(removed ? DBT_DEVICEREMOVECOMPLETE : DBT_DEVICEARRIVAL, &volume);
    }

    // Builds a device-interface record whose name runs past the declared struct, as real
    // broadcasts do.
    static void deviceInterface(bool removed, const std::u16string& path) {
        // The record is the fixed part up to the name, plus the path and its terminator at two
        // bytes per UTF-16 unit. For kPath, 34 units plus the terminator add 70 bytes.
        std::vector<std::uint8_t> bytes(offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name) +
                                        (path.size() + 1) * 2);
        auto* broadcast = reinterpret_cast<DEV_BROADCAST_DEVICEINTERFACE_W*>(bytes.data());
        broadcast->dbcc_size = static_cast<DWORD>(bytes.size());
        broadcast->dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
        // Copies the terminator too, so the name in the record ends where dbcc_size says it does.
        std::memcpy(broadcast->dbcc_name, path.c_str(), (path.size() + 1) * 2);
        deliver(removed ? DBT_DEVICEREMOVECOMPLETE : DBT_DEVICEARRIVAL, broadcast);
    }

    // A port header stands for any device that is neither a volume nor an interface; it should
    // produce only the bare device call.
    static void otherDevice(bool removed) {
        DEV_BROADCAST_HDR header{};
        header.dbch_size = sizeof header;
        header.dbch_devicetype = DBT_DEVTYP_PORT;
        deliver(removed ? DBT_DEVICEREMOVECOMPLETE : DBT_DEVICEARRIVAL, &header);
    }

    HV::GP::test::TempRoot root_;
};

// The same path twice: the UTF-16 form goes into broadcasts, the narrow form is what the recording
// listener writes into its call strings.
const std::u16string kPath = u"\\\\?\\usb#vid_1234&pid_5678#x#{guid}";
const std::string kPathText = "\\\\?\\usb#vid_1234&pid_5678#x#{guid}";

}  // namespace

TEST_F(DeviceNotificationTest, BroadcastsReachListenersByKind) {
    RecordingListener listener("L");
    DeviceNotificationHelper::addListener(&listener);
    // Bits 4 and 6 give two letters from one broadcast, and bit 25 is the last letter of the
    // alphabet.
    volumes(false, (1u << 4) | (1u << 6));  // E and G
    volumes(true, 1u << 25);                // Z
    deviceInterface(false, kPath);
    deviceInterface(true, kPath);
    otherDevice(false);
    // The header claims only its own size with the volume type; the event code, not the record, is
    // what keeps it from listeners.
    DEV_BROADCAST_HDR header{sizeof(DEV_BROADCAST_HDR), DBT_DEVTYP_VOLUME, 0};
    deliver(DBT_DEVICEQUERYREMOVE, &header);  // not an arrival or removal: nobody hears of it
    // A volume broadcast yields only one call per letter, with no device call. An interface
    // broadcast yields the device call and then the interface call with the path. A port yields
    // only the device call.
    EXPECT_EQ(listener.calls,
              (std::vector<std::string>{"volume in E", "volume in G", "volume out Z", "device in",
                                        "interface in " + kPathText, "device out",
                                        "interface out " + kPathText, "device in"}));
    DeviceNotificationHelper::removeListener(&listener);
}

TEST_F(DeviceNotificationTest, BroadcastsTooShortForTheirKindAreNotRead) {
    RecordingListener listener("L");
    DeviceNotificationHelper::addListener(&listener);
    // A volume broadcast without room for its unit mask, an interface broadcast cut before its
    // name, a header claiming less than a header, and no broadcast at all.
    DEV_BROADCAST_HDR shortVolume{sizeof(DEV_BROADCAST_HDR), DBT_DEVTYP_VOLUME, 0};
    deliver(DBT_DEVICEARRIVAL, &shortVolume);
    DEV_BROADCAST_HDR shortInterface{sizeof(DEV_BROADCAST_HDR), DBT_DEVTYP_DEVICEINTERFACE, 0};
    deliver(DBT_DEVICEARRIVAL, &shortInterface);
    DEV_BROADCAST_HDR tiny{4, DBT_DEVTYP_VOLUME, 0};
    deliver(DBT_DEVICEREMOVECOMPLETE, &tiny);
    deliver(DBT_DEVICEARRIVAL, nullptr);
    // Three bare device calls come back from four deliveries, and none of them is a volume letter
    // or an interface path, so no short record is read past its declared size.
    EXPECT_EQ(listener.calls, (std::vector<std::string>{"device in", "device out", "device in"}));
    DeviceNotificationHelper::removeListener(&listener);
}

TEST_F(DeviceNotificationTest, ListenerRemovingItselfDoesNotMakeTheNextMissTheEvent) {
    // For each kind of broadcast and each call in which the first listener removes itself, the
    // second listener still gets every call of the broadcast.
    struct Case {
        // The kind of call in which the first listener removes itself; the expected lists show
        // which later calls it still gets.
        const char* removesIn;
        void (*send)();
        std::vector<std::string> firstGets;
        std::vector<std::string> secondGets;
    } cases[] = {
        {"device",
         [] { deviceInterface(false, kPath); },
         {"device in"},
         {"device in", "interface in " + kPathText}},
        {"interface",
         [] { deviceInterface(false, kPath); },
         {"device in", "interface in " + kPathText},
         {"device in", "interface in " + kPathText}},
        {"device", [] { otherDevice(true); }, {"device out"}, {"device out"}},
        {"volume",
         [] { volumes(false, (1u << 2) | (1u << 3)); },
         {"volume in C"},
         {"volume in C", "volume in D"}},
    };
    // Three listeners each round: the one after the remover, and the one after that, must both get
    // every call, so a removal cannot shift the dispatch past a neighbour.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.removesIn);
        RecordingListener first("first"), second("second"), third("third");
        DeviceNotificationHelper::addListener(&first);
        DeviceNotificationHelper::addListener(&second);
        DeviceNotificationHelper::addListener(&third);
        // Removing itself inside its device call means the first listener misses the interface
        // call of the same broadcast, as the first case expects.
        first.actOnce(c.removesIn, [&] { DeviceNotificationHelper::removeListener(&first); });
        c.send();
        EXPECT_EQ(first.calls, c.firstGets);
        EXPECT_EQ(second.calls, c.secondGets);
        EXPECT_EQ(third.calls, c.secondGets);
        // Only the remover is gone; second and third remain and are removed by hand so the next
        // case starts with an empty list.
        EXPECT_EQ(DETAIL::deviceNotificationListenerCount(), 2u);
        DeviceNotificationHelper::removeListener(&second);
        DeviceNotificationHelper::removeListener(&third);
    }
}

TEST_F(DeviceNotificationTest, RemovingOthersDuringDispatchSkipsNoOneAndRepeatsNoOne) {
    std::vector<std::string> journal;
    RecordingListener a("a", &journal), b("b", &journal), c("c", &journal), d("d", &journal);
    for (auto* l : {&a, &b, &c, &d}) DeviceNotificationHelper::addListener(l);
    // c removes a (behind it) and d (ahead of it): b is not called again, d not at all.
    c.actOnce("device", [&] {
        DeviceNotificationHelper::removeListener(&a);
        DeviceNotificationHelper::removeListener(&d);
    });
    deviceInterface(false, kPath);
    // Each listener gets both its calls before the next one is called. a was already called, so
    // its removal changes nothing, and d, removed before its turn, is not called at all.
    EXPECT_EQ(journal, (std::vector<std::string>{"a: device in", "a: interface in " + kPathText,
                                                 "b: device in", "b: interface in " + kPathText,
                                                 "c: device in", "c: interface in " + kPathText}));
    DeviceNotificationHelper::removeListener(&b);
    DeviceNotificationHelper::removeListener(&c);
}

// The list keeps duplicate entries. Each entry is called, and each removal takes out one entry.
TEST_F(DeviceNotificationTest, DuplicatesAreCalledTwiceAndRemovedOneAtATime) {
    RecordingListener twice("twice");
    DeviceNotificationHelper::addListener(&twice);
    DeviceNotificationHelper::addListener(&twice);
    otherDevice(false);
    EXPECT_EQ(twice.calls.size(), 2u);
    // Removing itself inside the first call takes the first entry; the second entry still hears.
    twice.calls.clear();
    // During this broadcast the first entry removes itself after its one call, and the second
    // entry still gets its own call, so the count is two again.
    twice.actOnce("device", [&] { DeviceNotificationHelper::removeListener(&twice); });
    otherDevice(false);
    EXPECT_EQ(twice.calls.size(), 2u);
    // One entry is left after the removal inside the dispatch.
    EXPECT_EQ(DETAIL::deviceNotificationListenerCount(), 1u);
    DeviceNotificationHelper::removeListener(&twice);
    DeviceNotificationHelper::removeListener(&twice);  // not in the list any more: ignored
    EXPECT_EQ(DETAIL::deviceNotificationListenerCount(), 0u);
}

TEST_F(DeviceNotificationTest, ListenerAddedDuringDispatchHearsTheRestOfIt) {
    RecordingListener first("first"), late("late");
    DeviceNotificationHelper::addListener(&first);
    // The listener added inside first's call is called later in the same broadcast, so late
    // records exactly one device call.
    first.actOnce("device", [&] { DeviceNotificationHelper::addListener(&late); });
    otherDevice(false);
    EXPECT_EQ(late.calls, (std::vector<std::string>{"device in"}));
    DeviceNotificationHelper::removeListener(&first);
    DeviceNotificationHelper::removeListener(&late);
}

TEST_F(DeviceNotificationTest, OtherThreadsChangeTheListWhileBroadcastsArrive) {
    RecordingListener steady("steady");
    DeviceNotificationHelper::addListener(&steady);
    std::atomic<bool> stop{false};
    // Adds and removes a listener in a tight loop while this thread delivers broadcasts, so list
    // changes overlap dispatches.
    std::thread changer([&] {
        RecordingListener passing("passing");
        while (!stop) {
            DeviceNotificationHelper::addListener(&passing);
            DeviceNotificationHelper::removeListener(&passing);
        }
    });
    // Odd rounds are removals and even rounds are arrivals, 300 broadcasts in all.
    for (int i = 0; i < 300; ++i) otherDevice(i % 2 == 1);
    stop = true;
    changer.join();
    // The steady listener must hear every broadcast exactly once, however the passing listener's
    // changes fall.
    EXPECT_EQ(steady.calls.size(), 300u);
    DeviceNotificationHelper::removeListener(&steady);
}

TEST_F(DeviceNotificationTest, WindowAndClassNames) {
    EXPECT_NE(DETAIL::deviceNotificationWindow(), nullptr);
    const std::u16string className = DETAIL::deviceNotificationClassName();
    // The class name is a fixed 28-character prefix followed by 16 hex digits, 44 units in all.
    ASSERT_EQ(className.size(), 28u + 16u);
    EXPECT_EQ(className.substr(0, 28), u"HVDeviceNotificationWndClass");
    // Only digits and uppercase A to F may follow the prefix.
    for (char16_t c : className.substr(28)) EXPECT_TRUE((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F'));
    // Each case pairs an application code with the window name expected for it. A code of zero
    // still gives a name of the same shape, with question marks in the code's place.
    struct Case {
        std::uint32_t code;
        std::u16string name;
    } cases[] = {
        {0x48564350, u"HV-HVCP-DeviceNotificationWindow"},
        {0x48764153, u"HV-HvAS-DeviceNotificationWindow"},
        {0x3F3F3F3F, u"HV-?\?\?\?-DeviceNotificationWindow"},
        {0x41421F44, u"HV-AB?D-DeviceNotificationWindow"},
        {0x00000000, u"HV-?\?\?\?-DeviceNotificationWindow"},
    };
    for (const Case& c : cases) EXPECT_EQ(DETAIL::deviceNotificationWindowName(c.code), c.name);
}

// Unlike deliver, this goes through SendMessageW, so it proves the window really uses the
// dispatching procedure.
TEST_F(DeviceNotificationTest, MessagesSentToTheWindowReachListeners) {
    RecordingListener listener("L");
    DeviceNotificationHelper::addListener(&listener);
    DEV_BROADCAST_VOLUME volume{};
    volume.dbcv_size = sizeof volume;
    volume.dbcv_devicetype = DBT_DEVTYP_VOLUME;
    volume.dbcv_unitmask = 1u << 3;
    // Bit 3 of the mask gives drive D.
    SendMessageW(DETAIL::deviceNotificationWindow(), WM_DEVICECHANGE, DBT_DEVICEARRIVAL,
                 reinterpret_cast<LPARAM>(&volume));
    EXPECT_EQ(listener.calls, (std::vector<std::string>{"volume in D"}));
    DeviceNotificationHelper::removeListener(&listener);
}

// Runs without the fixture so that it can start and stop the dispatcher itself and watch the pool
// blocks.
TEST(DeviceNotificationStart, StartAndStopTwiceAndLeaveNothingBehind) {
    HV::GP::test::TempRoot root;
    DETAIL::startCriticalSectionPool();
    for (int round = 0; round < 2; ++round) {
        // Two rounds show that a stop leaves the dispatcher able to start again.
        ASSERT_TRUE(DETAIL::startDeviceNotifications());
        EXPECT_TRUE(DETAIL::startDeviceNotifications());  // already running
        // A second start while running succeeds and takes no second lock: one block stays in use.
        EXPECT_EQ(DETAIL::criticalSectionBlocksInUse(), 1u);
        DETAIL::stopDeviceNotifications();
        // A second stop is harmless; after it the window is gone and the block is back in the
        // pool.
        DETAIL::stopDeviceNotifications();
        EXPECT_EQ(DETAIL::deviceNotificationWindow(), nullptr);
        EXPECT_EQ(DETAIL::criticalSectionBlocksInUse(), 0u);
    }
    // With the class name taken, the start fails and undoes what it made.
    const std::u16string className = DETAIL::deviceNotificationClassName();
    WNDCLASSW taken{};
    taken.lpfnWndProc = DefWindowProcW;
    taken.lpszClassName = className.c_str();
    // Registers the class name first so that the dispatcher's own registration fails.
    ASSERT_NE(RegisterClassW(&taken), 0);
    // The failed start leaves no window, no running flag and no pool block. The class is
    // unregistered afterwards so later tests can start.
    EXPECT_FALSE(DETAIL::startDeviceNotifications());
    EXPECT_FALSE(DETAIL::deviceNotificationsRunning());
    EXPECT_EQ(DETAIL::deviceNotificationWindow(), nullptr);
    EXPECT_EQ(DETAIL::criticalSectionBlocksInUse(), 0u);
    EXPECT_TRUE(UnregisterClassW(className.c_str(), nullptr));
    DETAIL::stopCriticalSectionPool();
}
