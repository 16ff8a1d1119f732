// The Korvane Velmo as its firmware behaves on the bus (run-time personality), with a control
// surface for tests and `hvhost ctl`: signal, loopback, clock offset, MIDI, and the model's state.
//
// Requests it answers beyond the standard ones:
// - audio class 2.0 on clock entity 40: CUR sampling frequency (get, set: 44100, 48000, 88200,
//   96000 and 192000 Hz), RANGE of it, CUR clock validity; a rate change is reported on 0x84;
// - vendor 0xB2 (host announcement at power-up; recorded);
// - vendor 1 Direct Thru, 2 input sensitivity, 3 multicore cable (feature level 2 and up), each IN
//   (one byte) and OUT (value in wValue), wIndex = set << 8 | selector, set 0 current or 1
//   startup, selector 3, 5, 7 or 9 for input pairs 0 to 3; 16 stores the startup set as the host
//   edited it as the startup configuration; 179 (wIndex 2) reads the feature level. The startup
//   set the host reads and writes is a working copy: it starts as the stored configuration at
//   power-up and reaches the flash only with request 16, so an edit the host abandons is gone
//   after the next power cycle, and the current settings are never stored;
// - DFU 1.1 on the firmware-update interface: detach, status and state; maker requests 0xF0
//   (leave the bus and come back in DFU mode), 0xF1 (restart), 0xF2 and 0xF3 (acknowledged).
// Anything else is stalled.
#pragma once

#include <device/audio_engine.h>
#include <device/dfu_engine.h>
#include <device/usb_midi.h>
#include <device/velmo_descriptors.h>
#include <device/velmo_flash.h>

#include <usb/function.h>

#include <velmo_requests.h>

#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace hv::device {

// The request numbers are those the host side uses (velmo_requests.h): a model built from a
// copy of them could only confirm the copy.
using velmo::kDirectThruRequest;
using velmo::kEnterDfuRequest;
using velmo::kFeatureLevelRequest;
using velmo::kRestartRequest;
using velmo::kStartupRequest;
constexpr std::uint8_t kSensitivityRequest = velmo::kInputSensitivityRequest;
constexpr std::uint8_t kMulticoreRequest = velmo::kMulticoreCableRequest;
constexpr std::uint8_t kStoreStartupRequest = velmo::kStoreStartupConfigRequest;
// How long the device is off the bus when it changes personality.
constexpr kclock::Nanos kReenumerationDelay = 50 * kclock::kMillisecond;

struct RequestRecord {
    USB_DEFAULT_PIPE_SETUP_PACKET setup{};
    std::vector<std::uint8_t> data;  // OUT: data sent; IN: the reply
    bool stalled = false;
    usb::Microframe microframe = 0;
};

struct VelmoState {
    std::uint8_t configuration = 0;
    std::uint8_t audioOutAlternate = 0;
    std::uint8_t audioInAlternate = 0;
    std::uint32_t sampleRate = 48000;
    double ppm = 0;
    ChannelSettings current;
    ChannelSettings startup;      // stored: what the next power-up loads
    ChannelSettings startupEdit;  // the startup set the host reads and writes (set 1)
    std::uint8_t featureLevel = 2;
    std::uint32_t startupRequests = 0;  // vendor 0xB2 received
    AudioCounters audio;
    std::size_t fifoLevel = 0;
    bool playing = false;
    std::uint64_t sinkFrames = 0;
    std::uint64_t sinkGaps = 0;
    std::uint64_t midiPacketsReceived = 0;
    std::uint64_t midiPacketsPending = 0;  // queued for the host
    bool loopback = false;
    std::uint32_t loopbackDelay = 0;
    bool recording = false;
};

class VelmoDevice : public usb::Function {
public:
    explicit VelmoDevice(VelmoLayout layout = {});
    explicit VelmoDevice(std::shared_ptr<VelmoFlash> flash);

    // --- usb::Function ---
    void attached(usb::Port* port) override;
    void detached() override;
    usb::ControlResult control(const USB_DEFAULT_PIPE_SETUP_PACKET& setup, std::span<const std::uint8_t> out,
                               std::span<std::uint8_t> in) override;
    bool busy() const override;
    void advanceTo(usb::Microframe m) override;
    std::uint32_t isoIn(std::uint8_t endpoint, usb::Microframe m, std::span<std::uint8_t> packet) override;
    void isoOut(std::uint8_t endpoint, usb::Microframe m, std::span<const std::uint8_t> packet) override;
    usb::Handshake bulkIn(std::uint8_t endpoint, std::span<std::uint8_t> buffer,
                          std::uint32_t& length) override;
    usb::Handshake bulkOut(std::uint8_t endpoint, std::span<const std::uint8_t> data) override;

    // --- control surface ---
    void setPpm(double ppm);
    void setSource(SignalSource source);
    void setLoopback(bool on, std::uint32_t delayFrames);
    bool startRecording(const std::string& path);
    void stopRecording();
    void setFeatureLevel(std::uint8_t level);
    // MIDI from the device's MIDI input socket to the host.
    void sendMidi(std::uint8_t cable, std::span<const std::uint8_t> bytes);
    std::vector<MidiMessage> midiReceived() const;
    void clearMidiReceived();
    // Event packets as they are, for tests of the host's packing and parsing: those the host
    // wrote to the MIDI OUT endpoint, one transfer per entry, and packets to queue for the host.
    std::vector<std::vector<MidiPacket>> midiTransfersReceived() const;
    void sendMidiPackets(std::span<const MidiPacket> packets);
    std::vector<RequestRecord> requestLog() const;
    void clearRequestLog();
    void resetCounters();
    VelmoState state() const;
    std::shared_ptr<VelmoFlash> flash() const { return flash_; }
    bool attachedToBus() const;

private:
    usb::ControlResult standardRequest(const USB_DEFAULT_PIPE_SETUP_PACKET& setup,
                                       std::span<std::uint8_t> in);
    usb::ControlResult audioClassRequest(const USB_DEFAULT_PIPE_SETUP_PACKET& setup,
                                         std::span<const std::uint8_t> out, std::span<std::uint8_t> in);
    usb::ControlResult vendorRequest(const USB_DEFAULT_PIPE_SETUP_PACKET& setup, std::span<std::uint8_t> in);
    usb::ControlResult dfuRequest(const USB_DEFAULT_PIPE_SETUP_PACKET& setup,
                                  std::span<const std::uint8_t> out, std::span<std::uint8_t> in);
    void setAlternate(std::uint8_t interface, std::uint8_t alternate);
    void leaveBus(bool dfuMode);
    void log(const USB_DEFAULT_PIPE_SETUP_PACKET& setup, std::span<const std::uint8_t> data, bool stalled);
    usb::Microframe now() const;

    mutable std::mutex lock_;
    std::shared_ptr<VelmoFlash> flash_;
    VelmoLayout layout_;
    usb::Port* port_ = nullptr;
    std::uint8_t configuration_ = 0;
    std::uint8_t audioOutAlternate_ = 0;
    std::uint8_t audioInAlternate_ = 0;
    ChannelSettings current_;
    ChannelSettings startupEdit_;  // set 1: the stored configuration until request 16 stores it
    std::uint8_t featureLevel_ = 2;
    std::uint32_t startupRequests_ = 0;
    AudioEngine audio_;
    DfuEngine dfu_;
    std::deque<std::array<std::uint8_t, 6>> interrupts_;
    std::deque<MidiPacket> midiToHost_;
    std::vector<MidiMessage> midiReceived_;
    std::vector<std::vector<MidiPacket>> midiTransfersReceived_;
    std::uint64_t midiPacketsReceived_ = 0;
    std::deque<RequestRecord> requestLog_;
    usb::Microframe lastMicroframe_ = 0;
    bool leaving_ = false;
};

// The DFU-mode personality: one firmware-update interface (protocol 2).
class VelmoDfuDevice : public usb::Function {
public:
    explicit VelmoDfuDevice(std::shared_ptr<VelmoFlash> flash);

    void attached(usb::Port* port) override;
    void detached() override;
    usb::ControlResult control(const USB_DEFAULT_PIPE_SETUP_PACKET& setup, std::span<const std::uint8_t> out,
                               std::span<std::uint8_t> in) override;

    DfuState dfuState() const;
    std::shared_ptr<VelmoFlash> flash() const { return flash_; }
    std::vector<RequestRecord> requestLog() const;

private:
    mutable std::mutex lock_;
    std::shared_ptr<VelmoFlash> flash_;
    usb::Port* port_ = nullptr;
    DfuEngine dfu_;
    std::vector<RequestRecord> requestLog_;
    bool leaving_ = false;
};

// Standard descriptor requests both personalities answer the same way.
usb::ControlResult answerDescriptor(const VelmoLayout& layout, bool dfuMode,
                                    const USB_DEFAULT_PIPE_SETUP_PACKET& setup, std::span<std::uint8_t> in);

}  // namespace hv::device
