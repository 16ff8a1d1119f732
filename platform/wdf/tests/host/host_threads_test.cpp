// The host's socket threads under many clients at once: never more than one process's share of the
// threads in the driver and the readers beside them, every request served past it, and the threads started
// for a burst gone once it is over. Requests that hold their thread in the driver (as a transfer to a silent
// device does) hold up neither the other processes, however many of them wait so and whatever process they
// say they are, nor their own handle's close, nor a cancel of a request that waits behind them. However
// many processes there are, the threads stay bounded; a thread the system refuses refuses a request,
// not the host.
#include "child_process.h"
#include "dispatch_slots.h"
#include "host_fixture.h"
#include "raw_client.h"

#include <hvtest/test_programs.h>

#include <wdf/internal/thread_start.h>

#include <dirent.h>
#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>
#include <system_error>

namespace hv::wdfhost::test {
namespace {

// More socket threads than one process's requests can make the host run.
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

// How long a hold waits for its release at most: well past the test's own waits, so that what a
// hold held up can only have ended after a hold did.
constexpr ULONG kHoldLimitMs = 2 * hv::test::kEventWaitMs;
// More handles, each holding a thread in the driver, than one process may hold threads there.
constexpr int kHoldingHandles = kDispatchThreadsPerProcess + 4;
constexpr std::uint32_t kStatusCancelled = 0xC0000120u;
constexpr std::uint32_t kStatusInsufficientResources = 0xC000009Au;

// The system refuses every thread the host asks for while one lives; it counts the asks.
class RefusedThreads {
public:
    RefusedThreads() {
        hv::wdf::setThreadStarter([this](std::function<void()>) -> std::thread {
            ++asked;
            throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        });
    }
    ~RefusedThreads() { hv::wdf::setThreadStarter(nullptr); }
    RefusedThreads(const RefusedThreads&) = delete;
    RefusedThreads& operator=(const RefusedThreads&) = delete;

    std::atomic<int> asked{0};
};

class HostThreads : public HostFixture {
protected:
    void TearDown() override {
        release();
        HostFixture::TearDown();
    }

    // An overlapped request that holds its thread in the driver for kHeldMs.
    static void hold(HANDLE device, Overlapped& overlapped) {
        static const ULONG ms = kHeldMs;
        send(device, kSleep, ms, overlapped);
    }
    // An overlapped request that holds its thread in the driver until release().
    static void holdUntilReleased(HANDLE device, Overlapped& overlapped) {
        send(device, kHold, kHoldLimitMs, overlapped);
    }
    static void send(HANDLE device, std::uint32_t code, ULONG input, Overlapped& overlapped) {
        DWORD returned;
        EXPECT_FALSE(
            DeviceIoControl(device, code, &input, sizeof input, nullptr, 0, &returned, &overlapped.record));
        EXPECT_EQ(GetLastError(), DWORD(ERROR_IO_PENDING));
    }
    static void echo(HANDLE device, Overlapped& overlapped) {
        static std::uint8_t bytes[] = {1, 2, 3};
        DWORD returned;
        DeviceIoControl(device, kEcho, bytes, sizeof bytes, bytes, sizeof bytes, &returned,
                        &overlapped.record);
    }

    // This process holds kHoldingHandles threads in the driver, or waits for them.
    void holdAllThreadsOfThisProcess() {
        for (int i = 0; i < kHoldingHandles; ++i) {
            holding_.push_back(openDevice(true));
            ASSERT_NE(holding_.back(), INVALID_HANDLE_VALUE);
        }
        held_ = std::vector<Overlapped>(holding_.size());
        for (std::size_t i = 0; i < holding_.size(); ++i) holdUntilReleased(holding_[i], held_[i]);
        waitForTheHoldsToSettle();
    }
    // Until the driver has taken every hold it will take.
    void waitForTheHoldsToSettle() {
        ASSERT_TRUE(sawEvent("holding"));
        ASSERT_TRUE(settles([&] { return countEvents("holding"); }));
    }
    bool aHoldEnded() { return countEvents("hold-ended") != 0; }

    // Ends the holds, from a process that holds none.
    void release() {
        Child releaser({hv::test::testProgram("wdf_test_client"), "release"});
        EXPECT_EQ(releaser.wait(), 0);
        for (Overlapped& o : held_)
            EXPECT_EQ(WaitForSingleObject(o.record.hEvent, hv::test::kEventWaitMs), WAIT_OBJECT_0);
        for (HANDLE device : holding_) CloseHandle(device);
        holding_.clear();
        held_.clear();
    }

    std::vector<HANDLE> holding_;
    std::vector<Overlapped> held_;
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
        EXPECT_EQ(static_cast<std::uint32_t>(o.record.Internal), kStatusCancelled);
    }
    EXPECT_TRUE(sawEvent("cleanup"));
    // The held request ends as the driver finishes it; the file closes after it.
    EXPECT_EQ(WaitForSingleObject(first.record.hEvent, kHeldMs + hv::test::kEventWaitMs), WAIT_OBJECT_0);
    EXPECT_EQ(static_cast<std::uint32_t>(first.record.Internal), 0u);
    EXPECT_TRUE(sawEvent("close"));
}

TEST_F(HostThreads, HandlesThatSayTheyAreAnotherProcessHoldUpOnlyTheProcessTheyAre) {
    // The other process is there, and asks only once the handles that name it hold their threads.
    Child other({hv::test::testProgram("wdf_test_client"), "roundtrip", "--after-input"});
    constexpr int kNaming = 20;
    std::vector<std::unique_ptr<RawClient>> naming;
    for (int i = 0; i < kNaming; ++i) {
        naming.push_back(std::make_unique<RawClient>());
        ASSERT_TRUE(naming.back()->open(static_cast<std::uint32_t>(other.pid())));
        const ULONG ms = kHoldLimitMs;
        std::vector<std::uint8_t> input(sizeof ms);
        std::memcpy(input.data(), &ms, sizeof ms);
        naming.back()->send(RawClient::ioctl(1, kHold, input));
    }
    waitForTheHoldsToSettle();
    other.writeLine("go");
    EXPECT_EQ(other.wait(), 0) << other.readAll();
    EXPECT_FALSE(aHoldEnded()) << "the other process was served only once a hold ended";
}

TEST_F(HostThreads, ProcessesWaitingOnTheDeviceLeaveAHandleOfAnotherProcessServed) {
    HANDLE device = openDevice(true);
    ASSERT_NE(device, INVALID_HANDLE_VALUE);
    // Together they ask for more threads than the host had before it left some to each process.
    constexpr int kWaitingProcesses = 5;
    std::vector<std::unique_ptr<Child>> waiting;
    for (int i = 0; i < kWaitingProcesses; ++i) {
        waiting.push_back(std::make_unique<Child>(
            std::vector<std::string>{hv::test::testProgram("wdf_test_client"), "hold",
                                     std::to_string(kHoldingHandles), std::to_string(kHoldLimitMs)}));
        ASSERT_EQ(waiting.back()->readLine(), "holding");
    }
    waitForTheHoldsToSettle();
    Overlapped answered;
    echo(device, answered);
    EXPECT_EQ(WaitForSingleObject(answered.record.hEvent, hv::test::kEventWaitMs), WAIT_OBJECT_0);
    EXPECT_FALSE(aHoldEnded()) << "the request was served only once a hold ended";
    EXPECT_EQ(static_cast<std::uint32_t>(answered.record.Internal), 0u);
    CloseHandle(device);
}

// Where a request waits for a thread when its cancel comes.
struct WaitingPlace {
    const char* name;
    bool behindItsThread;  // else behind the threads its process holds
};
void PrintTo(const WaitingPlace& place, std::ostream* out) {
    *out << place.name;
}

class CancelOfAWaitingRequest : public HostThreads, public testing::WithParamInterface<WaitingPlace> {};

TEST_P(CancelOfAWaitingRequest, EndsItAtOnceWithItsRoomGivenBack) {
    HANDLE device = openDevice(true);
    ASSERT_NE(device, INVALID_HANDLE_VALUE);
    Overlapped first;
    if (GetParam().behindItsThread) {
        // One thread's requests reach the driver one after the other.
        holdUntilReleased(device, first);
        ASSERT_TRUE(sawEvent("holding"));
    } else {
        holdAllThreadsOfThisProcess();
    }
    const std::size_t roomHeld = host_->clientBytesHeld();
    Overlapped waiting;
    echo(device, waiting);
    ASSERT_TRUE(CancelIoEx(device, &waiting.record));
    ASSERT_EQ(WaitForSingleObject(waiting.record.hEvent, hv::test::kEventWaitMs), WAIT_OBJECT_0);
    EXPECT_EQ(static_cast<std::uint32_t>(waiting.record.Internal), kStatusCancelled);
    EXPECT_FALSE(aHoldEnded()) << "the cancel took effect only once a hold ended";
    EXPECT_EQ(host_->clientBytesHeld(), roomHeld) << "the cancelled request's room went back";
    release();
    if (GetParam().behindItsThread) {
        EXPECT_EQ(WaitForSingleObject(first.record.hEvent, hv::test::kEventWaitMs), WAIT_OBJECT_0);
    }
    CloseHandle(device);
}

INSTANTIATE_TEST_SUITE_P(Places, CancelOfAWaitingRequest,
                         testing::Values(WaitingPlace{"BehindAHeldRequestOfItsThread", true},
                                         WaitingPlace{"BehindTheThreadsItsProcessHolds", false}),
                         [](const testing::TestParamInfo<WaitingPlace>& info) { return info.param.name; });

TEST_F(HostThreads, AClosedHandleWhoseRequestWaitedForAThreadGoesWhileItsProcessStillHoldsThem) {
    holdAllThreadsOfThisProcess();
    const std::size_t objectsBefore = hv::wdfhost::liveFrameworkObjects();
    // The handle is on a device of its own: what keeps the handle keeps its device.
    const auto pathsBefore = interfacePaths();
    std::string error;
    const int second =
        host_->plug(std::make_shared<hv::wdfhost::TestBusDevice>(0x1209, 0x0001, "SN2"), &error);
    ASSERT_NE(second, 0) << error;
    std::u16string path;
    for (const auto& p : interfacePaths())
        if (std::find(pathsBefore.begin(), pathsBefore.end(), p) == pathsBefore.end()) path = p;
    HANDLE device = open(path, true);
    ASSERT_NE(device, INVALID_HANDLE_VALUE);
    Overlapped waiting;
    echo(device, waiting);
    ASSERT_TRUE(CloseHandle(device));
    EXPECT_EQ(static_cast<std::uint32_t>(waiting.record.Internal), kStatusCancelled);
    ASSERT_TRUE(host_->unplug(second, &error)) << error;
    ASSERT_TRUE(host_->waitForRemovals(std::chrono::milliseconds(hv::test::kEventWaitMs)));
    EXPECT_TRUE(eventually([&] { return hv::wdfhost::liveFrameworkObjects() == objectsBefore; }))
        << hv::wdfhost::liveFrameworkObjects() << " framework objects against " << objectsBefore
        << " before the device came: the closed handle keeps its device";
}

TEST_F(HostThreads, ARequestThatFindsNoThreadIsRefusedAndTheHostServesOn) {
    // Threads left waiting by earlier work take requests without a new one: few are left.
    ASSERT_TRUE(
        eventually([] { return threadsNamed("hv-io") <= 2 && threadsNamed("hvhost-server") <= kIdleThreads; },
                   std::chrono::seconds(30)));
    // Within this process's share, so none waits for a thread of its process.
    constexpr int kHandles = kDispatchThreadsPerProcess;
    for (int i = 0; i <= kHandles; ++i) {
        holding_.push_back(openDevice(true));
        ASSERT_NE(holding_.back(), INVALID_HANDLE_VALUE);
    }
    HANDLE spare = holding_.back();
    std::vector<Overlapped> held(kHandles);
    int refused = -1;
    {
        RefusedThreads threads;
        // Each request holds a thread in the driver until the threads there were are taken.
        for (int i = 0; i < kHandles && refused < 0; ++i) {
            holdUntilReleased(holding_[i], held[i]);
            ASSERT_TRUE(
                eventually([&] { return countEvents("holding") == std::size_t(i + 1) || held[i].done(); }));
            if (held[i].done()) refused = i;
        }
        ASSERT_GE(refused, 0) << "no request was refused";
        EXPECT_EQ(static_cast<std::uint32_t>(held[refused].record.Internal), kStatusInsufficientResources);
        DWORD returned;
        EXPECT_FALSE(GetOverlappedResult(holding_[refused], &held[refused].record, &returned, FALSE));
        EXPECT_EQ(GetLastError(), DWORD(ERROR_NO_SYSTEM_RESOURCES));
        EXPECT_GT(threads.asked.load(), 0);
    }
    // The host serves on once threads can be had again, and the held requests end as they should.
    Overlapped answered;
    echo(spare, answered);
    EXPECT_EQ(WaitForSingleObject(answered.record.hEvent, hv::test::kEventWaitMs), WAIT_OBJECT_0);
    EXPECT_EQ(static_cast<std::uint32_t>(answered.record.Internal), 0u);
    Child releaser({hv::test::testProgram("wdf_test_client"), "release"});
    EXPECT_EQ(releaser.wait(), 0);
    for (int i = 0; i < refused; ++i) {
        EXPECT_EQ(WaitForSingleObject(held[i].record.hEvent, hv::test::kEventWaitMs), WAIT_OBJECT_0);
        EXPECT_EQ(static_cast<std::uint32_t>(held[i].record.Internal), 0u);
    }
}

TEST_F(HostThreads, ProcessesThatPassedTheirHandlesOnAndEndedMakeNoMoreThreadsThanTheBound) {
    // More processes than threads the driver may hold, each with a handle it passed to this process
    // before it ended; a request on each holds its thread in the driver a while.
    constexpr int kBound = kSharedDispatchThreads + kOwnDispatchThreads + kIdleHandleDispatchThreads;
    constexpr int kProcesses = kBound + 32;
    std::vector<std::unique_ptr<RawClient>> handles;
    for (int i = 0; i < kProcesses; ++i) {
        Forked child([](int channel) {
            RawClient handle;
            if (!handle.open()) return 1;
            Forked::pass(channel, {handle.fd()});
            return 0;
        });
        const auto fds = child.received(1);
        ASSERT_EQ(fds.size(), 1u);
        ASSERT_EQ(child.wait(), 0);
        handles.push_back(RawClient::adopt(fds[0]));
    }
    const int before = threadsNamed("hvhost-server") + threadsNamed("hv-io");
    std::atomic<int> most{before};
    std::atomic<bool> over{false};
    std::thread watcher([&] {
        while (!over) {
            most = std::max(most.load(), threadsNamed("hvhost-server") + threadsNamed("hv-io"));
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    const ULONG ms = 1000;
    std::vector<std::uint8_t> input(sizeof ms);
    std::memcpy(input.data(), &ms, sizeof ms);
    for (auto& handle : handles) handle->send(RawClient::ioctl(1, kSleep, input));
    int served = 0;
    for (auto& handle : handles) {
        wire::Header header;
        std::vector<std::uint8_t> body;
        served += handle->receive(&header, &body, hv::test::kEventWaitMs) && header.type == wire::kComplete &&
                  wire::get32(body.data()) == 0;
    }
    over = true;
    watcher.join();
    EXPECT_EQ(served, kProcesses) << "requests past the bound waited for a thread and were served";
    // Beside those in the driver: a thread left to read, and the I/O threads the opens left.
    constexpr int kBeside = 8;
    EXPECT_LE(most, kBound + kBeside) << before << " before the requests";
}

}  // namespace
}  // namespace hv::wdfhost::test
