/*
 * Reads PCM WAV files into int32 samples scaled to 24 bits, and writes 24-bit PCM WAV files.
 * readWav loads the whole file and walks its RIFF chunks until the first data chunk that follows a
 * valid fmt chunk. WavWriter::create writes a header whose sizes are still zero, write appends
 * whole frames, and the destructor patches the sizes and closes the file.
 */
#include <device/wav_file.h>

#include <cstring>

namespace hv::device {
namespace {

// Little-endian read; p[3] is widened first so the shift by 24 stays unsigned.
std::uint32_t le32(const std::uint8_t* p) {
    return p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t(p[3]) << 24;
}
std::uint16_t le16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

void put32(std::FILE* f, std::uint32_t v) {
    std::uint8_t b[4] = {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24)};
    std::fwrite(b, 1, 4, f);
}
void put16(std::FILE* f, std::uint16_t v) {
    std::uint8_t b[2] = {std::uint8_t(v), std::uint8_t(v >> 8)};
    std::fwrite(b, 1, 2, f);
}

}  // namespace

std::optional<WavData> readWav(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return std::nullopt;
    std::vector<std::uint8_t> bytes;
    std::uint8_t chunk[65536];
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;)
        bytes.insert(bytes.end(), chunk, chunk + n);
    std::fclose(f);
    // The file must be a RIFF container of form WAVE, at least 12 bytes long.
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) || std::memcmp(bytes.data() + 8, "WAVE", 4))
        return std::nullopt;
    WavData wav;
    std::uint16_t bits = 0;
    bool format = false;
    for (std::size_t at = 12; at + 8 <= bytes.size();) {
        std::uint32_t size = le32(&bytes[at + 4]);
        const std::uint8_t* body = &bytes[at + 8];
        // A chunk whose declared size runs past the end of the file rejects the whole file.
        if (size > bytes.size() - at - 8) return std::nullopt;
        if (!std::memcmp(&bytes[at], "fmt ", 4) && size >= 16) {
            std::uint16_t tag = le16(body);
            if (tag != 1 && tag != 0xFFFE) return std::nullopt;  // PCM (or extensible PCM)
            wav.channels = le16(body + 2);
            wav.rate = le32(body + 4);
            bits = le16(body + 14);
            if (wav.channels == 0 || (bits != 16 && bits != 24 && bits != 32)) return std::nullopt;
            format = true;
        } else if (!std::memcmp(&bytes[at], "data", 4) && format) {
            std::uint32_t width = bits / 8;
            // Rounded down to whole frames. With 16-bit stereo, 100 bytes give 100/2/2*2 = 50
            // samples, and 101 bytes give 50 too.
            std::size_t count = size / width / wav.channels * wav.channels;
            wav.samples.resize(count);
            for (std::size_t i = 0; i < count; ++i) {
                const std::uint8_t* p = body + i * width;
                std::int32_t v;
                // Every width ends up in the 24-bit range. 16-bit samples shift up 8, 24-bit
                // samples are placed in the top three bytes and shifted down arithmetically to
                // sign-extend, and 32-bit samples lose their low 8 bits.
                if (bits == 16)
                    v = std::int32_t(std::int16_t(le16(p))) << 8;
                else if (bits == 24)
                    v = std::int32_t(std::uint32_t(p[0]) << 8 | p[1] << 16 | std::uint32_t(p[2]) << 24) >> 8;
                else
                    v = std::int32_t(le32(p)) >> 8;
                wav.samples[i] = v;
            }
            return wav;
        }
        // Chunks are padded to even length; a data chunk seen before any fmt chunk is skipped like
        // any other.
        at += 8 + size + (size & 1);
    }
    return std::nullopt;
}

std::unique_ptr<WavWriter> WavWriter::create(const std::string& path, std::uint32_t rate,
                                             std::uint32_t channels) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return nullptr;
    std::fwrite("RIFF", 1, 4, f);
    put32(f, 0);
    std::fwrite("WAVEfmt ", 1, 8, f);
    put32(f, 16);
    put16(f, 1);
    put16(f, static_cast<std::uint16_t>(channels));
    put32(f, rate);
    // Byte rate and block align assume 3 bytes per sample, matching what write emits.
    put32(f, rate * channels * 3);
    put16(f, static_cast<std::uint16_t>(channels * 3));
    put16(f, 24);
    // The RIFF size here and the data size below are written as 0; the destructor patches both
    // once the frame count is known, so the header is only complete after the writer is destroyed.
    std::fwrite("data", 1, 4, f);
    put32(f, 0);
    return std::unique_ptr<WavWriter>(new WavWriter(f, channels));
}

WavWriter::~WavWriter() {
    // RIFF size is 36 plus the data bytes (the 44-byte header less the 8 bytes of the RIFF tag and
    // size), and the data size sits at offset 40.
    std::uint64_t bytes = frames_ * channels_ * 3;
    std::fseek(file_, 4, SEEK_SET);
    put32(file_, static_cast<std::uint32_t>(36 + bytes));
    std::fseek(file_, 40, SEEK_SET);
    put32(file_, static_cast<std::uint32_t>(bytes));
    std::fclose(file_);
}

void WavWriter::write(const std::int32_t* frame) {
    for (std::uint32_t c = 0; c < channels_; ++c) {
        // Writes the low 24 bits of each sample little-endian; the top byte is dropped.
        std::uint32_t v = static_cast<std::uint32_t>(frame[c]);
        std::uint8_t b[3] = {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16)};
        std::fwrite(b, 1, 3, file_);
    }
    ++frames_;
}

}  // namespace hv::device
