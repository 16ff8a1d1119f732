// Device-change notifications: registering a window, broadcasts of device interfaces arriving
// and leaving on the window's own thread with their records, volume broadcasts to every
// top-level window.
#include "window_test_support.h"

#include <win32/internal/device_change.h>

#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <atomic>
#include <chrono>
#include <csignal>

extern char** environ;

namespace {

using hv::win32::DeviceChange;
using hv::win32::test::ScopedHandle;
using hv::win32::test::WindowTest;

constexpr GUID kAudio{0x5A1D0001, 0x1234, 0x4321, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr GUID kOther{0x5A1D0002, 0x1234, 0x4321, {1, 2, 3, 4, 5, 6, 7, 8}};

struct Heard {
    HWND hwnd;
    WPARAM event;
    DWORD type;
    GUID interfaceClass;
    std::u16string path;
    DWORD unitMask;
    DWORD thread;
};

std::mutex heardLock;
std::vector<Heard> heard;

LRESULT CALLBACK listenerProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_DEVICECHANGE && lParam) {
        auto* header = reinterpret_cast<DEV_BROADCAST_HDR*>(lParam);
        Heard h{hwnd, wParam, header->dbch_devicetype, {}, {}, 0, GetCurrentThreadId()};
        if (header->dbch_devicetype == DBT_DEVTYP_DEVICEINTERFACE) {
            auto* d = reinterpret_cast<DEV_BROADCAST_DEVICEINTERFACE_W*>(lParam);
            h.interfaceClass = d->dbcc_classguid;
            h.path = d->dbcc_name;
            EXPECT_EQ(d->dbcc_size,
                      offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name) + (h.path.size() + 1) * 2);
        } else if (header->dbch_devicetype == DBT_DEVTYP_VOLUME) {
            h.unitMask = reinterpret_cast<DEV_BROADCAST_VOLUME*>(lParam)->dbcv_unitmask;
        }
        std::lock_guard guard(heardLock);
        heard.push_back(h);
        return TRUE;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

class DeviceNotificationTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        heard.clear();
        ASSERT_NE(hv::win32::test::registerSimpleClass(u"HvListener", listenerProc), 0);
    }
    void TearDown() override {
        for (HWND w : listeners_) {
            if (IsWindow(w)) DestroyWindow(w);
        }
        WindowTest::TearDown();
        UnregisterClassW(u"HvListener", nullptr);
    }
    HWND listener(HWND parent = nullptr) {
        HWND w = CreateWindowExW(0, u"HvListener", u"", 0, 0, 0, 1, 1, parent, nullptr, nullptr, nullptr);
        listeners_.push_back(w);
        return w;
    }
    std::vector<HWND> listeners_;
    static HDEVNOTIFY subscribe(HWND hwnd, const GUID& interfaceClass,
                                DWORD flags = DEVICE_NOTIFY_WINDOW_HANDLE) {
        DEV_BROADCAST_DEVICEINTERFACE_W filter{};
        filter.dbcc_size = sizeof filter;
        filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
        filter.dbcc_classguid = interfaceClass;
        return RegisterDeviceNotificationW(hwnd, &filter, flags);
    }
    static std::vector<Heard> taken() {
        std::lock_guard guard(heardLock);
        auto out = heard;
        heard.clear();
        return out;
    }
};

TEST_F(DeviceNotificationTest, RegistrationChecksItsFilter) {
    HWND w = listener();
    struct Case {
        DWORD size;
        DWORD type;
        DWORD flags;
        DWORD error;
    };
    const Case cases[] = {
        {4, DBT_DEVTYP_DEVICEINTERFACE, 0, ERROR_INVALID_DATA},
        {20, DBT_DEVTYP_DEVICEINTERFACE, 0, ERROR_INVALID_DATA},
        {32, DBT_DEVTYP_HANDLE, 0, ERROR_NOT_SUPPORTED},
        {32, DBT_DEVTYP_VOLUME, 0, ERROR_INVALID_DATA},
        {32, DBT_DEVTYP_DEVICEINTERFACE, 0x10, ERROR_INVALID_FLAGS},
        {32, DBT_DEVTYP_DEVICEINTERFACE, DEVICE_NOTIFY_SERVICE_HANDLE, ERROR_NOT_SUPPORTED},
    };
    for (const Case& c : cases) {
        DEV_BROADCAST_DEVICEINTERFACE_W filter{};
        filter.dbcc_size = c.size;
        filter.dbcc_devicetype = c.type;
        SetLastError(0);
        EXPECT_EQ(RegisterDeviceNotificationW(w, &filter, c.flags), nullptr) << c.size << " " << c.type;
        EXPECT_EQ(GetLastError(), c.error) << c.size << " " << c.type;
    }
    EXPECT_EQ(RegisterDeviceNotificationW(w, nullptr, 0), nullptr);
    EXPECT_EQ(subscribe(reinterpret_cast<HWND>(static_cast<ULONG_PTR>(0x4444)), kAudio), nullptr)
        << "the recipient must be a window";
    EXPECT_FALSE(UnregisterDeviceNotification(reinterpret_cast<HDEVNOTIFY>(static_cast<ULONG_PTR>(0x8))));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    DestroyWindow(w);
}

TEST_F(DeviceNotificationTest, InterfaceBroadcastsReachSubscribedWindowsOnTheirOwnThread) {
    HWND audioOnly = listener(HWND_MESSAGE);
    HWND everything = listener();
    HWND unsubscribed = listener();
    HDEVNOTIFY a = subscribe(audioOnly, kAudio);
    HDEVNOTIFY b = subscribe(everything, GUID{}, DEVICE_NOTIFY_ALL_INTERFACE_CLASSES);
    ASSERT_TRUE(a && b);

    // The host's broadcasts come from a thread of their own.
    auto host = [&]() -> DWORD {
        hv::win32::broadcastDeviceInterfaceChange(DeviceChange::Arrival, kAudio,
                                                  u"\\\\?\\usb#vid_1234&pid_0001#1#{x}");
        hv::win32::broadcastDeviceInterfaceChange(DeviceChange::RemoveComplete, kOther, u"\\\\?\\hid#2");
        return 0;
    };
    ScopedHandle thread(hv::win32::test::startThread(&host));
    ASSERT_EQ(WaitForSingleObject(thread, 5000), WAIT_OBJECT_0);
    EXPECT_TRUE(taken().empty()) << "nothing arrives before the thread looks at its queue";
    hv::win32::test::pumpMessages();
    auto got = taken();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].hwnd, audioOnly);
    EXPECT_EQ(got[0].event, static_cast<WPARAM>(DBT_DEVICEARRIVAL));
    EXPECT_EQ(got[0].type, static_cast<DWORD>(DBT_DEVTYP_DEVICEINTERFACE));
    EXPECT_TRUE(got[0].interfaceClass == kAudio);
    EXPECT_EQ(got[0].path, u"\\\\?\\usb#vid_1234&pid_0001#1#{x}");
    EXPECT_EQ(got[0].thread, GetCurrentThreadId());
    EXPECT_EQ(got[1].hwnd, everything);
    EXPECT_EQ(got[2].hwnd, everything);
    EXPECT_EQ(got[2].event, static_cast<WPARAM>(DBT_DEVICEREMOVECOMPLETE));
    EXPECT_TRUE(got[2].interfaceClass == kOther);

    EXPECT_TRUE(UnregisterDeviceNotification(a));
    hv::win32::broadcastDeviceInterfaceChange(DeviceChange::Arrival, kAudio, u"p");
    hv::win32::test::pumpMessages();
    got = taken();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].hwnd, everything);
    EXPECT_TRUE(UnregisterDeviceNotification(b));
    EXPECT_FALSE(UnregisterDeviceNotification(b));
    (void)unsubscribed;
}

TEST_F(DeviceNotificationTest, VolumeBroadcastsGoToEveryTopLevelWindowUnasked) {
    HWND top = listener();
    HWND messageOnly = listener(HWND_MESSAGE);
    HWND child = CreateWindowExW(0, u"HvListener", u"", WS_CHILD, 0, 0, 1, 1, top, nullptr, nullptr, nullptr);
    hv::win32::broadcastVolumeChange(DeviceChange::Arrival, (1u << 4) | (1u << 6));
    hv::win32::test::pumpMessages();
    auto got = taken();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].hwnd, top);
    EXPECT_EQ(got[0].type, static_cast<DWORD>(DBT_DEVTYP_VOLUME));
    EXPECT_EQ(got[0].unitMask, 0x50u) << "drives E and G";
    (void)messageOnly;
    (void)child;
}

}  // namespace

namespace {

using hv::win32::test::WindowTest;

// {5A1D0B0A-7E57-4B0A-9D11-0123456789AB}, the class of the broadcast driver's interface.
constexpr GUID kDriverInterface{0x5A1D0B0A, 0x7E57, 0x4B0A, {0x9D, 0x11, 0x01, 0x23, 0x45, 0x67, 0x89, 0xAB}};

// Pumps until a WM_DEVICECHANGE of the given kind has arrived, or five seconds passed: a lost
// broadcast fails the test rather than hanging it.
std::vector<Heard> pumpUntil(WPARAM event) {
    std::vector<Heard> all;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
        hv::win32::test::pumpMessages();
        std::lock_guard guard(heardLock);
        all.insert(all.end(), heard.begin(), heard.end());
        heard.clear();
        if (std::any_of(all.begin(), all.end(), [&](const Heard& h) { return h.event == event; })) break;
    }
    return all;
}

// The spawned host, reaped with a bound: one that does not leave after SIGTERM is killed and
// reported, and one left behind by a failed assertion is killed too.
class ChildProcess {
public:
    explicit ChildProcess(pid_t pid) : pid_(pid) {}
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    // True when the process ended within five seconds.
    bool waitForExit(int* status) {
        int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
        if (pidfd < 0) return false;
        pollfd ended{pidfd, POLLIN, 0};
        bool exited = poll(&ended, 1, 5000) == 1;
        close(pidfd);
        if (!exited || waitpid(pid_, status, 0) != pid_) return false;
        pid_ = -1;
        return true;
    }

private:
    pid_t pid_;
};

TEST_F(DeviceNotificationTest, TheDriverHostsBroadcastsReachARegisteredWindow) {
    const char* binDir = std::getenv("HV_BIN_DIR");
    std::string bin = binDir ? binDir : ".";
    std::string hvhost = bin + "/hvhost";
    std::string driver = bin + "/hvbroadcastdrv.so";
    if (access(hvhost.c_str(), X_OK) != 0 || access(driver.c_str(), R_OK) != 0)
        GTEST_SKIP() << "no driver host built";

    HWND w = listener();
    HDEVNOTIFY subscription = subscribe(w, GUID{}, DEVICE_NOTIFY_ALL_INTERFACE_CLASSES);
    ASSERT_NE(subscription, nullptr);

    // hvhost with one device of the test bus: its interface is published as the host starts.
    pid_t host = -1;
    char* argv[] = {const_cast<char*>(hvhost.c_str()),
                    const_cast<char*>("--driver"),
                    const_cast<char*>(driver.c_str()),
                    const_cast<char*>("--bus"),
                    const_cast<char*>("test"),
                    const_cast<char*>("1"),
                    nullptr};
    ASSERT_EQ(posix_spawn(&host, hvhost.c_str(), nullptr, nullptr, argv, environ), 0);
    ChildProcess child(host);

    auto arrived = pumpUntil(DBT_DEVICEARRIVAL);
    ASSERT_EQ(arrived.size(), 1u) << "the host's arrival broadcast";
    EXPECT_EQ(arrived[0].hwnd, w);
    EXPECT_EQ(arrived[0].type, static_cast<DWORD>(DBT_DEVTYP_DEVICEINTERFACE));
    EXPECT_TRUE(arrived[0].interfaceClass == kDriverInterface);
    EXPECT_EQ(arrived[0].path.rfind(u"\\\\?\\", 0), 0u) << "a device-interface path";
    EXPECT_EQ(arrived[0].thread, GetCurrentThreadId());

    // Stopping the host removes the device: the removal follows.
    kill(host, SIGTERM);
    auto removed = pumpUntil(DBT_DEVICEREMOVECOMPLETE);
    int status = 0;
    EXPECT_TRUE(child.waitForExit(&status)) << "the host leaves on SIGTERM";
    ASSERT_EQ(removed.size(), 1u);
    EXPECT_EQ(removed[0].event, static_cast<WPARAM>(DBT_DEVICEREMOVECOMPLETE));
    EXPECT_EQ(removed[0].path, arrived[0].path);
    EXPECT_TRUE(UnregisterDeviceNotification(subscription));
}

}  // namespace
