// A stand-in for the outside WDM audio driver that loads on the hvvelmousb child device: it asks
// the child for the query interface, as IRP_MN_QUERY_INTERFACE does, connects its callback object,
// sends MIDI with a SysEx state per cable and records what the device calls it with. Plain types
// only, so that test files acting as user-mode clients can use it; the kernel side is in the .cpp.
//
// It also reaches into the linked driver for what the outside driver cannot see: the child's
// identity, a MIDI IN read handed to the device as the continuous reader would, and one audio
// exchange as the streaming engine makes it.
#pragma once

#include <wdfhost/host.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace drvtest {

struct MidiEvent {
    std::uint32_t cable = 0;
    std::vector<std::uint8_t> bytes;
    bool operator==(const MidiEvent&) const = default;
};

// The interface record as the query filled it in.
struct MidiClientRecord {
    std::uint16_t size = 0;
    std::uint16_t version = 0;
    bool hasContext = false;
    bool hasReference = false;
    bool hasDereference = false;
    bool hasClient = false;
};

class WdmAudioDriver {
public:
    WdmAudioDriver();
    // Lets go of the interface if it still holds it.
    ~WdmAudioDriver();
    WdmAudioDriver(const WdmAudioDriver&) = delete;
    WdmAudioDriver& operator=(const WdmAudioDriver&) = delete;

    // The query to child `childIndex` of host device `device`, with a record of `size` bytes; an
    // NTSTATUS. On success the driver holds (a reference on) the interface.
    std::uint32_t queryInterface(hv::wdfhost::Host& host, int device, std::uint16_t size = 40,
                                 std::size_t childIndex = 0);
    bool holdsInterface() const { return client_ != nullptr; }
    MidiClientRecord record() const { return record_; }
    // Dereferences the interface, as the WDM driver does when its child goes.
    void releaseInterface();

    void connect();
    void disconnect();
    // MIDI out on `cable` with this driver's SysEx state of that cable; an NTSTATUS.
    std::uint32_t sendMidi(std::uint32_t cable, const std::vector<std::uint8_t>& bytes,
                           std::uint32_t* consumed = nullptr);
    std::uint8_t& sysExState(std::uint32_t cable) { return sysExStates_[cable & 15]; }
    void registerKSClient(std::uint32_t sampleRate);
    std::uint32_t queryReserved();

    // What the device delivered.
    std::vector<MidiEvent> midiReceived() const;
    std::uint32_t processAudioCalls() const;
    std::uint32_t lastFrames() const;
    std::uint32_t lastSampleRate() const;
    // What processAudio answers, and what the callbacks do besides recording.
    void setProcessAudioResult(bool result);
    void setOnMidi(std::function<void(WdmAudioDriver&)> action);
    void setOnAudio(std::function<void(WdmAudioDriver&)> action);

    struct Callback;

private:
    friend struct Callback;
    std::unique_ptr<Callback> callback_;
    void* client_ = nullptr;   // AudioMidiDeviceClient*
    void* context_ = nullptr;  // the record's Context
    void (*dereference_)(void*) = nullptr;
    MidiClientRecord record_;
    std::uint8_t sysExStates_[16] = {};

    mutable std::mutex lock_;
    std::vector<MidiEvent> midi_;
    std::uint32_t audioCalls_ = 0;
    std::uint32_t lastFrames_ = 0;
    std::uint32_t lastRate_ = 0;
    bool audioResult_ = true;
    std::function<void(WdmAudioDriver&)> onMidi_;
    std::function<void(WdmAudioDriver&)> onAudio_;
};

// The child device as the linked driver created it.
struct ChildIdentity {
    bool exists = false;
    std::u16string deviceId;
    std::vector<std::u16string> hardwareIds;
    std::vector<std::u16string> compatibleIds;
    std::u16string instanceId;
    std::u16string description;
    std::u16string location;
    std::uint32_t textLocale = 0;
    std::uint32_t defaultLocale = 0;
    std::uint32_t deviceType = 0;
};
ChildIdentity childIdentityOf(void* frameworkDevice);

// A read of the MIDI IN pipe, handed to the linked driver at dispatch level.
void deliverMidiIn(void* frameworkDevice, const std::vector<std::uint8_t>& read);
// One exchange of the kernel-streaming client's audio as the engine makes it (dispatch level);
// its result.
bool exchangeKSClientAudio(void* frameworkDevice, std::uint32_t sampleRate, std::uint32_t frames);
// MIDI OUT writes the linked driver has in flight.
std::int32_t midiWritesInFlight(void* frameworkDevice);

}  // namespace drvtest
