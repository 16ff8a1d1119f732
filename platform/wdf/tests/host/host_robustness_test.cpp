// Other processes against the host: a well-behaved one, and ones that send bad records, never read
// their replies or die in the middle of a request. None of them may harm the host or the other
// processes.
#include "child_process.h"
#include "host_fixture.h"
#include "raw_client.h"

#include "client_budget.h"

#include <hvtest/test_programs.h>

#include <win32/internal/device_io.h>
#include <win32/internal/device_wire.h>
#include <win32/internal/sync_objects.h>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

extern char** environ;

namespace hv::wdfhost::test {
namespace {

std::size_t openDescriptors() {
    std::size_t count = 0;
    DIR* dir = ::opendir("/proc/self/fd");
    while (dirent* item = ::readdir(dir)) count += item->d_name[0] != '.';
    ::closedir(dir);
    return count;
}

class HostRobustness : public HostFixture {
protected:
    // A process that behaves still gets its answers.
    void expectHostServes() {
        HANDLE device = openDevice();
        ASSERT_NE(device, INVALID_HANDLE_VALUE);
        unsigned char byte = 0x5A;
        DWORD returned = 0;
        EXPECT_TRUE(DeviceIoControl(device, kEcho, &byte, 1, &byte, 1, &returned, nullptr));
        EXPECT_EQ(byte, 0xA5);
        CloseHandle(device);
    }
};

TEST_F(HostRobustness, AnotherProcessUsesTheDriverFully) {
    for (const char* mode : {"", "--32"}) {
        std::vector<std::string> arguments{hv::test::testProgram("wdf_test_client"), "roundtrip"};
        if (*mode) arguments.push_back(mode);
        Child client(arguments);
        std::string output = client.readAll();
        EXPECT_EQ(client.wait(), 0) << mode << "\n" << output;
    }
}

TEST_F(HostRobustness, BadRecordsEndOnlyTheirOwnConnection) {
    auto header = [](std::uint32_t length, std::uint16_t type) {
        std::vector<std::uint8_t> bytes;
        wire::put32(bytes, length);
        bytes.push_back(static_cast<std::uint8_t>(type));
        bytes.push_back(0);
        bytes.push_back(0);
        bytes.push_back(0);
        wire::put64(bytes, 0);
        return bytes;
    };
    auto openWithName = [](std::uint32_t units, std::size_t actualBytes) {
        auto message = wire::begin(wire::kOpen, 0);
        wire::put32(message, wire::kVersion);
        wire::put32(message, 0);
        wire::put32(message, 1);
        wire::put32(message, units);
        message.resize(message.size() + actualBytes, 'a');
        wire::finish(message);
        return message;
    };
    struct Case {
        const char* what;
        bool openFirst;
        std::vector<std::vector<std::uint8_t>> messages;
    };
    std::vector<std::uint8_t> pend = RawClient::ioctl(5, kPend, {});
    const Case cases[] = {
        {"a length below the header", false, {header(8, wire::kOpen)}},
        {"a length above the limit", false, {header(0xFFFFFFF0u, wire::kIoctl)}},
        {"an unknown message", false, {header(16, 77)}},
        {"a request before the open", false, {RawClient::ioctl(1, kEcho, {1})}},
        {"a name shorter than it says", false, {openWithName(5, 2)}},
        {"a second open", true, {openWithName(0, 0)}},
        {"input shorter than it says", true, {RawClient::ioctl(2, kEcho, {1, 2, 3, 4}, 4, 100)}},
        {"an output beyond the limit", true, {RawClient::ioctl(3, kEcho, {1}, 0xFFFFFFFFu)}},
        {"a request id twice", true, {pend, pend}},
        {"a request without an id", true, {RawClient::ioctl(0, kEcho, {1}, 1)}},
    };
    for (const Case& c : cases) {
        RawClient raw;
        if (c.openFirst) {
            ASSERT_TRUE(raw.open()) << c.what;
        }
        for (const auto& message : c.messages) raw.send(message);
        EXPECT_TRUE(raw.endedByHost()) << c.what;
        expectHostServes();
    }
    // Every file object of those connections has been cleaned up and closed.
    EXPECT_TRUE(eventually([&] { return countEvents("create") == countEvents("close"); }));
}

// Peers that never read: echoes whose replies wait in the host, more than a handle's room takes.
constexpr std::uint32_t kMebibyte = 1u << 20;
constexpr int kEchoesUnread = 20;

// Sends echoes of `bytes` each with ids from `firstId`; returns the next id.
std::uint64_t sendEchoesNeverRead(RawClient& peer, std::uint32_t bytes = kMebibyte, int count = kEchoesUnread,
                                  std::uint64_t firstId = 1) {
    for (int i = 0; i < count; ++i)
        peer.send(RawClient::ioctl(firstId++, kEcho, std::vector<std::uint8_t>(bytes, 0x5A), bytes));
    return firstId;
}

TEST_F(HostRobustness, RepliesNobodyReadsHoldTheRoomOfTheirProcessUntilTheirConnectionsGo) {
    // Peers of this process leave replies unread, more than its four handles' worth, until the
    // process is within a long echo's room of its bound. Each peer's echoes are taken in before the
    // next peer's come; a message on its way holds room, and an echo that found it taken was
    // refused for good, so a loaded machine may need a peer more.
    constexpr int kLeastPeers = 5;
    constexpr int kMostPeers = 10;
    auto nearTheBound = [&] {
        return host_->clientBytesHeld() + 2 * kMebibyte > ClientBudget::kProcessBytes;
    };
    std::vector<std::unique_ptr<RawClient>> peers;
    while (peers.size() < std::size_t(kLeastPeers) ||
           (peers.size() < std::size_t(kMostPeers) && !nearTheBound())) {
        peers.push_back(std::make_unique<RawClient>());
        ASSERT_TRUE(peers.back()->open());
        sendEchoesNeverRead(*peers.back());
        ASSERT_TRUE(settles([&] { return host_->clientBytesHeld(); }));
    }
    // A handle of the same process that reads its replies gets no room for as large a request.
    HANDLE device = openDevice();
    ASSERT_NE(device, INVALID_HANDLE_VALUE);
    std::vector<unsigned char> buffer(kMebibyte, 0x5A);
    DWORD returned = 0;
    auto echo = [&] {
        return DeviceIoControl(device, kEcho, buffer.data(), kMebibyte, buffer.data(), kMebibyte, &returned,
                               nullptr)
                   ? DWORD(0)
                   : GetLastError();
    };
    // Each echo is let in while it fits and its reply then holds a mebibyte.
    EXPECT_TRUE(nearTheBound()) << host_->clientBytesHeld() << " bytes held by " << peers.size() << " peers";
    EXPECT_EQ(echo(), DWORD(ERROR_BUSY));

    // Once the peers are gone, so are their replies.
    peers.clear();
    EXPECT_TRUE(eventually([&] { return echo() == 0; }));
    CloseHandle(device);
    EXPECT_TRUE(eventually([&] { return host_->clientBytesHeld() == 0; }))
        << host_->clientBytesHeld() << " bytes still held";
}

TEST_F(HostRobustness, APeerThatAsksOnPastItsRoomWithoutReadingIsDroppedAndItsRepliesGo) {
    RawClient peer;
    ASSERT_TRUE(peer.open());
    // Its handle's room filled close to the end with replies it does not read (an echo is let in
    // only while it fits beside those still running, so more are sent than would fill it)...
    std::uint64_t id = sendEchoesNeverRead(peer);
    id = sendEchoesNeverRead(peer, 64 * 1024, 80, id);
    // ... and, once the host has taken them in (a loaded machine's echoes may leave room), requests
    // with no buffers, each answered or refused, whose answers it does not read either: enough
    // replies to fill what room is left and run over (each reply holds more than this).
    ASSERT_TRUE(settles([&] { return host_->clientBytesHeld(); }));
    constexpr std::size_t kLeastReplyBytes = 64;
    const std::size_t smallRequests =
        (ClientBudget::kHandleBytes + ClientBudget::kOverrunBytes - host_->clientBytesHeld()) /
        kLeastReplyBytes;
    std::vector<std::uint8_t> small;
    for (std::size_t i = 0; i < smallRequests; ++i) {
        auto message = RawClient::ioctl(id++, kEcho, {});
        small.insert(small.end(), message.begin(), message.end());
    }
    peer.send(small);
    EXPECT_TRUE(eventually([&] { return host_->clientBytesHeld() == 0; }, std::chrono::seconds(60)))
        << "the peer's replies still held with it connected: " << host_->clientBytesHeld() << " bytes";
    EXPECT_TRUE(peer.endedByHost());
    expectHostServes();
}

// Processes of their own that hold what they can, while another process comes to the host.
TEST_F(HostRobustness, HeadersLeftWithoutTheirMessagesHoldNoRoom) {
    // Each process leaves the bare header of a request of the longest input on as many handles as
    // its bound would hold if a header took the room its length claims.
    constexpr int kProcesses = ClientBudget::kHostBytes / ClientBudget::kProcessBytes;
    constexpr int kHandles = ClientBudget::kProcessBytes / wire::kMaxBufferLength;
    const auto longest = RawClient::ioctl(1, kEcho, std::vector<std::uint8_t>(wire::kMaxBufferLength));
    const std::vector<std::uint8_t> header(longest.begin(), longest.begin() + wire::kHeaderSize);
    std::vector<std::unique_ptr<Forked>> processes;
    for (int p = 0; p < kProcesses; ++p) {
        processes.push_back(std::make_unique<Forked>([&](int channel) {
            std::vector<std::unique_ptr<RawClient>> handles;
            for (int h = 0; h < kHandles; ++h) {
                handles.push_back(std::make_unique<RawClient>());
                if (!handles.back()->open()) return 1;
                handles.back()->send(header);
            }
            Forked::say(channel);
            Forked::heard(channel);  // the rest of each message never comes
            return 0;
        }));
        ASSERT_TRUE(processes.back()->heard()) << "process " << p << " did not open its handles";
    }
    EXPECT_TRUE(settles([&] { return host_->clientBytesHeld(); }));
    EXPECT_LE(host_->clientBytesHeld(), kProcesses * kHandles * ClientBudget::kConnectionBytes)
        << "the headers hold nothing beside their connections";
    // Another process is served, a request of the longest buffers too.
    HANDLE device = openDevice();
    ASSERT_NE(device, INVALID_HANDLE_VALUE);
    std::vector<unsigned char> buffer(wire::kMaxBufferLength, 0x5A);
    DWORD returned = 0;
    EXPECT_TRUE(DeviceIoControl(device, kEcho, buffer.data(), wire::kMaxBufferLength, buffer.data(),
                                wire::kMaxBufferLength, &returned, nullptr))
        << GetLastError();
    CloseHandle(device);
}

// A process stopped while it writes a long request (in a debugger, say) keeps its handle and is
// served once it goes on, however long it was stopped, while nobody wants the room its message holds.
TEST_F(HostRobustness, ASenderStoppedInTheMiddleOfARequestIsServedWhenItGoesOn) {
    const auto message = RawClient::ioctl(1, kEcho, std::vector<std::uint8_t>(wire::kMaxBufferLength, 0x5A),
                                          wire::kMaxBufferLength);
    Forked sender([&](int channel) {
        RawClient handle;
        if (!handle.open()) return 1;
        handle.send(std::vector<std::uint8_t>(message.begin(), message.end() - 1));
        Forked::say(channel);
        Forked::heard(channel);  // stopped meanwhile
        handle.send(std::vector<std::uint8_t>(message.end() - 1, message.end()));
        wire::Header header;
        std::vector<std::uint8_t> body;
        if (!handle.receive(&header, &body)) return 2;
        return header.type == wire::kComplete && wire::get32(body.data()) == 0 ? 0 : 3;
    });
    ASSERT_TRUE(sender.heard());
    ASSERT_TRUE(eventually([&] { return host_->clientBytesHeld() >= wire::kMaxBufferLength; }))
        << "the message arrived but for its last byte";
    ::kill(sender.pid(), SIGSTOP);
    // Stopped longer than a message may be left unfinished before its room may be taken (5 s).
    std::this_thread::sleep_for(std::chrono::seconds(6));
    ::kill(sender.pid(), SIGCONT);
    sender.tell();
    EXPECT_EQ(sender.wait(), 0) << "1: not opened, 2: its handle was ended, 3: the request failed";
}

TEST_F(HostRobustness, ChildrenThatFillTheHostAndPassTheirHandlesToAParentLeaveAnotherProcessServed) {
    // Each child fills its process's bound with replies it never reads, passes its handles to this
    // process, which never reads either, and ends; children come until the host has no room left
    // for the longest echo (an echo that finds the room taken by those running is refused, so a
    // loaded machine may need a child more).
    constexpr int kLeastChildren =
        ClientBudget::kHostBytes / (ClientBudget::kProcessBytes - ClientBudget::kReserveBytes) + 1;
    constexpr int kMostChildren = 2 * kLeastChildren;
    constexpr int kHandles = ClientBudget::kProcessBytes / ClientBudget::kHandleBytes;
    constexpr std::size_t kLongestEchoRoom = ClientBudget::requestRoom(2 * wire::kMaxBufferLength);
    auto hostFull = [&] {
        return host_->clientBytesBeyondReserves() + kLongestEchoRoom > ClientBudget::kHostBytes;
    };
    std::vector<int> passed;
    for (int c = 0; c < kLeastChildren || (c < kMostChildren && !hostFull()); ++c) {
        Forked child([&](int channel) {
            std::vector<int> fds;
            for (int h = 0; h < kHandles; ++h) {
                RawClient handle;
                if (!handle.open()) return 1;
                sendEchoesNeverRead(handle);
                fds.push_back(handle.fd());
                handle.release();
            }
            Forked::pass(channel, fds);
            return 0;
        });
        const auto fds = child.received(kHandles);
        EXPECT_EQ(fds.size(), std::size_t(kHandles));
        passed.insert(passed.end(), fds.begin(), fds.end());
        EXPECT_EQ(child.wait(), 0);
        ASSERT_TRUE(settles([&] { return host_->clientBytesHeld(); }));
    }
    // The host is full now, or it has taken back the reserves of the ended children that filled it
    // (as it does once half the reserves are taken, or someone is refused room): a slow machine
    // needs more children, and may see the second. Either way it holds no more than its one bound.
    EXPECT_LE(host_->clientBytesHeld(), ClientBudget::kClientsBytes);
    // A process of its own is served, the longest echo too.
    Forked newcomer([](int) {
        RawClient handle;
        if (!handle.open()) return 1;
        handle.send(RawClient::ioctl(1, kEcho, std::vector<std::uint8_t>(wire::kMaxBufferLength, 0x5A),
                                     wire::kMaxBufferLength));
        wire::Header header;
        std::vector<std::uint8_t> body;
        return handle.receive(&header, &body) && header.type == wire::kComplete &&
                       wire::get32(body.data()) == 0
                   ? 0
                   : 2;
    });
    EXPECT_EQ(newcomer.wait(), 0) << "1: not opened, 2: the echo failed";
    for (int fd : passed) ::close(fd);
    EXPECT_TRUE(eventually([&] { return host_->clientBytesHeld() == 0; }))
        << host_->clientBytesHeld() << " bytes still held";
}

TEST_F(HostRobustness, ProcessesEachWithinItsReserveHoldNoMoreBesideTheHostBoundThanTheReservesTogether) {
    // More processes than there are reserves each hold what one takes and a little more, with
    // echoes they never read; children that pass their handles to this process and end, or
    // processes that live on.
    constexpr int kProcesses = ClientBudget::kReserves + 4;
    constexpr std::uint32_t kEchoBytes = 512 << 10;
    constexpr int kEchoes = ClientBudget::kReserveBytes / kEchoBytes + 2;
    for (const bool end : {true, false}) {
        SCOPED_TRACE(end ? "children that ended" : "processes alive");
        std::vector<int> passed;
        std::vector<std::unique_ptr<Forked>> alive;
        for (int p = 0; p < kProcesses; ++p) {
            auto process = std::make_unique<Forked>([&](int channel) {
                RawClient handle;
                if (!handle.open()) return 1;
                sendEchoesNeverRead(handle, kEchoBytes, kEchoes);
                if (end) {
                    Forked::pass(channel, {handle.fd()});
                    return 0;
                }
                Forked::say(channel);
                Forked::heard(channel);
                return 0;
            });
            if (end) {
                const auto fds = process->received(1);
                EXPECT_EQ(fds.size(), 1u);
                passed.insert(passed.end(), fds.begin(), fds.end());
                EXPECT_EQ(process->wait(), 0);
            } else {
                ASSERT_TRUE(process->heard());
                alive.push_back(std::move(process));
            }
        }
        ASSERT_TRUE(settles([&] { return host_->clientBytesHeld(); }));
        const std::size_t held = host_->clientBytesHeld();
        EXPECT_LE(held - host_->clientBytesBeyondReserves(),
                  ClientBudget::kReserves * ClientBudget::kReserveBytes)
            << held << " bytes held, " << host_->clientBytesBeyondReserves()
            << " of them under the host bound";
        expectHostServes();
        for (int fd : passed) ::close(fd);
        alive.clear();
        EXPECT_TRUE(eventually([&] { return host_->clientBytesHeld() == 0; }))
            << host_->clientBytesHeld() << " bytes still held";
    }
}

TEST_F(HostRobustness, TruncatedRecordsAndStrayDescriptorsLeaveNothingBehind) {
    expectHostServes();  // the process's own device I/O is set up before the count
    std::size_t descriptors = openDescriptors();
    {
        RawClient raw;
        ASSERT_TRUE(raw.open());
        auto message = RawClient::ioctl(9, kEcho, {1, 2, 3, 4, 5, 6}, 6);
        message.erase(message.end() - 3, message.end());
        raw.send(message);  // cut short, then the process goes
    }
    {
        RawClient raw;
        ASSERT_TRUE(raw.open());
        int stray = ::eventfd(0, EFD_CLOEXEC);
        auto answer = wire::begin(wire::kAnswer, 42);  // nobody asked
        for (int i = 0; i < 6; ++i) wire::put32(answer, 0);
        wire::finish(answer);
        raw.send(answer, stray);
        ::close(stray);
        int misplaced = ::dup(0);
        raw.send(RawClient::ioctl(1, kEcho, {7}, 1), misplaced);  // a descriptor where none belongs
        ::close(misplaced);
        EXPECT_TRUE(raw.endedByHost());
    }
    expectHostServes();
    EXPECT_TRUE(eventually([&] { return countEvents("create") == countEvents("close"); }));
    EXPECT_TRUE(eventually([&] { return openDescriptors() <= descriptors; }))
        << "descriptors the host received were kept";
}

// A process's threads send requests while its I/O thread answers the kernel: a request and an
// answer that carries a descriptor may reach the host in one receive, the answer last.
TEST_F(HostRobustness, ARequestJustBeforeAnAnswerWithADescriptorIsServed) {
    RawClient raw;
    ASSERT_TRUE(raw.open());
    constexpr int kPairs = 200;
    for (int i = 1; i <= kPairs; ++i) {
        raw.send(RawClient::ioctl(i, kEcho, {std::uint8_t(i)}, 1));
        int event = ::eventfd(0, EFD_CLOEXEC);
        auto answer = wire::begin(wire::kAnswer, 1000 + i);  // nobody asked: its descriptor is dropped
        for (int k = 0; k < 6; ++k) wire::put32(answer, 0);
        wire::finish(answer);
        raw.send(answer, event);
        ::close(event);
    }
    int completed = 0;
    wire::Header header;
    std::vector<std::uint8_t> body;
    while (completed < kPairs && raw.receive(&header, &body)) completed += header.type == wire::kComplete;
    EXPECT_EQ(completed, kPairs) << "the connection was ended";
}

// The process shares its event's open file description with the host, so it can make the
// descriptor blocking again after the host made it non-blocking. With the counter filled as
// well, the driver's write from its timer would wait for the process to read. It is cut short:
// the clock's thread goes on to the next timer, and the event stays set.
TEST_F(HostRobustness, AnEventMadeBlockingAndFilledDoesNotHoldUpTheDriver) {
    HANDLE device = openDevice();
    ASSERT_NE(device, INVALID_HANDLE_VALUE);
    HANDLE held = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    const int heldFd = hv::win32::eventFdOfHandle(held);
    ASSERT_GE(heldFd, 0);
    DWORD returned;
    TimerSignal first{reinterpret_cast<std::uintptr_t>(held), 100, 0};
    ASSERT_TRUE(DeviceIoControl(device, kTimerSignal, &first, sizeof first, nullptr, 0, &returned, nullptr));
    ASSERT_EQ(::fcntl(heldFd, F_SETFL, ::fcntl(heldFd, F_GETFL) & ~O_NONBLOCK), 0);
    const std::uint64_t fill = 0xfffffffffffffffe;
    ASSERT_EQ(::write(heldFd, &fill, sizeof fill), ssize_t(sizeof fill));
    ASSERT_TRUE(sawEvent("timer"));

    // Arming the timer again waits for its callback to end.
    HANDLE next = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    TimerSignal second{reinterpret_cast<std::uintptr_t>(next), 10, 0};
    auto armed = std::async(std::launch::async, [&] {
        DWORD bytes;
        return DeviceIoControl(device, kTimerSignal, &second, sizeof second, nullptr, 0, &bytes, nullptr);
    });
    const bool served = armed.wait_for(std::chrono::seconds(10)) == std::future_status::ready &&
                        WaitForSingleObject(next, 10000) == WAIT_OBJECT_0;
    std::uint64_t drained;
    if (!served) (void)!::read(heldFd, &drained, sizeof drained);  // lets a stuck write end
    EXPECT_TRUE(served) << "the driver's write to the filled event held up its timer";
    EXPECT_TRUE(armed.get());
    EXPECT_EQ(WaitForSingleObject(held, 0), WAIT_OBJECT_0) << "a filled counter stands set";
    CloseHandle(next);
    CloseHandle(held);
    CloseHandle(device);
    expectHostServes();
}

// A process that registers its event anew in a loop (the host makes its description non-blocking
// each time) and each time makes it blocking again, with the counter full: a write of the driver's
// timer would wait until the process reads, holding up the one thread every device's timers run
// on. The process may read at any time, and a write that was waiting goes through then: the test
// reads as soon as the timer has run, and finds the event never written. Once the event was found
// blocking with room in its counter, no event of that handle is set any more; one of another
// handle still is.
TEST_F(HostRobustness, AnEventMadeBlockingAtEachRegistrationIsNeverWrittenWhileSo) {
    constexpr int kRounds = 20;
    // The process makes the description blocking within this time after the registration.
    constexpr std::uint32_t kDelayMs = 100;
    // Long enough never to run: a later arming stops it.
    constexpr std::uint32_t kNeverMs = 3'600'000;
    constexpr std::uint64_t kFullCounter = 0xfffffffffffffffe;
    HANDLE device = openDevice();
    HANDLE other = openDevice();
    ASSERT_NE(device, INVALID_HANDLE_VALUE);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    HANDLE held = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    HANDLE spare = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    const int heldFd = hv::win32::eventFdOfHandle(held);
    ASSERT_GE(heldFd, 0);
    // Arming the timer again first waits for its running callback to end.
    auto arm = [](HANDLE handle, HANDLE event, std::uint32_t delayMs) {
        TimerSignal signal{reinterpret_cast<std::uintptr_t>(event), delayMs, 0};
        DWORD bytes;
        return DeviceIoControl(handle, kTimerSignal, &signal, sizeof signal, nullptr, 0, &bytes, nullptr);
    };
    auto setBlocking = [heldFd](bool blocking) {
        const int flags = ::fcntl(heldFd, F_GETFL);
        return ::fcntl(heldFd, F_SETFL, blocking ? flags & ~O_NONBLOCK : flags | O_NONBLOCK) == 0;
    };
    auto timerRan = [&](std::size_t times) {
        return eventually([&] { return countEvents("timer") == times; });
    };
    std::uint64_t value;

    int written = 0;
    for (int round = 1; round <= kRounds; ++round) {
        ASSERT_TRUE(setBlocking(false));
        value = kFullCounter;
        ASSERT_EQ(::write(heldFd, &value, sizeof value), ssize_t(sizeof value));
        ASSERT_TRUE(arm(device, held, kDelayMs));
        ASSERT_TRUE(setBlocking(true));
        ASSERT_TRUE(timerRan(round));
        ASSERT_EQ(::read(heldFd, &value, sizeof value), ssize_t(sizeof value));
        ASSERT_TRUE(arm(device, spare, kNeverMs));
        ASSERT_TRUE(setBlocking(false));
        written += ::read(heldFd, &value, sizeof value) == ssize_t(sizeof value);
    }
    EXPECT_EQ(written, 0) << "the driver wrote an event the process had made blocking, in " << written
                          << " of " << kRounds
                          << " rounds: with the counter full, each write waited for the process";

    // Blocking with an empty counter: the set could go through, and the handle is marked for it.
    ASSERT_TRUE(arm(device, held, kDelayMs));
    ASSERT_TRUE(setBlocking(true));
    ASSERT_TRUE(timerRan(kRounds + 1));
    ASSERT_TRUE(arm(device, spare, kNeverMs));
    ASSERT_TRUE(setBlocking(false));
    EXPECT_EQ(WaitForSingleObject(held, 0), WAIT_TIMEOUT) << "an event found blocking was set";
    HANDLE fresh = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    ASSERT_TRUE(arm(device, fresh, 1));
    ASSERT_TRUE(timerRan(kRounds + 2));
    ASSERT_TRUE(arm(device, spare, kNeverMs));
    EXPECT_EQ(WaitForSingleObject(fresh, 0), WAIT_TIMEOUT) << "a new event of the marked handle was set";
    ASSERT_TRUE(arm(other, fresh, 1));
    EXPECT_EQ(WaitForSingleObject(fresh, 10000), WAIT_OBJECT_0) << "the event of another handle was not set";
    for (HANDLE handle : {fresh, spare, held, other, device}) CloseHandle(handle);
    expectHostServes();
}

TEST_F(HostRobustness, ProcessKilledWithARequestRunning) {
    Child client({hv::test::testProgram("wdf_test_client"), "pend-and-hang"});
    ASSERT_EQ(client.readLine(), "pending");
    ASSERT_TRUE(sawEvent("pend"));
    client.kill();
    client.wait();
    // The process's request is cancelled as its thread goes, then its handle is cleaned up and closed.
    EXPECT_TRUE(sawEvent("request-cancel"));
    EXPECT_TRUE(sawEvent("cleanup"));
    EXPECT_TRUE(sawEvent("close"));
    expectHostServes();
}

TEST_F(HostRobustness, ProcessGoneWhileTheKernelAsksItAboutAHandle) {
    RawClient raw;
    ASSERT_TRUE(raw.open());
    std::vector<std::uint8_t> handle(8, 0);
    handle[0] = 0x44;
    raw.send(RawClient::ioctl(1, kSignalEvent, handle));
    wire::Header header;
    std::vector<std::uint8_t> body;
    ASSERT_TRUE(raw.receive(&header, &body));
    ASSERT_EQ(header.type, wire::kQuestion);
    EXPECT_EQ(wire::get32(body.data()), std::uint32_t(wire::kEventHandle));
    EXPECT_EQ(wire::get64(body.data() + 8), 0x44u);
    raw.close();  // gone without an answer
    EXPECT_TRUE(sawEvent("signal-event C0000008"));
    EXPECT_TRUE(sawEvent("close"));
    expectHostServes();
}

}  // namespace
}  // namespace hv::wdfhost::test
