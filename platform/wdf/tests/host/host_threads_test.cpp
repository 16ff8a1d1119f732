// The host's socket threads under many clients at once: never more than their cap, every request
// served even past it, and the threads started for a burst gone once it is over.
#include "host_fixture.h"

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

using HostThreads = HostFixture;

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

}  // namespace
}  // namespace hv::wdfhost::test
