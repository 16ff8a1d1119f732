// The host's socket threads under many clients at once: never more than their cap, every request
// served even past it, and the threads started for a burst gone once it is over. Requests that
// hold their thread in the driver (as a transfer to a silent device does) hold up neither the
// other processes nor their own handle's close.
#include "child_process.h"
#include "host_fixture.h"

#include <hvtest/test_programs.h>

#include <dirent.h>
#include <algorithm>
#include <atomic>
#include <fstream>

namespace hv::wdfhost::test {
namespace {

constexpr int kThreadCap = 64;
constexpr int kIdleThreads = 2;  // what the host runs with no client

// The threads of this process with the given name.
int threadsNamed(const std::string& name) {
    DIR* dir = ::opendir("/proc/self/task");
    if (!dir) return -1;
    int count = 0;
    while (dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
        std::string text;
        std::getline(comm, text);
        count += text == name;
    }
    ::closedir(dir);
    return count;
}

// Long enough that a request held this long is plainly one the host let wait for it.
constexpr ULONG kHeldMs = 4000;

class HostThreads : public HostFixture {
protected:
    // An overlapped request that holds its thread in the driver for kHeldMs.
    static void hold(HANDLE device, Overlapped& overlapped) {
        static const ULONG ms = kHeldMs;
        DWORD returned;
        EXPECT_FALSE(DeviceIoControl(device, kSleep, const_cast<ULONG*>(&ms), sizeof ms, nullptr, 0,
                                     &returned, &overlapped.record));
        EXPECT_EQ(GetLastError(), DWORD(ERROR_IO_PENDING));
    }
};

TEST_F(HostThreads, ABurstOfBlockingRequestsStaysUnderTheCapAndItsThreadsLeaveAfterwards) {
    ASSERT_TRUE(eventually([] { return threadsNamed("hvhost-server") == kIdleThreads; }));
    const int before = kIdleThreads;
    // More clients than the cap, each with a request that holds its thread in the driver.
    constexpr int kClients = kThreadCap + 16;
    std::vector<HANDLE> handles;
    for (int i = 0; i < kClients; ++i) {
        handles.push_back(openDevice());
        ASSERT_NE(handles.back(), INVALID_HANDLE_VALUE);
    }
    std::atomic<int> served{0};
    std::atomic<int> most{before};
    std::atomic<bool> over{false};
    std::thread watcher([&] {
        while (!over) {
            most = std::max(most.load(), threadsNamed("hvhost-server"));
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    std::vector<std::thread> clients;
    for (HANDLE device : handles)
        clients.emplace_back([&, device] {
            ULONG ms = 300;
            DWORD returned;
            if (DeviceIoControl(device, kSleep, &ms, sizeof ms, nullptr, 0, &returned, nullptr)) ++served;
        });
    for (auto& client : clients) client.join();
    over = true;
    watcher.join();
    EXPECT_EQ(served, kClients) << "requests past the cap waited for a thread and were served";
    EXPECT_GT(most, before) << "threads were started for the burst";
    EXPECT_LE(most, kThreadCap);
    for (HANDLE device : handles) CloseHandle(device);
    EXPECT_TRUE(eventually([&] { return threadsNamed("hvhost-server") <= before; }, std::chrono::seconds(60)))
        << threadsNamed("hvhost-server") << " socket threads stay after the burst, " << before
        << " before it";
}

TEST_F(HostThreads, AProcessHoldingMoreThreadsThanTheCapLeavesAnotherProcessServedAtOnce) {
    // More handles than the host has socket threads, each with a request held in the driver.
    constexpr int kHandles = kThreadCap + 6;
    std::vector<HANDLE> handles;
    std::vector<Overlapped> held(kHandles);
    for (int i = 0; i < kHandles; ++i) {
        handles.push_back(openDevice(true));
        ASSERT_NE(handles.back(), INVALID_HANDLE_VALUE);
    }
    // Sent only once all are open, so that none has ended before the other process starts.
    for (int i = 0; i < kHandles; ++i) hold(handles[i], held[i]);
    Child other({hv::test::testProgram("wdf_test_client"), "roundtrip"});
    EXPECT_EQ(other.wait(), 0) << other.readAll();
    const auto served = std::count_if(held.begin(), held.end(), [](const Overlapped& o) { return o.done(); });
    EXPECT_EQ(served, 0) << "the other process was served only once held requests ended";
    for (HANDLE device : handles) CloseHandle(device);
    for (Overlapped& o : held)
        EXPECT_EQ(WaitForSingleObject(o.record.hEvent, kHeldMs + hv::test::kEventWaitMs), WAIT_OBJECT_0);
}

TEST_F(HostThreads, ClosingAHandleCancelsTheRequestsWaitingBehindAHeldOneAndReturnsAtOnce) {
    HANDLE device = openDevice(true);
    ASSERT_NE(device, INVALID_HANDLE_VALUE);
    // One thread's requests reach the driver one after the other: the first holds the others up.
    constexpr int kQueued = 25;
    Overlapped first;
    std::vector<Overlapped> queued(kQueued);
    hold(device, first);
    // Until a thread takes it up, the first is only queued and the close would cancel it too.
    ASSERT_TRUE(sawEvent("sleeping"));
    for (Overlapped& o : queued) hold(device, o);
    ASSERT_TRUE(CloseHandle(device));
    EXPECT_FALSE(first.done()) << "the close waited for the held request";
    for (const Overlapped& o : queued) {
        ASSERT_TRUE(o.done()) << "ended before CloseHandle returned";
        EXPECT_EQ(static_cast<std::uint32_t>(o.record.Internal), 0xC0000120u) << "STATUS_CANCELLED";
    }
    EXPECT_TRUE(sawEvent("cleanup"));
    // The held request ends as the driver finishes it; the file closes after it.
    EXPECT_EQ(WaitForSingleObject(first.record.hEvent, kHeldMs + hv::test::kEventWaitMs), WAIT_OBJECT_0);
    EXPECT_EQ(static_cast<std::uint32_t>(first.record.Internal), 0u);
    EXPECT_TRUE(sawEvent("close"));
}

}  // namespace
}  // namespace hv::wdfhost::test
