#include "wdm_audio_driver.h"

#include "audio_buffer.h"
#include "device.h"
#include "velmo_device.h"

#include <wdf/internal/fx_device.h>
#include <wdf/internal/kernel_context.h>

#include <hvaudio_midi_client.h>

namespace drvtest {

struct WdmAudioDriver::Callback final : AudioMidiDeviceCallback {
    explicit Callback(WdmAudioDriver& owner) : owner(owner) {}

    void onMidiData(ULONG cable, const UCHAR* bytes, ULONG count) override {
        std::function<void(WdmAudioDriver&)> action;
        {
            std::lock_guard guard(owner.lock_);
            owner.midi_.push_back({cable, std::vector<std::uint8_t>(bytes, bytes + count)});
            action = owner.onMidi_;
        }
        if (action) action(owner);
    }

    bool processAudio(AudioBuffer* input, AudioBuffer* output, ULONG sampleRate, ULONG frames) override {
        std::function<void(WdmAudioDriver&)> action;
        bool result;
        {
            std::lock_guard guard(owner.lock_);
            ++owner.audioCalls_;
            owner.lastFrames_ = frames;
            owner.lastRate_ = sampleRate;
            result = owner.audioResult_;
            action = owner.onAudio_;
        }
        // The rings it is handed are the engine's: read what came in, leave as much going out.
        if (input && output && input->positionsValid() && output->positionsValid()) {
            input->readPos = (input->readPos + frames) % input->capacity;
            output->writePos = (output->writePos + frames) % output->capacity;
        }
        if (action) action(owner);
        return result;
    }

    WdmAudioDriver& owner;
};

namespace {

AudioMidiDeviceClient* clientOf(void* client) {
    return static_cast<AudioMidiDeviceClient*>(client);
}

USBAudioClassDevice* classDeviceOf(void* frameworkDevice) {
    return dynamic_cast<USBAudioClassDevice*>(Device::fromHandle(static_cast<WDFDEVICE>(frameworkDevice)));
}

}  // namespace

WdmAudioDriver::WdmAudioDriver() : callback_(std::make_unique<Callback>(*this)) {}

WdmAudioDriver::~WdmAudioDriver() {
    releaseInterface();
}

std::uint32_t WdmAudioDriver::queryInterface(hv::wdfhost::Host& host, int device, std::uint16_t size,
                                             std::size_t childIndex) {
    releaseInterface();
    AudioMidiDeviceClientInterface asked{};
    asked.Size = size;
    asked.Version = kAudioMidiDeviceClientInterfaceVersion;
    const NTSTATUS status = host.queryChildInterface(device, childIndex, GUID_HVAUDIO_MIDI_CLIENT_INTERFACE,
                                                     &asked, size, kAudioMidiDeviceClientInterfaceVersion);
    if (!NT_SUCCESS(status)) return static_cast<std::uint32_t>(status);
    record_ = {asked.Size,
               asked.Version,
               asked.Context != nullptr,
               asked.InterfaceReference != nullptr,
               asked.InterfaceDereference != nullptr,
               asked.client != nullptr};
    client_ = asked.client;
    context_ = asked.Context;
    dereference_ = asked.InterfaceDereference;
    return static_cast<std::uint32_t>(status);
}

void WdmAudioDriver::releaseInterface() {
    if (!client_) return;
    if (dereference_) dereference_(context_);
    client_ = nullptr;
    context_ = nullptr;
    dereference_ = nullptr;
}

void WdmAudioDriver::connect() {
    clientOf(client_)->connectClient(callback_.get());
}

void WdmAudioDriver::disconnect() {
    clientOf(client_)->disconnectClient();
}

std::uint32_t WdmAudioDriver::sendMidi(std::uint32_t cable, const std::vector<std::uint8_t>& bytes,
                                       std::uint32_t* consumed) {
    ULONG taken = 0xDEADBEEF;
    const NTSTATUS status = clientOf(client_)->sendMidiDataToDevice(
        cable, bytes.data(), static_cast<ULONG>(bytes.size()), &sysExStates_[cable & 15], &taken);
    if (consumed) *consumed = taken;
    return static_cast<std::uint32_t>(status);
}

void WdmAudioDriver::registerKSClient(std::uint32_t sampleRate) {
    clientOf(client_)->registerKSClient(sampleRate);
}

std::uint32_t WdmAudioDriver::queryReserved() {
    return clientOf(client_)->queryReserved();
}

std::vector<MidiEvent> WdmAudioDriver::midiReceived() const {
    std::lock_guard guard(lock_);
    return midi_;
}

std::uint32_t WdmAudioDriver::processAudioCalls() const {
    std::lock_guard guard(lock_);
    return audioCalls_;
}

std::uint32_t WdmAudioDriver::lastFrames() const {
    std::lock_guard guard(lock_);
    return lastFrames_;
}

std::uint32_t WdmAudioDriver::lastSampleRate() const {
    std::lock_guard guard(lock_);
    return lastRate_;
}

void WdmAudioDriver::setProcessAudioResult(bool result) {
    std::lock_guard guard(lock_);
    audioResult_ = result;
}

void WdmAudioDriver::setOnMidi(std::function<void(WdmAudioDriver&)> action) {
    std::lock_guard guard(lock_);
    onMidi_ = std::move(action);
}

void WdmAudioDriver::setOnAudio(std::function<void(WdmAudioDriver&)> action) {
    std::lock_guard guard(lock_);
    onAudio_ = std::move(action);
}

ChildIdentity childIdentityOf(void* frameworkDevice) {
    ChildIdentity identity;
    USBAudioClassDevice* device = classDeviceOf(frameworkDevice);
    if (!device || !device->childDevice()) return identity;
    auto* child =
        hv::wdf::fromHandle<hv::wdf::FxDevice>(device->childDevice(), hv::wdf::ObjectType::Device, "test");
    const WDFDEVICE_INIT& init = child->init();
    identity.exists = true;
    identity.deviceId = init.deviceId;
    identity.hardwareIds = init.hardwareIds;
    identity.compatibleIds = init.compatibleIds;
    identity.instanceId = child->instanceId();
    identity.description = init.description;
    identity.location = init.location;
    identity.textLocale = init.textLocale;
    identity.defaultLocale = init.defaultLocale;
    identity.deviceType = init.deviceType;
    return identity;
}

void deliverMidiIn(void* frameworkDevice, const std::vector<std::uint8_t>& read) {
    USBAudioClassDevice* device = classDeviceOf(frameworkDevice);
    if (!device) return;
    hv::wdf::IrqlScope dispatch(DISPATCH_LEVEL);
    device->onMidiInData(read.data(), read.size());
}

bool exchangeKSClientAudio(void* frameworkDevice, std::uint32_t sampleRate, std::uint32_t frames) {
    USBAudioClassDevice* device = classDeviceOf(frameworkDevice);
    if (!device) return false;
    AudioBuffer input;
    AudioBuffer output;
    if (!input.init(2, 64) || !output.init(2, 64)) return false;
    input.reset(frames);
    output.reset(0);
    hv::wdf::IrqlScope dispatch(DISPATCH_LEVEL);
    return device->exchangeKSClientAudio(input, output, sampleRate, frames);
}

std::int32_t midiWritesInFlight(void* frameworkDevice) {
    USBAudioClassDevice* device = classDeviceOf(frameworkDevice);
    return device ? device->midiWritesInFlight() : -1;
}

}  // namespace drvtest
