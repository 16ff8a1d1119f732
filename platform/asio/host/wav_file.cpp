#include "wav_file.h"

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

using File = std::unique_ptr<FILE, int (*)(FILE*)>;

std::uint32_t le32(const unsigned char* p) {
    return p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t(p[3]) << 24;
}
std::uint16_t le16(const unsigned char* p) {
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}
void put32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
}
void put16(std::string& out, std::uint16_t v) {
    out.push_back(static_cast<char>(v));
    out.push_back(static_cast<char>(v >> 8));
}

}  // namespace

bool readWav(const std::string& path, WavData& out, std::string& error) {
    File file(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!file) {
        error = "cannot open " + path;
        return false;
    }
    unsigned char header[12];
    if (std::fread(header, 1, 12, file.get()) != 12 || std::memcmp(header, "RIFF", 4) != 0 ||
        std::memcmp(header + 8, "WAVE", 4) != 0) {
        error = "not a RIFF/WAVE file";
        return false;
    }
    std::uint16_t format = 0, bits = 0;
    bool haveFormat = false;
    for (;;) {
        unsigned char chunk[8];
        if (std::fread(chunk, 1, 8, file.get()) != 8) {
            error = "no data chunk";
            return false;
        }
        const std::uint32_t size = le32(chunk + 4);
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            unsigned char fmt[16];
            if (size < 16 || std::fread(fmt, 1, 16, file.get()) != 16) {
                error = "short format chunk";
                return false;
            }
            format = le16(fmt);
            out.channels = le16(fmt + 2);
            out.rate = le32(fmt + 4);
            bits = le16(fmt + 14);
            haveFormat = true;
            if (std::fseek(file.get(), static_cast<long>(size - 16 + (size & 1)), SEEK_CUR) != 0)
                return false;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            const bool extensible = format == 0xFFFE;
            if (!haveFormat || (format != 1 && !extensible) || out.channels == 0 ||
                (bits != 16 && bits != 24 && bits != 32)) {
                error = "only integer PCM of 16, 24 or 32 bits is played";
                return false;
            }
            const std::uint32_t bytes = bits / 8;
            std::vector<unsigned char> data(size);
            if (std::fread(data.data(), 1, size, file.get()) != size) {
                error = "data cut short";
                return false;
            }
            const std::size_t count = size / bytes / out.channels * out.channels;
            out.samples.resize(count);
            for (std::size_t i = 0; i < count; ++i) {
                std::uint32_t v = 0;
                for (std::uint32_t b = 0; b < bytes; ++b) v |= std::uint32_t(data[i * bytes + b]) << (8 * b);
                out.samples[i] = static_cast<std::int32_t>(v << (32 - bits));
            }
            return true;
        } else if (std::fseek(file.get(), static_cast<long>(size + (size & 1)), SEEK_CUR) != 0) {
            error = "bad chunk";
            return false;
        }
    }
}

bool writeWav(const std::string& path, const WavData& data) {
    const std::uint32_t bytes = static_cast<std::uint32_t>(data.samples.size() * 4);
    std::string header = "RIFF";
    put32(header, 36 + bytes);
    header += "WAVEfmt ";
    put32(header, 16);
    put16(header, 1);
    put16(header, static_cast<std::uint16_t>(data.channels));
    put32(header, data.rate);
    put32(header, data.rate * data.channels * 4);
    put16(header, static_cast<std::uint16_t>(data.channels * 4));
    put16(header, 32);
    header += "data";
    put32(header, bytes);
    File file(std::fopen(path.c_str(), "wb"), &std::fclose);
    if (!file) return false;
    if (std::fwrite(header.data(), 1, header.size(), file.get()) != header.size()) return false;
    for (std::int32_t s : data.samples) {
        const unsigned char b[4] = {static_cast<unsigned char>(s), static_cast<unsigned char>(s >> 8),
                                    static_cast<unsigned char>(s >> 16), static_cast<unsigned char>(s >> 24)};
        if (std::fwrite(b, 1, 4, file.get()) != 4) return false;
    }
    return true;
}
