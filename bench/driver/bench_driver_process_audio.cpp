// The audio processing of one isochronous transfer pair at 48 kHz with 10 inputs and 10 outputs
// (24-bit samples in 4-byte slots), for one or two user-mode clients: the input transfer decoded
// into each client's input ring, each client's output period taken from its shared ring, encoded
// (or mixed, then encoded) into the output transfer, input periods delivered to the shared ring.
//
// Beside it, in the same run, memcpy of the same bytes as the reference: the input transfer into
// the shared ring and the shared ring into the output transfer, once per client (memcpy_GBps and
// vs_memcpy, processing rate over memcpy rate).
//
// Arguments: frames per call (48 = one 1-ms transfer, 144 = the default 3-ms transfer, 256 = one
// period of the default buffer), clients.
#include <scoped_spin_lock.h>
#include <usb_audio_format.h>
#include <velmo_device.h>

#include <hvaudio_protocol.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr ULONG kRate = 48000;
constexpr ULONG kChannels = 10;
constexpr ULONG kFrameBytes = kChannels * 4;
constexpr ULONG kPackets = 24;  // 3 ms of microframes
constexpr ULONG kPacketSlot = 1024;
constexpr ULONG kBufferSize = 256;

// The device's streaming layer outside any host: a client lock, a running stream and user-mode
// clients whose shared rings are plain memory.
class BenchDevice : public VelmoDevice {
public:
    bool prepare(ULONG clients) {
        if (!NT_SUCCESS(clients_.createLock(nullptr))) return false;
        settings_.setFormatLocked({kRate, USBAudioFormat::kPCM24, kChannels, kChannels});
        BufferConfig buffers = settings_.bufferConfig();
        buffers.bufferSize = kBufferSize;
        settings_.setBufferConfigLocked(buffers);
        streamingState_ = kStreamingRunning;
        if (!mixBuffer_.init(kChannels, kMixBufferFrames)) return false;
        mixBuffer_.reset(0);
        for (ULONG i = 0; i < clients; ++i) {
            const ULONG64 bytes = sharedBufferSize(kBufferSize, kChannels, kChannels);
            rings_.emplace_back(bytes / 4 + 1, 0);
            auto* header = reinterpret_cast<SharedBufferHeader*>(rings_.back().data());
            *header = {ULONG(bytes), kBufferSize, kChannels, kChannels, 0xFFFF, 0, 0xFFFF, 0, 0, 0};
            auto* client = new AudioClient(AudioClient::kUserMode, nullptr);
            if (!client->ring.attach(header, bytes, kBufferSize, kChannels, kChannels)) return false;
            if (!client->inputRing.init(kChannels, (kRate * 4 + 500) / 1000 + 2 * kBufferSize)) return false;
            if (!client->outputRing.init(kChannels, (kRate * 4 + 500) / 1000 + 4 * kBufferSize)) return false;
            resetClientStreamState(client);
            client->active = true;
            {
                ScopedSpinLock hold(clients_.lock());
                clients_.appendLocked(client);
            }
            headers_.push_back(header);
        }
        return true;
    }

    // The clients' side: every period the driver completed is answered at once.
    void answerPeriods() {
        for (SharedBufferHeader* header : headers_) header->outputPeriods = header->inputPeriods;
    }

    ~BenchDevice() override {
        clients_.closeAndReleaseAll();
        if (clients_.lock()) WdfObjectDelete(clients_.lock());
    }

private:
    std::vector<std::vector<LONG>> rings_;
    std::vector<SharedBufferHeader*> headers_;
};

// A transfer of `frames` frames over kPackets packets, in slots of the packet size.
struct Transfer {
    explicit Transfer(ULONG frames) : data(kPackets * kPacketSlot), packets(kPackets) {
        ULONG laid = 0;
        for (ULONG p = 0; p < kPackets; ++p) {
            const ULONG n = ULONG((ULONG64(frames) * (p + 1)) / kPackets - (ULONG64(frames) * p) / kPackets);
            packets[p] = {p * kPacketSlot, n * kFrameBytes, 0};
            laid += n;
        }
        transfer.buffer = data.data();
        transfer.bufferSize = ULONG(data.size());
        transfer.packetSize = kPacketSlot;
        transfer.transferLength = laid * kFrameBytes;
        transfer.packetCount = kPackets;
        transfer.packets = packets.data();
        for (std::size_t i = 0; i < data.size(); ++i) data[i] = UCHAR(i * 7919 % 251);
    }
    std::vector<UCHAR> data;
    std::vector<IsocPacket> packets;
    IsocTransfer transfer;
};

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_ProcessAudio(benchmark::State& state) {
    const ULONG frames = ULONG(state.range(0));
    const ULONG clients = ULONG(state.range(1));
    auto device = std::make_unique<BenchDevice>();
    if (!device->prepare(clients)) {
        state.SkipWithError("no device");
        return;
    }
    Transfer input(frames), output(frames);
    const std::size_t bytes = std::size_t(frames) * kFrameBytes;

    // The reference: the same bytes moved by memcpy, per client into and out of a ring.
    std::vector<UCHAR> shared(bytes * 2);
    double memcpyRate;
    {
        std::size_t rounds = 0;
        const auto start = Clock::now();
        do {
            for (ULONG c = 0; c < clients; ++c) {
                std::memcpy(shared.data(), input.data.data(), bytes);
                std::memcpy(output.data.data(), shared.data() + bytes, bytes);
            }
            benchmark::ClobberMemory();
            ++rounds;
        } while (secondsSince(start) < 0.05);
        memcpyRate = double(rounds) * 2 * bytes * clients / secondsSince(start);
    }

    const auto start = Clock::now();
    for (auto _ : state) {
        device->answerPeriods();
        IsocTransfer in = input.transfer, out = output.transfer;
        if (!device->processTransfers(out, frames, &in)) state.SkipWithError("processing failed");
        benchmark::ClobberMemory();
    }
    const double seconds = secondsSince(start);
    const double moved = double(state.iterations()) * 2 * bytes * clients;
    state.SetBytesProcessed(std::int64_t(moved));
    state.counters["memcpy_GBps"] = memcpyRate / 1e9;
    state.counters["vs_memcpy"] = moved / seconds / memcpyRate;
}

}  // namespace

BENCHMARK(BM_ProcessAudio)->ArgsProduct({{48, 144, 256}, {1, 2}})->ArgNames({"frames", "clients"});

BENCHMARK_MAIN();
