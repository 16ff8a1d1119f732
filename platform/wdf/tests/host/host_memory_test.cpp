// The hvhost program gives back what a flood of large requests took, and what the replies of peers
// that never read took: once the processes that flooded it, or those peers, are gone, its resident
// memory comes back near where it was before.
#include "client_budget.h"
#include "host_fixture.h"
#include "raw_client.h"

#include <hvtest/peer_process.h>
#include <hvtest/test_programs.h>

#include <win32/internal/device_io.h>
#include <win32/internal/device_wire.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace hv::wdfhost::test {
namespace {

constexpr int kFloodProcesses = 4;
constexpr int kThreadsPerProcess = 4;
constexpr int kRequestsPerThread = 60;
// Requests another client leaves pending while the flood runs (the test driver parks 64 a file),
// one each pause, and the bytes each sends.
constexpr std::size_t kPendedRequests = 64;
constexpr int kPendPauseMs = 30;
constexpr DWORD kPendedInputBytes = 4096;
// What the host may keep after a flood beyond what it held before: its threads' stacks and the
// small blocks of the connections it served. A flood that kept its buffers keeps far more.
constexpr long kKeptKiB = 4 * 1024;

// A figure of a process's memory in KiB from its status file, or -1 when it cannot be read.
long statusKiB(pid_t pid, const std::string& field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string word;
    while (status >> word)
        if (word == field) {
            long kib = -1;
            status >> kib;
            return kib;
        }
    return -1;
}
long residentKiB(pid_t pid) {
    return statusKiB(pid, "VmRSS:");
}
long peakResidentKiB(pid_t pid) {
    return statusKiB(pid, "VmHWM:");
}

// Processes of wdf_request_flood, started at once.
class Flood {
public:
    Flood(int processes, int threads, int requests, std::uint32_t maxLength) {
        for (int i = 0; i < processes; ++i)
            running_.push_back(std::make_unique<hv::test::PeerProcess>(
                hv::test::testProgram("wdf_request_flood"),
                std::vector<std::string>{"--threads", std::to_string(threads), "--requests",
                                         std::to_string(requests), "--max-length", std::to_string(maxLength),
                                         "--seed", std::to_string(i + 1)}));
    }
    // Waits up to `ms` for the next process to end; true once none runs.
    bool over(int ms) {
        if (running_.empty()) return true;
        const int exit = running_.back()->waitExit(ms);
        if (exit == -1) return false;
        allWell_ = allWell_ && exit == 0;
        running_.pop_back();
        return running_.empty();
    }
    bool allWell() const { return allWell_; }

private:
    std::vector<std::unique_ptr<hv::test::PeerProcess>> running_;
    bool allWell_ = true;
};

// A driver host of its own, on the framework's test driver, for each test.
class HostMemory : public ::testing::Test {
protected:
    void SetUp() override {
#ifdef HV_SANITIZED
        GTEST_SKIP() << "a sanitizer's allocator keeps freed blocks on purpose";
#endif
        ASSERT_GT(host.pid(), 0);
        ASSERT_TRUE(eventually([] { return hv::win32::publishedInterfaces().size() == 1; }));
    }

    // Whether the host's resident memory comes back to within what it keeps of `before` in a minute;
    // `now` is the last reading.
    bool comesBackTo(long before, long* now) {
        return eventually(
            [&] {
                *now = residentKiB(host.pid());
                return *now <= before + kKeptKiB;
            },
            std::chrono::seconds(60));
    }

    hv::test::TempRoot root{"hvwdf-memory"};
    hv::test::PeerProcess host{binDirectory() + "/hvhost",
                               {"--driver", binDirectory() + "/hvtestdrv.so", "--bus", "test", "1"}};
};

TEST_F(HostMemory, AFloodOfTheLargestRequestsFromSeveralProcessesGivesItsMemoryBack) {
    // A first small flood sets up what the host keeps for good (its threads, the driver's first
    // file objects), so the start counts it.
    Flood warmUp(1, kThreadsPerProcess, kRequestsPerThread, 4096);
    ASSERT_TRUE(warmUp.over(hv::test::kEventWaitMs) && warmUp.allWell());
    const long before = residentKiB(host.pid());
    ASSERT_GT(before, 0);

    // Another client keeps using the host meanwhile: its requests, parked in the driver, take
    // small blocks among the flood's buffers and hold them past the flood.
    const std::u16string path = hv::win32::publishedInterfaces()[0].path;
    HANDLE other = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    std::vector<Overlapped> pended(kPendedRequests);
    std::vector<std::uint8_t> input(kPendedInputBytes);
    std::size_t sent = 0;
    Flood flood(kFloodProcesses, kThreadsPerProcess, kRequestsPerThread, hv::win32::wire::kMaxBufferLength);
    while (!flood.over(kPendPauseMs))
        if (sent < pended.size() && (DeviceIoControl(other, kPend, input.data(), kPendedInputBytes, nullptr,
                                                     0, nullptr, &pended[sent].record) ||
                                     GetLastError() == ERROR_IO_PENDING))
            ++sent;
    EXPECT_TRUE(flood.allWell());

    const long atEnd = residentKiB(host.pid());
    // The handles of the flood close on the host's threads once their processes have ended.
    long now = atEnd;
    EXPECT_TRUE(eventually([&] {
        now = residentKiB(host.pid());
        return now <= before + kKeptKiB;
    })) << "resident before the flood "
        << before << " KiB, as it ended " << atEnd << " KiB, now " << now << " KiB";
    CloseHandle(other);
    for (std::size_t i = 0; i < sent; ++i)
        WaitForSingleObject(pended[i].record.hEvent, INFINITE);  // ended by the close
}

// Connections of this process that send echoes of a few KiB (replies that come from the heap, not
// mappings of their own) and never read a reply, for as many as one handle's room holds, then close.
void echoesNobodyReads(int connections) {
    constexpr std::uint32_t kEchoBytes = 4096;
    constexpr int kEchoes = (16 << 20) / kEchoBytes;
    std::vector<std::unique_ptr<RawClient>> peers;
    for (int c = 0; c < connections; ++c) {
        peers.push_back(std::make_unique<RawClient>());
        ASSERT_TRUE(peers.back()->open());
    }
    const std::vector<std::uint8_t> input(kEchoBytes, 0x5A);
    for (int i = 0; i < kEchoes; ++i)
        for (auto& peer : peers) peer->send(RawClient::ioctl(1 + i, kEcho, input, kEchoBytes));
}

TEST_F(HostMemory, RepliesPeersLeftUnreadGoBackOnceThePeersAreGone) {
    echoesNobodyReads(1);  // what the host keeps for good: its threads, the driver's first file objects
    ASSERT_TRUE(eventually([&] { return residentKiB(host.pid()) > 0; }));
    const long before = residentKiB(host.pid());

    constexpr int kPeers = 4;
    echoesNobodyReads(kPeers);
    long now = 0;
    EXPECT_TRUE(comesBackTo(before, &now))
        << "resident before the peers " << before << " KiB, now " << now << " KiB";
}

// Connections of this process that each park requests of no bytes in the driver, hold a thread
// there a while and queue requests of no bytes behind it, all at once, and never read a reply.
std::vector<std::unique_ptr<RawClient>> queueRequestsOfNoBytes(int connections) {
    constexpr int kParked = 40;
    constexpr int kQueued = 4000;
    constexpr std::uint32_t kHoldMs = 2000;
    std::vector<std::uint8_t> batch;
    std::uint64_t id = 1;
    auto add = [&](std::uint32_t code, const std::vector<std::uint8_t>& input) {
        const auto message = RawClient::ioctl(id++, code, input);
        batch.insert(batch.end(), message.begin(), message.end());
    };
    for (int i = 0; i < kParked; ++i) add(kPend, {});
    std::vector<std::uint8_t> hold(sizeof kHoldMs);
    std::memcpy(hold.data(), &kHoldMs, sizeof kHoldMs);
    add(kSleep, hold);
    for (int i = 0; i < kQueued; ++i) add(kEcho, {});
    std::vector<std::unique_ptr<RawClient>> handles;
    for (int c = 0; c < connections; ++c) {
        handles.push_back(std::make_unique<RawClient>());
        if (!handles.back()->open()) break;  // the host keeps no more connections of this process
        handles.back()->send(batch);
    }
    return handles;
}

TEST_F(HostMemory, RequestsOfNoBytesCountAgainstTheBoundsAndTheirMemoryComesBack) {
    queueRequestsOfNoBytes(2);  // what the host keeps for good: its threads, the driver's first file objects
    long before = 0;
    ASSERT_TRUE(settles([&] { return before = residentKiB(host.pid()); }));

    // Far more requests than the process's bound has room for the records of, on more connections
    // than it keeps.
    constexpr int kConnections = 300;
    {
        const auto handles = queueRequestsOfNoBytes(kConnections);
        ASSERT_TRUE(settles([&] { return residentKiB(host.pid()); }));
    }
    const long peak = peakResidentKiB(host.pid());
    EXPECT_LE(peak, before + long(ClientBudget::kProcessBytes / 1024))
        << "resident before " << before << " KiB, at its peak " << peak << " KiB";
    long now = 0;
    EXPECT_TRUE(comesBackTo(before, &now))
        << "resident before " << before << " KiB, once the connections had gone " << now << " KiB";
}

// Connections of this process, each open with one request of the longest input answered.
std::vector<std::unique_ptr<RawClient>> handlesThatSentTheLongestRequest(int count) {
    std::vector<std::unique_ptr<RawClient>> handles;
    const std::vector<std::uint8_t> input(wire::kMaxBufferLength, 0x5A);
    for (int c = 0; c < count; ++c) {
        handles.push_back(std::make_unique<RawClient>());
        EXPECT_TRUE(handles.back()->open());
        handles.back()->send(RawClient::ioctl(1, kEcho, input));
        wire::Header header;
        std::vector<std::uint8_t> body;
        EXPECT_TRUE(handles.back()->receive(&header, &body)) << "the answer to handle " << c;
    }
    return handles;
}

TEST_F(HostMemory, OpenHandlesKeepNoneOfTheLongestRequestsTheyOnceSent) {
    handlesThatSentTheLongestRequest(1);
    ASSERT_TRUE(eventually([&] { return residentKiB(host.pid()) > 0; }));
    const long before = residentKiB(host.pid());

    constexpr int kHandles = 48;
    auto open = handlesThatSentTheLongestRequest(kHandles);
    long now = 0;
    EXPECT_TRUE(eventually([&] {
        now = residentKiB(host.pid());
        return now <= before + kKeptKiB;
    })) << "resident before "
        << before << " KiB, with " << kHandles << " idle handles " << now << " KiB";
}

TEST_F(HostMemory, MessagesLeftUnfinishedHoldNoMoreThanTheProcesssBoundAndThoseBeyondAreRefused) {
    handlesThatSentTheLongestRequest(1);
    ASSERT_TRUE(eventually([&] { return residentKiB(host.pid()) > 0; }));
    const long before = residentKiB(host.pid());

    // More handles than the process's bound holds longest requests, each with all but the last
    // byte of one sent; then each sends its last byte.
    constexpr int kHandles = 96;
    constexpr std::size_t kHeldAtMost = ClientBudget::kProcessBytes / wire::kMaxBufferLength;
    const auto message = RawClient::ioctl(1, kEcho, std::vector<std::uint8_t>(wire::kMaxBufferLength, 0x5A));
    const std::vector<std::uint8_t> unfinished(message.begin(), message.end() - 1);
    const std::vector<std::uint8_t> lastByte(message.end() - 1, message.end());
    std::vector<std::unique_ptr<RawClient>> handles;
    for (int c = 0; c < kHandles; ++c) {
        handles.push_back(std::make_unique<RawClient>());
        ASSERT_TRUE(handles.back()->open());
        handles.back()->send(unfinished);
    }
    std::size_t refused = 0;
    for (auto& handle : handles) {
        handle->send(lastByte);
        wire::Header header;
        std::vector<std::uint8_t> body;
        ASSERT_TRUE(handle->receive(&header, &body)) << "every request is answered, the handle kept";
        ASSERT_EQ(header.type, wire::kComplete);
        refused += wire::get32(body.data()) == wire::kStatusNoRoom;
    }
    EXPECT_GE(refused, kHandles - kHeldAtMost) << "the messages the bound had no room for";
    EXPECT_LT(refused, std::size_t(kHandles)) << "those within it were served";
    // The messages' bytes while they waited, and the copies each makes once whole, one at a time.
    const long peak = peakResidentKiB(host.pid());
    EXPECT_LE(peak, before + long(ClientBudget::kProcessBytes / 1024) + 2 * kKeptKiB)
        << "resident before " << before << " KiB, at its peak " << peak << " KiB";
}

}  // namespace
}  // namespace hv::wdfhost::test
