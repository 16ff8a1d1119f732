// The vector kernels of PCM24 against the format's definition, for every block shape: channel
// counts with and without leftover channels, frame counts with and without leftover frames, and
// rows scattered the way packets lie in a transfer.
#include <audio_buffer.h>
#include <pcm24_kernels.h>

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

using DecodeKernel = void (*)(const UCHAR* const*, ULONG, LONG* const*, ULONG, ULONG);
using EncodeKernel = void (*)(UCHAR* const*, ULONG, LONG* const*, ULONG, ULONG);

struct Kernel {
    const char* name;
    DecodeKernel decode;
    EncodeKernel encode;
};

std::vector<Kernel> kernels() {
    std::vector<Kernel> all = {{"SSE2", &pcm24::decodeSse2, &pcm24::encodeSse2}};
    if (pcm24::avx2Available()) all.push_back({"AVX2", &pcm24::decodeAvx2, &pcm24::encodeAvx2});
    return all;
}

TEST(Pcm24Kernels, EveryShapeMatchesTheSlotDefinition) {
    std::mt19937 random(7);
    for (const Kernel& kernel : kernels()) {
        for (ULONG channels : {1u, 2u, 3u, 4u, 5u, 6u, 8u, 10u, 12u, 16u}) {
            for (ULONG frames = 1; frames <= 37; ++frames) {
                SCOPED_TRACE(testing::Message()
                             << kernel.name << ", " << channels << " channels, " << frames << " frames");
                // Each frame in its own place, with a gap behind it, as frames of different packets are.
                const ULONG frameBytes = channels * 4;
                std::vector<UCHAR> wire(frames * (frameBytes + 8));
                for (auto& byte : wire) byte = UCHAR(random());
                std::vector<const UCHAR*> rows;
                for (ULONG f = 0; f < frames; ++f) rows.push_back(wire.data() + f * (frameBytes + 8));

                AudioBuffer ring;
                ASSERT_TRUE(ring.init(channels, 64));
                const ULONG at = 5;
                kernel.decode(rows.data(), channels, ring.channelData, at, frames);
                for (ULONG f = 0; f < frames; ++f) {
                    for (ULONG c = 0; c < channels; ++c) {
                        const UCHAR* slot = rows[f] + 4 * c;
                        // Bytes 1 to 3 are the sample, low first; byte 0 is ignored.
                        const LONG expected = LONG(std::int8_t(slot[3])) * 65536 + slot[2] * 256 + slot[1];
                        ASSERT_EQ(ring.channelData[c][at + f], expected) << "frame " << f << " channel " << c;
                    }
                }
                EXPECT_EQ(ring.channelData[0][at - 1], 0);                  // nothing before the batch
                EXPECT_EQ(ring.channelData[channels - 1][at + frames], 0);  // nor after it

                std::vector<UCHAR> sent(wire.size(), 0xEE);
                std::vector<UCHAR*> outRows;
                for (ULONG f = 0; f < frames; ++f) outRows.push_back(sent.data() + f * (frameBytes + 8));
                kernel.encode(outRows.data(), channels, ring.channelData, at, frames);
                for (ULONG f = 0; f < frames; ++f) {
                    for (ULONG c = 0; c < channels; ++c) {
                        const UCHAR* slot = outRows[f] + 4 * c;
                        const UCHAR* original = rows[f] + 4 * c;
                        ASSERT_EQ(slot[0], 0) << "frame " << f << " channel " << c;
                        ASSERT_EQ(std::memcmp(slot + 1, original + 1, 3), 0)
                            << "frame " << f << " channel " << c;
                    }
                    for (ULONG gap = frameBytes; gap < frameBytes + 8; ++gap)
                        ASSERT_EQ(outRows[f][gap], 0xEE);
                }
            }
        }
    }
}

}  // namespace
