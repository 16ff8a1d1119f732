// The two 24-bit device formats against Python's audioop on a whole 10-channel signal, cut into
// transfers as the device sends them.
#include "transfer_builder.h"

#include <usb_audio_format.h>

#include <hvtest/temp_dir.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr ULONG kChannels = 10;
constexpr ULONG kFrames = 4800;            // 100 ms at 48 kHz
constexpr ULONG kFramesPerPacket = 6;      // one microframe at 48 kHz
constexpr ULONG kPacketsPerTransfer = 24;  // 3 ms

std::vector<UCHAR> readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class Pcm24Reference : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(tempDir_.path().empty());
        dir_ = tempDir_.path();
        const std::string command = "python3 '" HV_DRIVER_TEST_DIR "/reference/pcm24_reference.py' '" +
                                    dir_.string() + "' " + std::to_string(kChannels) + " " +
                                    std::to_string(kFrames) + " 2024";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        packed = readFile(dir_ / "packed.s24");
        slots = readFile(dir_ / "slots.s32");
        const auto raw = readFile(dir_ / "samples.i32");
        samples.resize(raw.size() / 4);
        std::memcpy(samples.data(), raw.data(), raw.size());
        ASSERT_EQ(samples.size(), kChannels * kFrames);
        ASSERT_EQ(packed.size(), samples.size() * 3);
        ASSERT_EQ(slots.size(), samples.size() * 4);
    }

    // Decodes the wire bytes transfer by transfer and checks the ring against the samples.
    void decodeAll(const std::vector<UCHAR>& wire, ULONG bytesPerSample,
                   bool (*decode)(ULONG, IsocTransfer&, AudioBuffer&)) {
        AudioBuffer ring;
        ASSERT_TRUE(ring.init(kChannels, kFrames + 1));
        const ULONG packetBytes = kFramesPerPacket * kChannels * bytesPerSample;
        for (std::size_t at = 0; at < wire.size();) {
            TransferBuilder transfer;
            for (ULONG p = 0; p < kPacketsPerTransfer && at < wire.size(); ++p, at += packetBytes) {
                transfer.received(std::vector<UCHAR>(wire.begin() + at, wire.begin() + at + packetBytes));
            }
            ASSERT_TRUE(decode(kChannels, transfer.transfer(), ring));
        }
        ASSERT_EQ(ring.writePos, kFrames);
        for (ULONG f = 0; f < kFrames; ++f) {
            for (ULONG c = 0; c < kChannels; ++c) {
                ASSERT_EQ(ring.channelData[c][f], samples[f * kChannels + c])
                    << "frame " << f << " channel " << c;
            }
        }
    }

    // Encodes the samples transfer by transfer and checks the bytes against the wire form.
    void encodeAll(const std::vector<UCHAR>& wire, ULONG bytesPerSample,
                   bool (*encode)(ULONG, IsocTransfer&, AudioBuffer&)) {
        AudioBuffer ring;
        ASSERT_TRUE(ring.init(kChannels, kFrames + 1));
        for (ULONG f = 0; f < kFrames; ++f) {
            for (ULONG c = 0; c < kChannels; ++c) ring.channelData[c][f] = samples[f * kChannels + c];
        }
        ring.writePos = kFrames;
        const ULONG packetBytes = kFramesPerPacket * kChannels * bytesPerSample;
        std::vector<UCHAR> sent;
        while (sent.size() < wire.size()) {
            TransferBuilder transfer;
            for (ULONG p = 0; p < kPacketsPerTransfer && sent.size() + p * packetBytes < wire.size(); ++p) {
                transfer.toSend(packetBytes);
            }
            ASSERT_TRUE(encode(kChannels, transfer.transfer(), ring));
            const auto bytes = transfer.bytes();
            sent.insert(sent.end(), bytes.begin(), bytes.end());
        }
        EXPECT_TRUE(ring.isEmpty());
        ASSERT_EQ(sent.size(), wire.size());
        for (std::size_t i = 0; i < wire.size(); ++i) ASSERT_EQ(sent[i], wire[i]) << "byte " << i;
    }

    std::vector<UCHAR> packed;
    std::vector<UCHAR> slots;
    std::vector<LONG> samples;

private:
    hv::test::TempDir tempDir_{"hv_pcm24"};
    std::filesystem::path dir_;
};

TEST_F(Pcm24Reference, SlotsDecodeToTheSamples) {
    decodeAll(slots, 4, &USBAudioFormat::decodePCM24);
}
TEST_F(Pcm24Reference, SamplesEncodeToTheSlots) {
    encodeAll(slots, 4, &USBAudioFormat::encodePCM24);
}
TEST_F(Pcm24Reference, PackedDecodesToTheSamples) {
    decodeAll(packed, 3, &USBAudioFormat::decodePCM24Packed);
}
TEST_F(Pcm24Reference, SamplesEncodeToPacked) {
    encodeAll(packed, 3, &USBAudioFormat::encodePCM24Packed);
}

}  // namespace
