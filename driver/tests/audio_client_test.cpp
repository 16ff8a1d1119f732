// A client's side of the period exchange, its notification codes and its stream reset, on a ring
// in test memory. The period event is a real eventfd handed over through a stand-in requester, so
// the test counts how often the driver sets it.
#include "client_ring_fixture.h"

#include <audio_client.h>
#include <audio_client_list.h>
#include <driver_pool.h>

#include <wdf/internal/requester.h>

#include <gtest/gtest.h>

#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>

namespace {

// The process of the test as the kernel sees it: handle 1 is an event (the test's eventfd), every
// other handle is unknown.
class EventRequester : public hv::wdf::Requester {
public:
    EventRequester() : fd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}
    ~EventRequester() override { ::close(fd_); }

    NTSTATUS eventOfHandle(std::uint64_t handle, int* eventFd) override {
        if (handle != 1) return STATUS_INVALID_HANDLE;
        *eventFd = ::dup(fd_);
        return STATUS_SUCCESS;
    }
    NTSTATUS mapUserRange(std::uint64_t, std::uint64_t, hv::wdf::UserMapping*) override {
        return STATUS_ACCESS_VIOLATION;
    }
    bool is32Bit() const override { return false; }
    std::uint32_t processId() const override { return 1; }

    // How often the event was set since the last look.
    std::uint64_t takeSets() {
        std::uint64_t count = 0;
        return ::read(fd_, &count, sizeof count) == sizeof count ? count : 0;
    }

private:
    int fd_;
};

constexpr ULONG kRate = 48000;
constexpr ULONG kOutputPrefill = 96;  // 2 ms at 48 kHz
constexpr ULONG kInputPrefill = 6;    // (48000 + 500) / 8000

// A user-mode client mapped on a fixture ring of `bufferSize` frames, 2 inputs and 2 outputs, with
// rings sized as a map sizes them and the stream reset.
class ClientExchange : public testing::Test {
protected:
    static constexpr ULONG kBufferSize = 8;
    static constexpr ULONG kFourMs = 192;

    void SetUp() override {
        hv::wdf::RequesterScope scope(&requester_);
        client_ = new AudioClient(AudioClient::kUserMode, nullptr);
        ASSERT_NE(client_, nullptr);
        ASSERT_EQ(client_->periodEvent.reference(reinterpret_cast<HANDLE>(1), UserMode), STATUS_SUCCESS);
        MappedUserBuffer noMapping;
        SharedRingView view = ring_.view;
        AudioBuffer input, output;
        ASSERT_TRUE(input.init(2, kFourMs + 2 * kBufferSize));
        ASSERT_TRUE(output.init(2, kFourMs + 4 * kBufferSize));
        client_->exchangeRing(noMapping, view, input, output);
        client_->active = true;
        client_->resetStreamState(kRate);
    }
    void TearDown() override {
        AudioClient::release(client_);
        EXPECT_EQ(hv::wdf::poolUsage(kDriverPoolTag).liveBlocks, 0u);
    }

    // The input ring as if the device had delivered `frames` frames numbered from `first`.
    void receive(ULONG frames, LONG first) {
        AudioBuffer& in = client_->inputRing;
        for (ULONG f = 0; f < frames; ++f) {
            for (ULONG c = 0; c < in.channels; ++c)
                in.channelData[c][in.writePos] = first + LONG(f) + LONG(c) * 1000;
            in.writePos = (in.writePos + 1) % in.capacity;
        }
    }
    // The client's answer to period `period`: every sample of output channel c is period * 10 + c.
    void deliver(ULONG period) {
        for (ULONG c = 0; c < 2; ++c)
            for (ULONG f = 0; f < kBufferSize; ++f) ring_.output(period, c, f) = LONG(period * 10 + c);
        std::atomic_ref(ring_.header().outputPeriods).fetch_add(1, std::memory_order_seq_cst);
    }
    // The frames of output channel 0 appended after the prefill, one entry per period taken.
    std::vector<LONG> periodsInOutputRing() {
        std::vector<LONG> periods;
        const AudioBuffer& out = client_->outputRing;
        for (ULONG at = kOutputPrefill; at != out.writePos; at = (at + kBufferSize) % out.capacity)
            periods.push_back(out.channelData[0][at]);
        return periods;
    }

    EventRequester requester_;
    ClientRingFixture ring_{kBufferSize, 2, 2};
    AudioClient* client_ = nullptr;
};

TEST(AudioClientNotification, DifferentCodesBeforeTheClientReadsMergeToFormatChanged) {
    struct Case {
        ULONG first;
        ULONG second;
        ULONG pending;
    } cases[] = {
        {AUDIO_NOTIFY_BUFFER_SIZE_CHANGED, AUDIO_NOTIFY_BUFFER_SIZE_CHANGED,
         AUDIO_NOTIFY_BUFFER_SIZE_CHANGED},
        {AUDIO_NOTIFY_FORMAT_CHANGED, AUDIO_NOTIFY_FORMAT_CHANGED, AUDIO_NOTIFY_FORMAT_CHANGED},
        {AUDIO_NOTIFY_BUFFER_SIZE_CHANGED, AUDIO_NOTIFY_FORMAT_CHANGED, AUDIO_NOTIFY_FORMAT_CHANGED},
        {AUDIO_NOTIFY_FORMAT_CHANGED, AUDIO_NOTIFY_BUFFER_SIZE_CHANGED, AUDIO_NOTIFY_FORMAT_CHANGED},
    };
    for (const Case& c : cases) {
        AudioClient client(AudioClient::kUserMode, nullptr);
        EXPECT_EQ(client.addNotification(c.first), c.first);
        EXPECT_EQ(client.addNotification(c.second), c.pending) << c.first << " then " << c.second;
        EXPECT_EQ(client.takeNotification(), c.pending);
        EXPECT_EQ(client.takeNotification(), AUDIO_NOTIFY_NONE) << "reading clears the code";
        EXPECT_EQ(client.addNotification(c.second), c.second) << "a read code merges with nothing";
    }
}

TEST(AudioClientList, KeepsRegistrationOrderAndFindsByHandleAndKind) {
    AudioClient* a = new AudioClient(AudioClient::kUserMode, reinterpret_cast<WDFFILEOBJECT>(0x10));
    AudioClient* ks = new AudioClient(AudioClient::kKernelStreaming, nullptr);
    AudioClient* b = new AudioClient(AudioClient::kUserMode, reinterpret_cast<WDFFILEOBJECT>(0x20));
    AudioClientList list;
    for (AudioClient* client : {a, ks, b}) list.append(client);
    EXPECT_EQ(list.findUserClient(reinterpret_cast<WDFFILEOBJECT>(0x20)), b);
    EXPECT_EQ(list.findUserClient(nullptr), nullptr) << "the kernel-streaming client has no handle";
    EXPECT_EQ(list.findKind(AudioClient::kKernelStreaming), ks);

    list.unlink(ks);
    EXPECT_TRUE(ks->removed);
    EXPECT_EQ(list.first(), a);
    EXPECT_EQ(a->next, b);
    EXPECT_EQ(b->previous, a);
    list.unlink(a);
    list.unlink(b);
    EXPECT_TRUE(list.isEmpty());
    for (AudioClient* client : {a, ks, b}) AudioClient::release(client);
    EXPECT_EQ(hv::wdf::poolUsage(kDriverPoolTag).liveBlocks, 0u);
}

TEST_F(ClientExchange, ResetStartsThePeriodProtocolAtOneWithPrefilledRings) {
    ring_.header().inputPeriods = 77;
    ring_.header().outputPeriods = 0x80000000;
    client_->nextOutputPeriod = 12;
    client_->resetStreamState(kRate);
    EXPECT_EQ(ring_.header().inputPeriods, 1u);
    EXPECT_EQ(ring_.header().outputPeriods, 1u);
    EXPECT_EQ(client_->nextOutputPeriod, 1u);
    EXPECT_EQ(client_->inputFill, kBufferSize - 1);
    EXPECT_EQ(client_->outputRing.fill(), kOutputPrefill);
    EXPECT_EQ(client_->inputRing.fill(), kInputPrefill);
}

TEST_F(ClientExchange, TheFirstInputFrameAnnouncesPeriodTwoThenEveryBufferSizeFrames) {
    client_->inputRing.reset(0);
    receive(1, 100);
    client_->deliverInputPeriods();
    EXPECT_EQ(ring_.header().inputPeriods, 2u);
    EXPECT_EQ(requester_.takeSets(), 1u);
    EXPECT_EQ(ring_.input(2, 0, kBufferSize - 1), 100);
    EXPECT_EQ(ring_.input(2, 1, kBufferSize - 1), 1100);

    receive(kBufferSize + 3, 200);
    client_->deliverInputPeriods();
    EXPECT_EQ(ring_.header().inputPeriods, 3u);
    EXPECT_EQ(requester_.takeSets(), 1u);
    EXPECT_EQ(ring_.input(3, 0, 0), 200);
    EXPECT_EQ(ring_.input(3, 0, kBufferSize - 1), 200 + LONG(kBufferSize) - 1);
    EXPECT_EQ(client_->inputFill, 3u) << "three frames of period 4 are in its slot already";
    EXPECT_EQ(ring_.input(4, 1, 2), 1200 + LONG(kBufferSize) + 2);
    EXPECT_EQ(client_->inputRing.fill(), 0u);

    receive(3 * kBufferSize, 0);
    client_->deliverInputPeriods();
    EXPECT_EQ(ring_.header().inputPeriods, 6u);
    EXPECT_EQ(requester_.takeSets(), 1u) << "one event for the three periods the transfer completed";
}

TEST_F(ClientExchange, DeliveredPeriodsAreTakenInOrderStartingWithPeriodOne) {
    EXPECT_EQ(client_->takeOutputPeriods(16), 0u);
    EXPECT_EQ(periodsInOutputRing(), (std::vector<LONG>{0})) << "period 1 counts as delivered";
    deliver(2);
    deliver(3);
    EXPECT_EQ(client_->takeOutputPeriods(16), 0u);
    EXPECT_EQ(periodsInOutputRing(), (std::vector<LONG>{0, 20, 30}));
    EXPECT_EQ(client_->outputRing.channelData[1][kOutputPrefill + kBufferSize], 21);
    EXPECT_EQ(client_->nextOutputPeriod, 4u);
}

// A transfer longer than a period takes as many of a late client's periods as it needs: short of
// frames it would be silenced whole, and every frame after it played that much later.
TEST_F(ClientExchange, ALateClientCostsOneUnderrunPerPeriodTakenInItsPlace) {
    client_->takeOutputPeriods(0);
    client_->outputRing.reset(0);
    ring_.header().inputPeriods = 4;  // the client has had the input of periods 2 to 4
    deliver(2);
    // What the slots of periods 3 and 4 still hold from their last round.
    for (ULONG f = 0; f < kBufferSize; ++f) ring_.output(3, 0, f) = ring_.output(4, 0, f) = -1;
    EXPECT_EQ(client_->takeOutputPeriods(3 * kBufferSize), 2u) << "one delivered, three needed";
    EXPECT_EQ(ring_.header().outputPeriods, 4u) << "advanced once per period taken in the client's place";
    EXPECT_EQ(client_->nextOutputPeriod, 5u);
    const AudioBuffer& out = client_->outputRing;
    ASSERT_EQ(out.fill(), 3 * kBufferSize);
    EXPECT_EQ((std::vector<LONG>{out.channelData[0][0], out.channelData[0][kBufferSize],
                                 out.channelData[0][2 * kBufferSize]}),
              (std::vector<LONG>{20, -1, -1}))
        << "the stale slots in their places";

    // Enough output in the ring: a late client costs nothing yet.
    EXPECT_EQ(client_->takeOutputPeriods(kBufferSize), 0u);
    EXPECT_EQ(ring_.header().outputPeriods, 4u);
}

// A stream's first transfer may be longer than the prefill and period 1 together; the client has
// had no input yet, so it is not late, and nothing is taken in its place. Taking its periods
// there would leave the driver ahead of the client for the rest of the stream.
TEST_F(ClientExchange, AClientIsNeverLateForAPeriodWhoseInputItHasNotHad) {
    EXPECT_EQ(client_->takeOutputPeriods(kOutputPrefill + 3 * kBufferSize), 0u);
    EXPECT_EQ(ring_.header().outputPeriods, 1u);
    EXPECT_EQ(client_->nextOutputPeriod, 2u) << "period 1 only, as delivered";

    // Its input handed over for period 2 only: period 2 is late, period 3 not yet.
    ring_.header().inputPeriods = 2;
    client_->outputRing.reset(0);
    EXPECT_EQ(client_->takeOutputPeriods(2 * kBufferSize), 1u);
    EXPECT_EQ(ring_.header().outputPeriods, 2u);
    EXPECT_EQ(client_->nextOutputPeriod, 3u);
}

// Counters run for about 16 days at 96 kHz with 32-frame periods before they wrap; both sides
// keep their order across the wrap.
TEST_F(ClientExchange, CountersKeepTheirOrderAcrossTheWrap) {
    struct Case {
        const char* what;
        ULONG next;
        ULONG delivered;
        ULONG underruns;
        ULONG nextAfter;
    } cases[] = {
        {"two delivered up to the wrap", 0xFFFFFFFE, 0xFFFFFFFF, 0, 0},
        {"one delivered across the wrap", 0xFFFFFFFF, 0, 0, 1},
        {"late by one across the wrap", 0, 0xFFFFFFFF, 1, 1},
        {"late by one before the wrap", 0xFFFFFFFF, 0xFFFFFFFE, 1, 0},
    };
    for (const Case& c : cases) {
        client_->outputRing.reset(0);
        client_->nextOutputPeriod = c.next;
        ring_.header().outputPeriods = c.delivered;
        EXPECT_EQ(client_->takeOutputPeriods(kBufferSize), c.underruns) << c.what;
        EXPECT_EQ(client_->nextOutputPeriod, c.nextAfter) << c.what;
        EXPECT_EQ(ring_.header().outputPeriods, c.nextAfter - 1) << c.what;
    }
}

// Whatever a client writes into its counter, one call does bounded work and leaves the rings sane.
TEST_F(ClientExchange, AbsurdOutputCountersAreContainedPerCall) {
    const ULONG limit = client_->maxPeriodsPerCall();
    EXPECT_EQ(limit, (kFourMs + 4 * kBufferSize) / kBufferSize + 1);
    for (ULONG distance : {0x7FFFFFFFu, 0x80000000u, 0x40000000u, 0xC0000000u, 1000u, 0u - 1000u}) {
        client_->resetStreamState(kRate);
        ring_.header().outputPeriods = 1 + distance;
        const ULONG underruns = client_->takeOutputPeriods(64 * kBufferSize);
        const ULONG advanced = client_->nextOutputPeriod - 1;
        EXPECT_LE(underruns, limit) << std::hex << distance;
        EXPECT_LE(advanced, limit) << std::hex << distance;
        EXPECT_TRUE(client_->outputRing.positionsValid());
        EXPECT_LT(client_->outputRing.fill(), client_->outputRing.capacity);
    }
}

// After the map the shape lives in the driver: a client that rewrites its header changes nothing
// the driver reads or writes (any use of the rewritten words would leave the fixture's memory).
TEST_F(ClientExchange, ARewrittenHeaderChangesNeitherPeriodSizeNorChannels) {
    SharedBufferHeader& header = ring_.header();
    header.totalSize = 0xFFFFFFFF;
    header.bufferSize = 1u << 20;
    header.numInputs = 16;
    header.numOutputs = 16;
    client_->inputRing.reset(0);
    receive(3 * kBufferSize, 0);
    client_->deliverInputPeriods();
    EXPECT_EQ(header.inputPeriods, 4u) << "periods complete at the mapped size";
    EXPECT_EQ(client_->inputFill, kBufferSize - 1);

    deliver(2);
    deliver(3);
    client_->takeOutputPeriods(0);
    EXPECT_EQ(client_->outputRing.fill(), kOutputPrefill + 3 * kBufferSize);
    EXPECT_EQ(periodsInOutputRing(), (std::vector<LONG>{0, 20, 30}));
}

}  // namespace
