// The MIDI OUT packing against mido (python3-mido): a few hundred random streams of every message
// kind, cut into calls, go through the packer call by call and the device model's decoder, and mido
// must read the same messages from what the device decoded as it read from what was sent.
#include "midi_event_packer.h"

#include <device/usb_midi.h>
#include <hvtest/temp_dir.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace drvtest {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr int kSeed = 2026;
constexpr int kStreams = 400;

// mido is a Debian package: it is installed for the system's interpreter.
const std::string kReference = "/usr/bin/python3 '" HV_DRIVER_TEST_DIR "/reference/midi_reference.py' ";

std::string run(const std::string& command, int* status) {
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char chunk[4096];
        std::size_t n;
        while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) out.append(chunk, n);
        *status = ::pclose(pipe);
    } else {
        *status = -1;
    }
    return out;
}

Bytes fromHex(const std::string& hex) {
    Bytes out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(std::uint8_t(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return out;
}

std::string toHex(const Bytes& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (std::uint8_t b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 0xF];
    }
    return out;
}

// One stream on one cable, call by call with the SysEx state carried between calls as the MIDI OUT
// path keeps it; the bytes the device model reads from the packets.
Bytes packAndDecode(std::uint8_t cable, const std::vector<Bytes>& calls, std::string* fault) {
    bool sysExOpen = false;
    ULONG carry = 0;
    Bytes decoded;
    for (const Bytes& call : calls) {
        MidiEventPacker packer(cable, call.data(), static_cast<ULONG>(call.size()), sysExOpen, carry);
        hv::device::MidiPacket packet;
        while (packer.next(packet.data())) {
            const hv::device::MidiMessage message = hv::device::decodeMidiPacket(packet);
            if (message.cable != cable || message.bytes.empty())
                *fault = "a packet off its cable or of no bytes";
            decoded.insert(decoded.end(), message.bytes.begin(), message.bytes.end());
        }
        if (packer.walked() != call.size()) *fault = "bytes of a call left unwalked";
        sysExOpen = packer.sysExOpen();
        carry = packer.carry();
    }
    if (sysExOpen || carry != 0) *fault = "a SysEx still open after its end byte";
    return decoded;
}

TEST(MidiMidoReference, RandomTrafficReadsBackAsTheSameMessages) {
    const std::string args = std::to_string(kSeed) + " " + std::to_string(kStreams);
    int status = 0;
    const std::string generated = run(kReference + "generate " + args, &status);
    ASSERT_EQ(status, 0) << "the reference needs python3-mido (tools/packages.txt)\n" << generated;

    hv::test::TempDir dir("hvmido");
    const std::string decodedFile = dir.file("decoded.txt");
    std::ofstream decoded(decodedFile);
    std::istringstream lines(generated);
    std::string line;
    int streams = 0;
    while (std::getline(lines, line)) {
        std::vector<Bytes> calls;
        std::istringstream words(line);
        std::string call;
        while (words >> call) calls.push_back(fromHex(call));
        std::string fault;
        const std::uint8_t cable = std::uint8_t(streams % 16);
        decoded << toHex(packAndDecode(cable, calls, &fault)) << '\n';
        EXPECT_TRUE(fault.empty()) << "stream " << streams << ": " << fault;
        ++streams;
    }
    decoded.close();
    ASSERT_EQ(streams, kStreams);

    const std::string differences = run(kReference + "check " + args + " < '" + decodedFile + "'", &status);
    EXPECT_EQ(status, 0) << differences;
}

}  // namespace
}  // namespace drvtest
