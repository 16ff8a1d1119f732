// The streaming conversions of the driver in bytes per second, each beside memcpy of the same
// bytes measured in the same run. Two ratios are reported:
//  - vs_memcpy: over memcpy of the same bytes from the same places to the same places, in the
//    largest contiguous pieces both sides allow: a decode copies each packet into the ring, an
//    encode each channel's run of the ring into the transfer, a mix each channel of each client;
//  - vs_flat_memcpy: over one memcpy of all the bytes from one contiguous buffer to another.
//
// Two settings per format:
//  - hot (queue:0): one transfer converted again and again to or from the same stretch of the
//    ring, everything in the first-level cache;
//  - queue (queue:1): as the driver runs, the 32 requests of a request queue in turn (input
//    packets in slots of the pipe's 1024-byte packet size, output packets one after another) and
//    a 10-channel ring of 5632 frames whose position moves on.
#include <audio_buffer.h>
#include <usb_audio_format.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr ULONG kChannels = 10;
constexpr ULONG kRingFrames = 5632;
constexpr ULONG kRequests = 32;
constexpr ULONG kPacketSlot = 1024;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Runs `copyOnce` (which moves `bytes`) for about 20 ms and gives its rate in bytes per second.
template <class Copy>
double copyRate(std::size_t bytes, Copy copyOnce) {
    std::size_t rounds = 0;
    const auto start = Clock::now();
    do {
        for (int i = 0; i < 16; ++i) {
            copyOnce();
            benchmark::ClobberMemory();
        }
        rounds += 16;
    } while (secondsSince(start) < 0.02);
    return double(rounds * bytes) / secondsSince(start);
}

// One memcpy of `bytes` between two contiguous buffers.
double flatMemcpyRate(std::size_t bytes) {
    std::vector<UCHAR> from(bytes, 1), to(bytes);
    return copyRate(bytes, [&] { std::memcpy(to.data(), from.data(), bytes); });
}

ULONG bytesPerSample(UCHAR format) {
    return format == USBAudioFormat::kTarqo0 || format == USBAudioFormat::kPCM24Packed ? 3 : 4;
}

void fillRing(AudioBuffer& ring) {
    ring.init(kChannels, kRingFrames);
    for (ULONG c = 0; c < kChannels; ++c) {
        for (ULONG f = 0; f < kRingFrames; ++f)
            ring.channelData[c][f] = LONG((f * 7919 + c * 104729) % 0xFFFFFF) - 0x800000;
    }
}

// Tarqo2 input carries each channel's partner as marker, in rows that start at 3h.
void markForDecoding(IsocTransfer& t) {
    const ULONG h = kChannels / 2;
    ULONG position = 3 * h;
    for (ULONG p = 0; p < t.packetCount; ++p) {
        UCHAR* bytes = t.buffer + t.packets[p].offset;
        for (ULONG b = 0; b < t.packets[p].length; ++b) {
            const ULONG row = position / h, column = position % h;
            if (row % 4 == 3) bytes[b] = UCHAR((row < 4 ? 2 * column : 2 * column + 1) ^ 1);
            position = (position + 1) % (8 * h);
        }
    }
}

// The requests of a queue: one data block, each request a slice of it with its packet table.
struct Queue {
    Queue(UCHAR format, bool input, ULONG framesPerPacket, ULONG packets, ULONG requests) {
        frames = framesPerPacket * packets;
        packetBytes = framesPerPacket * kChannels * bytesPerSample(format);
        bytesPerRequest = std::size_t(packetBytes) * packets;
        const ULONG sliceBytes = kPacketSlot * packets;
        block.resize(std::size_t(sliceBytes) * requests);
        tables.resize(requests);
        transfers.resize(requests);
        AudioBuffer source;
        fillRing(source);
        for (ULONG r = 0; r < requests; ++r) {
            for (ULONG p = 0; p < packets; ++p) {
                // Input packets sit in their slots; output packets follow one another.
                tables[r].push_back({input ? p * kPacketSlot : p * packetBytes, packetBytes, 0});
            }
            IsocTransfer& t = transfers[r];
            t.buffer = block.data() + std::size_t(r) * sliceBytes;
            t.bufferSize = sliceBytes;
            t.packetSize = kPacketSlot;
            t.transferLength = ULONG(bytesPerRequest);
            t.packetCount = packets;
            t.packets = tables[r].data();
            if (!input) continue;
            // Valid input, markers included: encode it packet by packet into the slots.
            for (ULONG p = 0; p < packets; ++p) {
                source.readPos = 0;
                source.writePos = kRingFrames - 1;
                IsocPacket one = {0, packetBytes, 0};
                IsocTransfer slot = t;
                slot.buffer = t.buffer + p * kPacketSlot;
                slot.packets = &one;
                slot.packetCount = 1;
                slot.transferLength = packetBytes;
                USBAudioFormat::encode(format, kChannels, slot, source);
            }
            if (format == USBAudioFormat::kTarqo2) markForDecoding(t);
        }
        destination.resize(std::size_t(kRingFrames) * kChannels * sizeof(LONG));
    }

    IsocTransfer& next() {
        IsocTransfer& t = transfers[m_next];
        m_next = m_next + 1 == transfers.size() ? 0 : m_next + 1;
        return t;
    }

    // Every packet of the next request into a ring-sized destination (hot: its first stretch).
    void copyPackets(bool queueSetting) {
        const IsocTransfer& t = next();
        if (!queueSetting || m_at + bytesPerRequest > destination.size()) m_at = 0;
        for (ULONG p = 0; p < t.packetCount; ++p, m_at += packetBytes) {
            std::memcpy(destination.data() + m_at, t.buffer + t.packets[p].offset, packetBytes);
        }
    }

    // Every channel's run of the ring into the next request.
    void copyChannels(const AudioBuffer& ring, bool queueSetting) {
        IsocTransfer& t = next();
        if (!queueSetting || m_frame + frames > ring.capacity) m_frame = 0;
        const std::size_t run = bytesPerRequest / kChannels;  // the transfer's bytes of one channel
        for (ULONG c = 0; c < kChannels; ++c)
            std::memcpy(t.buffer + c * run, ring.channelData[c] + m_frame, run);
        m_frame += frames;
    }

    ULONG frames = 0;
    ULONG packetBytes = 0;
    std::size_t bytesPerRequest = 0;
    std::vector<UCHAR> block;
    std::vector<std::vector<IsocPacket>> tables;
    std::vector<IsocTransfer> transfers;
    std::vector<UCHAR> destination;

private:
    std::size_t m_next = 0;
    std::size_t m_at = 0;
    ULONG m_frame = 0;
};

void report(benchmark::State& state, double bytesPerIteration, double seconds, double pieces, double flat) {
    const double rate = double(state.iterations()) * bytesPerIteration / seconds;
    state.SetBytesProcessed(std::int64_t(double(state.iterations()) * bytesPerIteration));
    state.counters["memcpy_GBps"] = pieces / 1e9;
    state.counters["vs_memcpy"] = rate / pieces;
    state.counters["vs_flat_memcpy"] = rate / flat;
}

// range(0): frames per packet, range(1): packets per request, range(2): 1 for the queue setting.
template <UCHAR kFormat>
void Decode(benchmark::State& state) {
    const bool queueSetting = state.range(2) != 0;
    Queue queue(kFormat, true, ULONG(state.range(0)), ULONG(state.range(1)), queueSetting ? kRequests : 1);
    AudioBuffer ring;
    fillRing(ring);
    const auto start = Clock::now();
    for (auto _ : state) {
        // Consumed, as the copy to the client does; the hot setting keeps to one stretch of the ring.
        ring.readPos = ring.writePos = queueSetting ? ring.writePos : 0;
        if (!USBAudioFormat::decode(kFormat, kChannels, queue.next(), ring))
            state.SkipWithError("decode failed");
        benchmark::ClobberMemory();
    }
    const double seconds = secondsSince(start);
    const double pieces = copyRate(queue.bytesPerRequest, [&] { queue.copyPackets(queueSetting); });
    report(state, double(queue.bytesPerRequest), seconds, pieces, flatMemcpyRate(queue.bytesPerRequest));
}

template <UCHAR kFormat>
void Encode(benchmark::State& state) {
    const bool queueSetting = state.range(2) != 0;
    Queue queue(kFormat, false, ULONG(state.range(0)), ULONG(state.range(1)), queueSetting ? kRequests : 1);
    AudioBuffer ring;
    fillRing(ring);
    const auto start = Clock::now();
    for (auto _ : state) {
        if (!queueSetting) ring.readPos = 0;
        ring.writePos = (ring.readPos + queue.frames + 1) % ring.capacity;  // a transfer's worth waiting
        if (!USBAudioFormat::encode(kFormat, kChannels, queue.next(), ring))
            state.SkipWithError("encode failed");
        benchmark::ClobberMemory();
    }
    const double seconds = secondsSince(start);
    const double pieces = copyRate(queue.bytesPerRequest, [&] { queue.copyChannels(ring, queueSetting); });
    report(state, double(queue.bytesPerRequest), seconds, pieces, flatMemcpyRate(queue.bytesPerRequest));
}

// Two clients of 10 channels mixed into the mix ring; the bytes are both clients' samples.
void Mix(benchmark::State& state) {
    const ULONG frames = ULONG(state.range(0));
    AudioBuffer mixRing, first, second;
    fillRing(mixRing);
    fillRing(first);
    fillRing(second);
    const auto start = Clock::now();
    for (auto _ : state) {
        first.writePos = (first.readPos + frames) % first.capacity;
        second.writePos = (second.readPos + frames) % second.capacity;
        mixRing.readPos = mixRing.writePos;  // sent
        mixRing.mix(first, frames, 0, 2);
        mixRing.mix(second, frames, 1, 2);
        benchmark::ClobberMemory();
    }
    const double seconds = secondsSince(start);
    const std::size_t bytes = std::size_t(2) * frames * kChannels * sizeof(LONG);
    ULONG at = 0;
    const double pieces = copyRate(bytes, [&] {
        if (at + frames > kRingFrames) at = 0;
        for (const AudioBuffer* source : {&first, &second}) {
            for (ULONG c = 0; c < kChannels; ++c) {
                std::memcpy(mixRing.channelData[c], source->channelData[c] + at, frames * sizeof(LONG));
            }
        }
        at += frames;
    });
    report(state, double(bytes), seconds, pieces, flatMemcpyRate(bytes));
}

// 48 kHz with 3 ms requests (6 frames a microframe, 24 packets) and 96 kHz with 4 ms ones, hot
// and in the queue setting.
void transferShapes(benchmark::internal::Benchmark* b) {
    b->ArgNames({"frames", "packets", "queue"});
    for (int queue : {0, 1}) b->Args({6, 24, queue})->Args({12, 32, queue});
}

BENCHMARK_TEMPLATE(Decode, USBAudioFormat::kPCM24)->Name("Decode/PCM24")->Apply(transferShapes);
BENCHMARK_TEMPLATE(Encode, USBAudioFormat::kPCM24)->Name("Encode/PCM24")->Apply(transferShapes);
BENCHMARK_TEMPLATE(Decode, USBAudioFormat::kPCM24Packed)->Name("Decode/PCM24Packed")->Apply(transferShapes);
BENCHMARK_TEMPLATE(Encode, USBAudioFormat::kPCM24Packed)->Name("Encode/PCM24Packed")->Apply(transferShapes);
BENCHMARK_TEMPLATE(Decode, USBAudioFormat::kTarqo3)->Name("Decode/Tarqo3")->Apply(transferShapes);
BENCHMARK_TEMPLATE(Encode, USBAudioFormat::kTarqo3)->Name("Encode/Tarqo3")->Apply(transferShapes);
BENCHMARK_TEMPLATE(Decode, USBAudioFormat::kTarqo2)->Name("Decode/Tarqo2")->Apply(transferShapes);
BENCHMARK_TEMPLATE(Encode, USBAudioFormat::kTarqo2)->Name("Encode/Tarqo2")->Apply(transferShapes);
BENCHMARK_TEMPLATE(Decode, USBAudioFormat::kTarqo0)->Name("Decode/Tarqo0")->Apply(transferShapes);
BENCHMARK_TEMPLATE(Encode, USBAudioFormat::kTarqo0)->Name("Encode/Tarqo0")->Apply(transferShapes);
BENCHMARK(Mix)->ArgName("frames")->Arg(144)->Arg(384);

}  // namespace

BENCHMARK_MAIN();
