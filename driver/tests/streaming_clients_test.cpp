// Streaming clients through the driver under an in-process host, from the client's side: two
// events of its own, a ring in its VirtualAlloc memory, the client requests; setting changes reach
// it as merged notification codes on its event. The clients' side of the audio processing runs
// through the probe driver, as the engine's completions will run it.
#include "support/client_probe.h"
#include "support/driver_host.h"
#include "support/event_reference_hold.h"
#include "support/kernel_probe.h"
#include "support/ring_client.h"
#include "support/velmo_bus.h"

#include <hvtest/test_programs.h>

#include <usb/bus.h>
#include <usb/fault.h>

#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <random>
#include <thread>

extern char** environ;

namespace drvtest {
namespace {

std::size_t liveBlocks(const char (&tag)[5]) {
    return hv::wdfhost::poolUsageOfTag(tag).liveBlocks;
}

class StreamingClients : public DriverHostTest {
protected:
    void SetUp() override {
        DriverHostTest::SetUp();
        ASSERT_TRUE(startHost(HostSetup{clientProbeDriverEntry()}));
        deviceNumber_ = plugDevice();
        ASSERT_NE(deviceNumber_, 0);
        frameworkDevice_ = host().frameworkDevice(deviceNumber_);
        device_ = openDevice();
        ASSERT_NE(device_, INVALID_HANDLE_VALUE);
        mdlsBefore_ = liveBlocks("Mdl ");
        eventsBefore_ = liveBlocks("Even");
    }

    // Rings mapped and user events referenced by the driver now (its USB requests have MDLs of
    // their own from the start).
    std::size_t ringMappings() const { return liveBlocks("Mdl ") - mdlsBefore_; }
    std::size_t eventReferences() const { return liveBlocks("Even") - eventsBefore_; }

    ClientCounts counts() const { return clientCounts(frameworkDevice_); }
    ExchangeResult exchange(std::uint32_t frames, std::int32_t firstSample = 0) {
        return exchangeClientPeriods(frameworkDevice_, frames, firstSample);
    }

    std::uint32_t setRate(std::uint32_t rate) {
        return ioctl(device_, IOCTL_HVAUDIO_SET_SAMPLE_RATE, bytesOf(rate)).status;
    }
    std::uint32_t setBufferConfig(BufferConfig config) {
        return ioctl(device_, IOCTL_HVAUDIO_SET_BUFFER_CONFIG, bytesOf(config)).status;
    }
    BufferConfig bufferConfig() {
        Reply reply = ioctl(device_, IOCTL_HVAUDIO_GET_BUFFER_CONFIG, {}, sizeof(BufferConfig));
        BufferConfig config{};
        std::memcpy(&config, reply.output.data(), sizeof config);
        return config;
    }
    // A change of the process buffer alone (a custom size other than the current one), and of the
    // sample rate (48000 and 44100 Hz in turn). The driver notifies after it completed the change;
    // the settings request that follows waits for that, so these return with the clients told.
    void changeBufferSize() {
        BufferConfig config = bufferConfig();
        config.bufferSize = config.presetIndex == kCustomBufferPreset && config.bufferSize == 100 ? 200 : 100;
        config.presetIndex = kCustomBufferPreset;
        ASSERT_EQ(statusText(setBufferConfig(config)), statusText(status::kSuccess));
        bufferConfig();
    }
    void changeRate() {
        rate_ = rate_ == 48000 ? 44100 : 48000;
        ASSERT_EQ(statusText(setRate(rate_)), statusText(status::kSuccess));
        bufferConfig();
    }

    // A client of its own handle, registered with its events and mapped on a ring of the current
    // settings.
    std::unique_ptr<RingClient> mappedClient(HANDLE handle) {
        auto client = std::make_unique<RingClient>(handle);
        EXPECT_EQ(statusText(client->registerClient()), statusText(status::kSuccess));
        EXPECT_TRUE(client->allocateRing(client->currentShape()));
        EXPECT_EQ(statusText(client->map()), statusText(status::kSuccess));
        return client;
    }

    std::size_t openHandles() {
        for (const auto& info : host().devices())
            if (info.number == deviceNumber_) return info.openHandles;
        return 0;
    }

    // Sends a request on `handle` that the driver holds or that waits in it; it goes on after the
    // handle is closed.
    void sendPending(HANDLE handle, std::uint32_t code, const void* record, DWORD size) {
        pending_.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        DWORD returned = 0;
        EXPECT_FALSE(
            DeviceIoControl(handle, code, const_cast<void*>(record), size, nullptr, 0, &returned, &pending_));
        EXPECT_EQ(GetLastError(), DWORD(ERROR_IO_PENDING));
    }
    void closeOther(HANDLE handle) {
        EXPECT_TRUE(CloseHandle(handle));
        handles_.erase(std::find(handles_.begin(), handles_.end(), handle));
    }
    // The closed handle's close comes once its pending request ended.
    void waitForTheClose() {
        EXPECT_TRUE(waitUntil(
            [&] { return openHandles() == 1 && WaitForSingleObject(pending_.hEvent, 0) == WAIT_OBJECT_0; }));
        CloseHandle(pending_.hEvent);
    }

    int deviceNumber_ = 0;
    void* frameworkDevice_ = nullptr;
    HANDLE device_ = INVALID_HANDLE_VALUE;
    std::size_t mdlsBefore_ = 0;
    std::size_t eventsBefore_ = 0;
    std::uint32_t rate_ = 44100;
    OVERLAPPED pending_{};
};

TEST_F(StreamingClients, AClientRegistersMapsExchangesIsNotifiedUnmapsAndGoes) {
    const std::size_t driverBlocks = liveBlocks("HVKC");
    RingClient client(device_);
    ASSERT_EQ(statusText(client.registerClient()), statusText(status::kSuccess));
    EXPECT_EQ((std::pair{counts().registered, counts().active}), (std::pair{1u, 0u}))
        << "registered, not active yet";
    EXPECT_EQ(eventReferences(), 2u) << "both events referenced";

    const RingClient::Shape shape = client.currentShape();
    ASSERT_EQ(shape.numInputs, 10u);
    ASSERT_EQ(shape.numOutputs, 10u);
    ASSERT_GE(shape.bufferSize, 32u);
    ASSERT_TRUE(client.allocateRing(shape));
    ASSERT_EQ(statusText(client.map()), statusText(status::kSuccess));
    EXPECT_EQ(counts().active, 1u);
    EXPECT_EQ(counts().withRing, 1u);
    EXPECT_EQ(ringMappings(), 1u);
    // The driver writes the client's own pages: the period protocol starts at 1 on both sides.
    EXPECT_EQ(client.header().inputPeriods, 1u);
    EXPECT_EQ(client.header().outputPeriods, 1u);

    // One transfer behind the input ring's 5 prefilled frames (at 44100 Hz): the first frame
    // completes period 2, the next bufferSize frames period 3, each setting the period event.
    EXPECT_EQ(exchange(shape.bufferSize, 500).clients, 1u);
    EXPECT_EQ(client.header().inputPeriods, 3u);
    EXPECT_TRUE(client.periodSignalled());
    const auto* sample =
        reinterpret_cast<const std::int32_t*>(static_cast<const char*>(client.ring()) +
                                              sharedBufferSampleOffset(3, 3, 4, shape.bufferSize, 10, 10));
    EXPECT_EQ(*sample, 500 + 3000) << "input channel 3 of period 3, written where the client reads it";

    // A buffer-size change and then a rate change before the client reads: one merged code.
    changeBufferSize();
    EXPECT_TRUE(client.notified());
    changeRate();
    EXPECT_TRUE(client.notified());
    EXPECT_EQ(client.takeNotification(), AUDIO_NOTIFY_FORMAT_CHANGED);
    EXPECT_EQ(client.takeNotification(), AUDIO_NOTIFY_NONE);

    ASSERT_EQ(statusText(client.unmap()), statusText(status::kSuccess));
    EXPECT_EQ(counts().active, 0u);
    EXPECT_EQ(counts().withRing, 0u);
    EXPECT_EQ(ringMappings(), 0u);
    EXPECT_EQ(exchange(shape.bufferSize).clients, 0u) << "an unmapped client takes no part";
    ASSERT_EQ(statusText(client.unregisterClient()), statusText(status::kSuccess));
    EXPECT_EQ(counts().registered, 0u);
    EXPECT_EQ(eventReferences(), 0u);
    EXPECT_EQ(liveBlocks("HVKC"), driverBlocks) << "the client's record and rings are back in the pool";
}

TEST_F(StreamingClients, SettingChangesMergeUntilTheClientReads) {
    RingClient client(device_);
    ASSERT_EQ(client.registerClient(), status::kSuccess);
    enum Change { kBuffer, kRate };
    struct Case {
        const char* what;
        std::vector<Change> changes;
        std::uint32_t code;
    } cases[] = {
        {"buffer size", {kBuffer}, AUDIO_NOTIFY_BUFFER_SIZE_CHANGED},
        {"buffer size twice", {kBuffer, kBuffer}, AUDIO_NOTIFY_BUFFER_SIZE_CHANGED},
        {"rate", {kRate}, AUDIO_NOTIFY_FORMAT_CHANGED},
        {"rate twice", {kRate, kRate}, AUDIO_NOTIFY_FORMAT_CHANGED},
        {"buffer size, then rate", {kBuffer, kRate}, AUDIO_NOTIFY_FORMAT_CHANGED},
        {"rate, then buffer size", {kRate, kBuffer}, AUDIO_NOTIFY_FORMAT_CHANGED},
    };
    for (const Case& c : cases) {
        for (Change change : c.changes) change == kBuffer ? changeBufferSize() : changeRate();
        EXPECT_TRUE(client.notified()) << c.what;
        EXPECT_EQ(client.takeNotification(), c.code) << c.what;
    }
    // The same settings again: saved, but nobody is told (or the next code would merge to 255).
    ASSERT_EQ(setBufferConfig(bufferConfig()), status::kSuccess);
    ASSERT_EQ(setRate(rate_), status::kSuccess);
    bufferConfig();
    EXPECT_FALSE(client.notified(0));
    changeBufferSize();
    EXPECT_TRUE(client.notified());
    EXPECT_EQ(client.takeNotification(), AUDIO_NOTIFY_BUFFER_SIZE_CHANGED);
    EXPECT_FALSE(client.notified(0));
}

TEST_F(StreamingClients, OnlyTheFirst32ClientsInRegistrationOrderAreNotified) {
    std::vector<std::unique_ptr<RingClient>> clients;
    for (int i = 0; i < 33; ++i) {
        HANDLE handle = openDevice();
        ASSERT_NE(handle, INVALID_HANDLE_VALUE);
        clients.push_back(std::make_unique<RingClient>(handle));
        ASSERT_EQ(clients.back()->registerClient(), status::kSuccess) << i;
    }
    changeRate();
    // Events are set in list order once every code is set: the 32nd's event ends the notification.
    for (int i = 0; i < 32; ++i) {
        EXPECT_TRUE(clients[i]->notified()) << i;
        EXPECT_EQ(clients[i]->takeNotification(), AUDIO_NOTIFY_FORMAT_CHANGED) << i;
    }
    EXPECT_FALSE(clients[32]->notified(0));
    EXPECT_EQ(clients[32]->takeNotification(), AUDIO_NOTIFY_NONE);
}

// A handle that closes takes its client along, mapped or not, whatever it had not undone.
TEST_F(StreamingClients, ClosingTheHandleRemovesItsClient) {
    const std::size_t driverBlocks = liveBlocks("HVKC");
    HANDLE other = openDevice();
    auto client = mappedClient(other);
    EXPECT_EQ(counts().active, 1u);
    ASSERT_TRUE(CloseHandle(other));
    handles_.erase(std::find(handles_.begin(), handles_.end(), other));
    // The clean-up runs on the host's side once the handle is gone; the client goes with it.
    EXPECT_TRUE(waitUntil([&] { return counts().registered == 0 && liveBlocks("HVKC") == driverBlocks; }));
    EXPECT_EQ(counts().active, 0u);
    EXPECT_EQ(ringMappings(), 0u);
    EXPECT_EQ(eventReferences(), 0u);
}

TEST_F(StreamingClients, ARegisterStillRunningWhenTheHandleIsCleanedUpLeavesNoClientOnceItCloses) {
    const std::size_t driverBlocks = liveBlocks("HVKC");
    HANDLE other = openDevice();
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    RingClient client(other);
    RegisterClientRequest record{reinterpret_cast<std::uintptr_t>(client.notificationEvent()),
                                 reinterpret_cast<std::uintptr_t>(client.periodEvent())};
    // The register has both events when it is held: the clean-up runs before it inserts the client.
    holdEventReference(reinterpret_cast<std::uintptr_t>(client.periodEvent()));
    sendPending(other, IOCTL_HVAUDIO_REGISTER_CLIENT, &record, sizeof record);
    EXPECT_TRUE(waitForHeldEventReference(std::chrono::seconds(20)));
    closeOther(other);
    releaseEventReference();

    // The handle's close comes once the register ended; nothing of it may stay behind.
    waitForTheClose();
    EXPECT_EQ(counts().registered, 0u);
    EXPECT_EQ(eventReferences(), 0u);
    EXPECT_EQ(liveBlocks("HVKC"), driverBlocks);
}

// The map activates its client, then starts the stream; a clean-up of the handle between the two
// finds the client active and no stream to stop. The handle's close comes once the map ended: no
// stream may run on then without a client.
TEST_F(StreamingClients, AMapStartingTheStreamBesideTheCleanUpLeavesNoStreamOnceTheHandleCloses) {
    HANDLE other = openDevice();
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    RingClient client(other);
    ASSERT_EQ(statusText(client.registerClient()), statusText(status::kSuccess));
    ASSERT_TRUE(client.allocateRing(client.currentShape()));
    MapClientBufferRequest record{client.ringBytes(), reinterpret_cast<std::uintptr_t>(client.ring())};
    // The start waits for the engine, after the map made its client active.
    holdEngineLock(frameworkDevice_);
    sendPending(other, IOCTL_HVAUDIO_MAP_CLIENT_BUFFER, &record, sizeof record);
    EXPECT_TRUE(waitUntil([&] { return counts().active == 1; }));
    closeOther(other);
    EXPECT_TRUE(waitUntil([&] { return counts().registered == 0; })) << "the clean-up removed the client";
    releaseEngineLock(frameworkDevice_);

    waitForTheClose();
    EXPECT_FALSE(streamingOf(frameworkDevice_));
}

// The stream stops when a closing handle's client was the last active one. A map of another
// handle that lands between that look and the stop must still have a stream once both are done:
// the closing handle's stop waits for the engine, held here, while the map comes.
struct LookCase {
    const char* name;
    bool otherRegisteredFirst;  // the closing client is not the last: the look of its close
};
void PrintTo(const LookCase& look, std::ostream* out) {
    *out << look.name;
}

class StreamingClientsClosing : public StreamingClients, public testing::WithParamInterface<LookCase> {};

TEST_P(StreamingClientsClosing, AMapLandingBetweenTheLookForActiveClientsAndTheStopKeepsItsStream) {
    HANDLE closing = openDevice();
    ASSERT_NE(closing, INVALID_HANDLE_VALUE);
    auto closingClient = mappedClient(closing);
    ASSERT_TRUE(streamingOf(frameworkDevice_));
    RingClient other(device_);
    if (GetParam().otherRegisteredFirst) {
        ASSERT_EQ(statusText(other.registerClient()), statusText(status::kSuccess));
    }

    holdEngineLock(frameworkDevice_);
    std::thread closer([&] { closeOther(closing); });  // returns once its cleanup has run
    EXPECT_TRUE(waitUntil([&] { return engineLockWaiters(frameworkDevice_) == 1; }));
    if (!GetParam().otherRegisteredFirst) {
        EXPECT_EQ(statusText(other.registerClient()), statusText(status::kSuccess));
    }
    ASSERT_TRUE(other.allocateRing(other.currentShape()));
    MapClientBufferRequest record{other.ringBytes(), reinterpret_cast<std::uintptr_t>(other.ring())};
    sendPending(device_, IOCTL_HVAUDIO_MAP_CLIENT_BUFFER, &record, sizeof record);
    EXPECT_TRUE(waitUntil([&] { return counts().active == 1; }));
    releaseEngineLock(frameworkDevice_);
    closer.join();

    waitForTheClose();
    EXPECT_EQ(counts().active, 1u);
    EXPECT_TRUE(streamingOf(frameworkDevice_)) << "the mapped client waits for periods that never come";
}

INSTANTIATE_TEST_SUITE_P(Looks, StreamingClientsClosing,
                         testing::Values(LookCase{"AtTheClose", true}, LookCase{"AtTheCleanup", false}),
                         [](const testing::TestParamInfo<LookCase>& info) { return info.param.name; });

// The client program in another process: registers, maps, says so, and waits to be killed.
class ClientProcess {
public:
    ~ClientProcess() { kill(); }

    bool start() {
        std::string program = hv::test::testProgram("driver_ring_client");
        int pipeFds[2];
        if (::pipe(pipeFds) != 0) return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
        posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
        char* argv[] = {program.data(), nullptr};
        const int spawned = ::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(pipeFds[1]);
        if (spawned != 0) {
            ::close(pipeFds[0]);
            pid_ = 0;
            return false;
        }
        // The client's map waits for the driver, whose clock moves only while this process steps it.
        std::string said;
        char c;
        pollfd watch{pipeFds[0], POLLIN, 0};
        while (said.find('\n') == std::string::npos) {
            if (::poll(&watch, 1, 0) == 0) {
                if (!pumpRequests()) ::poll(&watch, 1, 1);
                continue;
            }
            if (::read(pipeFds[0], &c, 1) != 1) break;
            said += c;
        }
        ::close(pipeFds[0]);
        line_ = said;
        return said == "mapped\n";
    }
    const std::string& line() const { return line_; }

    void kill() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = 0;
    }

private:
    pid_t pid_ = 0;
    std::string line_;
};

TEST_F(StreamingClients, AClientProcessKilledMidwayIsRemovedAndTheOthersGoOn) {
    const std::size_t driverBlocks = liveBlocks("HVKC");
    auto client = mappedClient(device_);
    ClientProcess other;
    ASSERT_TRUE(other.start()) << other.line();
    EXPECT_EQ(counts().registered, 2u);
    EXPECT_EQ(counts().active, 2u);
    EXPECT_EQ(exchange(64).clients, 2u);

    other.kill();
    // The client leaves the list before its ring and events go: wait for all three.
    ASSERT_TRUE(waitUntil([&] {
        return counts().registered == 1 && ringMappings() == 1 && eventReferences() == 2;
    })) << "the dead process's handle was cleaned up";
    EXPECT_EQ(counts().active, 1u);
    EXPECT_EQ(ringMappings(), 1u);
    EXPECT_EQ(eventReferences(), 2u);

    // The one left still exchanges periods and hears of changes.
    const std::uint32_t before = client->header().inputPeriods;
    EXPECT_EQ(exchange(client->currentShape().bufferSize).clients, 1u);
    EXPECT_EQ(client->header().inputPeriods, before + 1);
    changeBufferSize();
    EXPECT_TRUE(client->notified());
    EXPECT_EQ(client->takeNotification(), AUDIO_NOTIFY_BUFFER_SIZE_CHANGED);
    EXPECT_EQ(client->unmap(), status::kSuccess);
    EXPECT_EQ(client->unregisterClient(), status::kSuccess);
    EXPECT_EQ(ringMappings(), 0u);
    EXPECT_EQ(eventReferences(), 0u);
    EXPECT_EQ(liveBlocks("HVKC"), driverBlocks);
}

// ---- What a hostile or broken client sends ------------------------------------------------------------

TEST_F(StreamingClients, RegisterTakesOnlyTwoEventsOfTheCallingProcess) {
    RingClient client(device_);
    HANDLE semaphore = CreateSemaphoreW(nullptr, 0, 1, nullptr);
    const auto event = reinterpret_cast<std::uintptr_t>(client.notificationEvent());
    const auto h = [](HANDLE handle) {
        return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(handle));
    };
    struct Case {
        const char* what;
        std::uint64_t notification;
        std::uint64_t period;
    } cases[] = {
        {"no handles", 0, 0},
        {"a semaphore for the notification event", h(semaphore), event},
        {"a semaphore for the period event", event, h(semaphore)},
        {"the device handle itself", event, h(device_)},
        {"a handle the process never had", 0x7FFF0000, event},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(statusText(client.registerHandles(c.notification, c.period)),
                  statusText(status::kInvalidHandle))
            << c.what;
        EXPECT_EQ(counts().registered, 0u) << c.what;
        EXPECT_EQ(eventReferences(), 0u) << c.what << ": the event referenced first is let go again";
    }
    CloseHandle(semaphore);

    EXPECT_EQ(statusText(client.registerClient()), statusText(status::kSuccess));
    EXPECT_EQ(statusText(client.registerClient()), statusText(status::kInvalidDeviceState))
        << "one client per handle";
    EXPECT_EQ(counts().registered, 1u);
    EXPECT_EQ(eventReferences(), 2u);
}

TEST_F(StreamingClients, RequestRecordsHaveTheCallersWidth) {
    HANDLE device32 = openDevice(true);
    ASSERT_NE(device32, INVALID_HANDLE_VALUE);
    RingClient wide(device_);
    RingClient narrow(device32, true);
    const std::vector<std::uint8_t> eightBytes(8), sixteenBytes(16);
    EXPECT_EQ(statusText(ioctl(device_, IOCTL_HVAUDIO_REGISTER_CLIENT, eightBytes).status),
              statusText(status::kInvalidParameter));
    EXPECT_EQ(statusText(ioctl(device32, IOCTL_HVAUDIO_REGISTER_CLIENT, sixteenBytes).status),
              statusText(status::kInvalidParameter));
    EXPECT_EQ(statusText(ioctl(device_, IOCTL_HVAUDIO_MAP_CLIENT_BUFFER, eightBytes).status),
              statusText(status::kInvalidParameter));
    EXPECT_EQ(
        statusText(ioctl(device32, IOCTL_HVAUDIO_MAP_CLIENT_BUFFER, std::vector<std::uint8_t>(12)).status),
        statusText(status::kInvalidParameter));

    EXPECT_EQ(statusText(narrow.registerClient()), statusText(status::kSuccess)) << "two 32-bit handles";
    EXPECT_EQ(statusText(wide.registerClient()), statusText(status::kSuccess));
    // A 32-bit process's ring lies below 4 GiB; its address is widened with its sign.
    const RingClient::Shape shape = narrow.currentShape();
    void* low = nullptr;
    for (std::uintptr_t at = 0x20000000; at < 0x70000000 && !low; at += 0x08000000)
        if (narrow.allocateRing(shape, 0, reinterpret_cast<void*>(at))) low = narrow.ring();
    if (!low) GTEST_SKIP() << "no memory below 2 GiB for the 32-bit ring";
    EXPECT_EQ(statusText(narrow.map()), statusText(status::kSuccess));
    EXPECT_EQ(narrow.header().outputPeriods, 1u);
    EXPECT_EQ(counts().withRing, 1u);
}

TEST_F(StreamingClients, MapRefusesRingsThatAreNotWhatTheSettingsAsk) {
    RingClient client(device_);
    const RingClient::Shape shape = client.currentShape();
    const std::uint32_t bytes = shape.bytes();
    ASSERT_TRUE(client.allocateRing(shape));
    const auto ring = reinterpret_cast<std::uintptr_t>(client.ring());
    EXPECT_EQ(statusText(client.map()), statusText(status::kInvalidDeviceState))
        << "a map without a register";
    ASSERT_EQ(client.registerClient(), status::kSuccess);

    std::int32_t onTheStack[64] = {};
    struct Case {
        const char* what;
        std::uint32_t size;
        std::uint64_t address;
    } ranges[] = {
        {"one word short", bytes - 4, ring},
        {"one word long", bytes + 4, ring},
        {"only the header", 40, ring},
        {"size 0", 0, ring},
        {"all the bits", 0xFFFFFFFF, ring},
        {"no address", bytes, 0},
        {"an address the process does not have", bytes, 0x1000},
        {"memory that is not VirtualAlloc memory", bytes, reinterpret_cast<std::uintptr_t>(onTheStack)},
        {"beyond the end of the block", bytes, ring + 4096},
        {"an address beyond user space", bytes, 0xFFFF800000000000ull},
    };
    for (const Case& c : ranges) {
        EXPECT_EQ(statusText(client.mapRange(c.size, c.address)), statusText(status::kInvalidParameter))
            << c.what;
        EXPECT_EQ(counts().active, 0u) << c.what;
        EXPECT_EQ(ringMappings(), 0u) << c.what;
    }

    // A ring too small for what it states: the block ends before the size the settings ask for.
    RingClient small(device_);
    ASSERT_TRUE(small.allocateRing(shape, bytes / 4096 * 4096));
    EXPECT_EQ(statusText(client.mapRange(bytes, reinterpret_cast<std::uintptr_t>(small.ring()))),
              statusText(status::kInvalidParameter));
    // A ring that does not start on a word.
    RingClient large(device_);
    ASSERT_TRUE(large.allocateRing(shape, bytes + 8));
    std::memmove(static_cast<char*>(large.ring()) + 2, large.ring(), sizeof(SharedBufferHeader));
    EXPECT_EQ(statusText(client.mapRange(bytes, reinterpret_cast<std::uintptr_t>(large.ring()) + 2)),
              statusText(status::kInvalidParameter));

    // Header words that do not state the shape, or reserved words not zero.
    struct Word {
        const char* what;
        std::uint32_t SharedBufferHeader::*word;
        std::uint32_t value;
    } words[] = {
        {"total size", &SharedBufferHeader::totalSize, bytes - 4},
        {"buffer size", &SharedBufferHeader::bufferSize, shape.bufferSize * 2},
        {"inputs", &SharedBufferHeader::numInputs, 9},
        {"outputs", &SharedBufferHeader::numOutputs, 11},
        {"first reserved word", &SharedBufferHeader::reserved0, 1},
        {"second reserved word", &SharedBufferHeader::reserved1, 0xFFFFFFFF},
    };
    for (const Word& w : words) {
        const std::uint32_t kept = client.header().*w.word;
        client.header().*w.word = w.value;
        EXPECT_EQ(statusText(client.map()), statusText(status::kInvalidParameter)) << w.what;
        EXPECT_EQ(counts().active, 0u) << w.what;
        EXPECT_EQ(counts().withRing, 0u) << w.what;
        client.header().*w.word = kept;
    }
    EXPECT_EQ(ringMappings(), 0u);
    EXPECT_EQ(statusText(client.map()), statusText(status::kSuccess))
        << "nothing of the refusals stays behind";
    EXPECT_EQ(counts().active, 1u);
}

// Sizes that no request can set today: a ring whose size wraps in 32 bits, and rings whose kernel
// side would take more pool than any setting should.
TEST_F(StreamingClients, RingSizesAreComputedIn64BitsAndBounded) {
    RingClient client(device_);
    ASSERT_EQ(client.registerClient(), status::kSuccess);
    ASSERT_TRUE(client.allocateRing(RingClient::Shape{32, 1, 1}, 1 << 16));

    // 40 + 16 x 2^30 x 20 bytes is 40 in 32 bits: the 40-byte header alone would pass for it.
    setRingSettings(frameworkDevice_, 0x40000000, 10, 10);
    client.header() = SharedBufferHeader{40, 0x40000000, 10, 10, 0xFFFFFFFF, 0, 0xFFFFFFFF, 0, 0, 0};
    EXPECT_EQ(statusText(client.mapRange(40, reinterpret_cast<std::uintptr_t>(client.ring()))),
              statusText(status::kInvalidParameter));

    // 2^20 frames a period, one channel each way: a ring of 32 MiB that the process may well have,
    // but kernel rings of 4 and 8 MiB a channel are beyond any setting.
    const RingClient::Shape large{1u << 20, 1, 1};
    setRingSettings(frameworkDevice_, large.bufferSize, large.numInputs, large.numOutputs);
    ASSERT_TRUE(client.allocateRing(large));
    EXPECT_EQ(statusText(client.map()), statusText(status::kInsufficientResources));
    EXPECT_EQ((std::tuple{counts().active, counts().withRing}), (std::tuple{0u, 0u}));
    EXPECT_EQ(ringMappings(), 0u);
}

// The shape was taken at map time; what the client writes into its header or counters afterwards
// changes nothing the driver reads or writes, and costs bounded work per transfer.
TEST_F(StreamingClients, RewrittenHeaderAndAbsurdCountersAreContained) {
    auto client = mappedClient(device_);
    const std::uint32_t bufferSize = client->currentShape().bufferSize;
    SharedBufferHeader& header = client->header();
    header.totalSize = 1;
    header.bufferSize = 0x7FFFFFFF;
    header.numInputs = 0xFFFF;
    header.numOutputs = 0xFFFF;
    header.reserved0 = 0xFFFFFFFF;

    exchange(bufferSize);
    const std::uint32_t periods = header.inputPeriods;
    exchange(bufferSize);
    EXPECT_EQ(header.inputPeriods, periods + 1) << "one period per mapped buffer size";
    exchange(2 * bufferSize);
    EXPECT_EQ(header.inputPeriods, periods + 3);

    // At most as many periods per transfer as the client's output ring (4 ms + 4 periods) holds.
    const std::uint32_t bound = (176 + 4 * bufferSize) / bufferSize + 1;
    for (std::uint32_t outputPeriods : {0x80000002u, 0x7FFFFFFFu, 0u, 0xFFFFFFFFu}) {
        header.outputPeriods = outputPeriods;
        for (int transfer = 0; transfer < 50; ++transfer) {
            ExchangeResult result = exchange(bufferSize);
            EXPECT_EQ(result.clients, 1u);
            ASSERT_LE(result.underruns, bound) << std::hex << outputPeriods;
        }
    }
    header.inputPeriods = 0xFFFFFFFF;
    exchange(2 * bufferSize);
    EXPECT_EQ(header.inputPeriods, 1u) << "the driver's counter wraps like the client's";

    Reply status = ioctl(device_, IOCTL_HVAUDIO_GET_STATUS, {}, sizeof(DeviceStatus));
    EXPECT_EQ(status.status, status::kSuccess);
    EXPECT_EQ(client->unmap(), status::kSuccess);
    EXPECT_EQ(client->unregisterClient(), status::kSuccess);
}

TEST_F(StreamingClients, MapAgainReplacesTheRingAndUnmapWithoutARingIsHarmless) {
    RingClient client(device_);
    EXPECT_EQ(client.unmap(), status::kSuccess) << "no client";
    ASSERT_EQ(client.registerClient(), status::kSuccess);
    EXPECT_EQ(client.unmap(), status::kSuccess) << "no ring";

    const RingClient::Shape shape = client.currentShape();
    ASSERT_TRUE(client.allocateRing(shape));
    ASSERT_EQ(client.map(), status::kSuccess);
    ASSERT_EQ(client.map(), status::kSuccess) << "the same ring again";
    EXPECT_EQ(ringMappings(), 1u);

    RingClient second(device_);
    ASSERT_TRUE(second.allocateRing(shape));
    client.header().inputPeriods = 99;
    EXPECT_EQ(client.mapRange(shape.bytes(), reinterpret_cast<std::uintptr_t>(second.ring())),
              status::kSuccess);
    EXPECT_EQ(ringMappings(), 1u) << "the first ring was let go";
    EXPECT_EQ(second.header().inputPeriods, 1u);
    exchange(shape.bufferSize);
    EXPECT_GT(second.header().inputPeriods, 1u);
    EXPECT_EQ(client.header().inputPeriods, 99u) << "the driver no longer writes the first ring";

    EXPECT_EQ(client.unmap(), status::kSuccess);
    EXPECT_EQ(client.unmap(), status::kSuccess);
    EXPECT_EQ(ringMappings(), 0u);
    EXPECT_EQ(counts().registered, 1u);
}

// A client whose stream cannot start (the device refuses its sampling frequency) would wait for
// periods that never come: its map fails, and what it set up is taken back.
TEST_F(StreamingClients, AMapWhoseStreamDoesNotStartFailsAndLeavesNothingBehind) {
    RingClient client(device_);
    ASSERT_EQ(client.registerClient(), status::kSuccess);
    ASSERT_TRUE(client.allocateRing(client.currentShape()));
    hv::usb::Fault refusal;
    refusal.kind = hv::usb::FaultKind::Stall;
    refusal.endpoint = 0;
    refusal.request = kClassRequestCur;
    refusal.count = 0;
    const int id = bus().usbBus()->addFault(refusal);
    EXPECT_NE(statusText(client.map()), statusText(status::kSuccess));
    EXPECT_EQ((std::tuple{counts().registered, counts().active, counts().withRing}),
              (std::tuple{1u, 0u, 0u}));
    EXPECT_EQ(ringMappings(), 0u);
    EXPECT_EQ(exchange(client.currentShape().bufferSize).clients, 0u);

    bus().usbBus()->removeFault(id);
    ASSERT_EQ(statusText(client.map()), statusText(status::kSuccess))
        << "the same client maps once the device answers";
    EXPECT_EQ((std::tuple{counts().active, counts().withRing}), (std::tuple{1u, 1u}));
    EXPECT_EQ(client.unmap(), status::kSuccess);
}

// Requests of one handle from several threads at once, in any order: one client or none, never
// two, and nothing left behind.
TEST_F(StreamingClients, ConcurrentRequestsOnOneHandleLeaveNothingBehind) {
    const std::size_t driverBlocks = liveBlocks("HVKC");
    const RingClient::Shape shape = RingClient(device_).currentShape();
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    std::atomic<std::size_t> finished{0};
    for (unsigned seed = 1; seed <= 4; ++seed) {
        threads.emplace_back([&, seed] {
            RingClient client(device_);
            if (!client.allocateRing(shape)) return;
            std::minstd_rand random(seed);
            for (int i = 0; i < 60; ++i) {
                switch (random() % 5) {
                    case 0:
                        client.registerClient();
                        break;
                    case 1:
                    case 2:
                        client.map();
                        break;
                    case 3:
                        client.unmap();
                        break;
                    default:
                        client.unregisterClient();
                        break;
                }
            }
            ++finished;
        });
    }
    std::thread processing([&] {
        while (!stop) exchange(shape.bufferSize);
    });
    // Maps start streaming, which waits for the driver's clock: this thread steps it meanwhile.
    EXPECT_TRUE(waitUntil([&] { return finished.load() == threads.size(); }, std::chrono::seconds(60)));
    for (auto& thread : threads) thread.join();
    stop = true;
    processing.join();
    EXPECT_LE(counts().registered, 1u);
    EXPECT_LE(counts().active, counts().registered);
    EXPECT_EQ(ioctl(device_, IOCTL_HVAUDIO_UNREGISTER_CLIENT).status, status::kSuccess);
    EXPECT_EQ((std::tuple{counts().registered, counts().active, counts().withRing}),
              (std::tuple{0u, 0u, 0u}));
    EXPECT_EQ(ringMappings(), 0u);
    EXPECT_EQ(eventReferences(), 0u);
    EXPECT_EQ(liveBlocks("HVKC"), driverBlocks);
}

}  // namespace
}  // namespace drvtest
