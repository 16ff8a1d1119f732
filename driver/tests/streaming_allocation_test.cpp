// Once the rings are shaped, nothing on the streaming paths takes pool memory.
#include "client_ring_fixture.h"
#include "transfer_builder.h"

#include <audio_buffer.h>
#include <driver_pool.h>
#include <usb_audio_format.h>

#include <gtest/gtest.h>

namespace {

TEST(StreamingPaths, AllocateNothingAfterInit) {
    constexpr ULONG kChannels = 10;
    constexpr ULONG kBufferSize = 64;
    ClientRingFixture client(kBufferSize, kChannels, kChannels);
    AudioBuffer input, output, other, mixRing;
    ASSERT_TRUE(input.init(kChannels, 192 + 2 * kBufferSize));
    ASSERT_TRUE(output.init(kChannels, 192 + 4 * kBufferSize));
    ASSERT_TRUE(other.init(kChannels, 192 + 4 * kBufferSize));
    ASSERT_TRUE(mixRing.init(kChannels, 5632));
    input.reset(6);
    output.reset(96);
    other.reset(96);

    TransferBuilder in, out;
    for (int p = 0; p < 24; ++p) {
        in.received(std::vector<UCHAR>(6 * kChannels * 4, UCHAR(p)));
        out.toSend(6 * kChannels * 4);
    }
    IsocTransfer& inputTransfer = in.transfer();
    IsocTransfer& outputTransfer = out.transfer();

    const auto before = hv::wdf::poolUsage(kDriverPoolTag);
    ULONG period = 1;
    ULONG inputFill = kBufferSize - 1;
    for (int round = 0; round < 200; ++round) {
        for (UCHAR format : {USBAudioFormat::kTarqo0, USBAudioFormat::kTarqo2, USBAudioFormat::kTarqo3,
                             USBAudioFormat::kPCM24, USBAudioFormat::kPCM24Packed}) {
            input.readPos = input.writePos = 0;
            USBAudioFormat::decode(format, kChannels, inputTransfer, input);
            USBAudioFormat::encode(format, kChannels, outputTransfer, mixRing);
            USBAudioFormat::silence(format, kChannels, outputTransfer);
        }
        input.silenceNumWriteSamples(144);
        while (output.fill() < 144) output.copyFromOutput(client.view, period++, true);
        while (other.fill() < 144) other.copyFromOutput(client.view, period++, true);
        mixRing.mix(output, 144, 0, 2);
        mixRing.mix(other, 144, 1, 2);
        USBAudioFormat::encodePCM24(kChannels, outputTransfer, mixRing);
        input.copyToInput(client.view, period, inputFill, true);
        if (inputFill >= kBufferSize) inputFill -= kBufferSize;
    }
    const auto after = hv::wdf::poolUsage(kDriverPoolTag);
    EXPECT_EQ(after.totalAllocations, before.totalAllocations);
    EXPECT_EQ(after.liveBlocks, before.liveBlocks);
}

}  // namespace
