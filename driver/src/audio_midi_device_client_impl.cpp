#include "audio_midi_device_client_impl.h"

#include "debug_print.h"
#include "device.h"
#include "midi_client_interface.h"
#include "scoped_spin_lock.h"
#include "status_names.h"

#include <initializer_list>

namespace {

constexpr WCHAR kChildEnumerator[] = u"HVUSB_ENUM";
constexpr WCHAR kChildDeviceName[] = u"HVVELMO_AUDIO";
constexpr WCHAR kChildLocation[] = u"Korvane Velmo";
constexpr WCHAR kChildDescription[] = u"Korvane Velmo WDM Audio";

// Bytes an event packet carries, by its code index number; 0 ends the walk of a read.
constexpr ULONG kMidiBytesByCin[16] = {0, 0, 2, 3, 3, 1, 2, 3, 3, 3, 3, 3, 2, 2, 3, 1};
constexpr size_t kMidiPacketSize = 4;

}  // namespace

NTSTATUS AudioMidiDeviceClientImpl::init(WDFDEVICE device) {
    // Locks of the device, not of the driver: they go with each device that is removed.
    WDF_OBJECT_ATTRIBUTES attributes;
    WDF_OBJECT_ATTRIBUTES_INIT(&attributes);
    attributes.ParentObject = device;
    NTSTATUS status = STATUS_SUCCESS;
    for (WDFSPINLOCK* lock : {&callbackLock_, &midiLock_}) {
        status = WdfSpinLockCreate(&attributes, lock);
        if (!NT_SUCCESS(status)) break;
    }
    return status;
}

AudioMidiDeviceClientImpl::~AudioMidiDeviceClientImpl() {
    releaseInterface();
}

NTSTATUS AudioMidiDeviceClientImpl::connectToAudioMIDIDevice(WDFDEVICE device, const WCHAR* serialNumber) {
    WDFDEVICE child = nullptr;
    NTSTATUS status = Device::createChildDevice(device, kChildEnumerator, kChildDeviceName, kChildLocation,
                                                kChildDescription, serialNumber ? serialNumber : u"", &child);
    if (!NT_SUCCESS(status)) {
        HV_DEBUG_PRINT(
            "AudioMidiDeviceClientImpl::connectToAudioMIDIDevice: createChildDevice() failed with status %X "
            "(%s)!\n",
            status, getStatusName(status));
        return status;
    }
    childDevice_ = child;
    releaseInterface();
    interfaceObject_ = MidiClientInterface::create(this);
    if (!interfaceObject_) return STATUS_INSUFFICIENT_RESOURCES;
    interface_.client = interfaceObject_;
    status = Device::registerInterface(
        child, reinterpret_cast<PINTERFACE>(&interface_), kInterfaceSize,
        kAudioMidiDeviceClientInterfaceVersion, GUID_HVAUDIO_MIDI_CLIENT_INTERFACE, interfaceObject_,
        MidiClientInterface::InterfaceReference, MidiClientInterface::InterfaceDereference);
    if (!NT_SUCCESS(status)) {
        HV_DEBUG_PRINT(
            "AudioMidiDeviceClientImpl::connectToAudioMIDIDevice: registerInterface() failed with status %X "
            "(%s)!\n",
            status, getStatusName(status));
    }
    return status;
}

void AudioMidiDeviceClientImpl::releaseInterface() {
    if (!interfaceObject_) return;
    interfaceObject_->detach();
    interfaceObject_->dereference();
    interfaceObject_ = nullptr;
    interface_.client = nullptr;
}

void AudioMidiDeviceClientImpl::disconnectFromAudioMIDIDevice() {
    if (!callbackLock_) return;  // init did not get this far
    // The WDM driver's calls stop reaching this object first: it goes after release hardware.
    MidiClientInterface* detached = interfaceObject_;
    if (detached) detached->detach();
    {
        ScopedSpinLock callbackGuard(callbackLock_, &callbackLockOwner_);
        ScopedSpinLock midiGuard(midiLock_, &midiLockOwner_);
        writePointerRelease(callback_, static_cast<AudioMidiDeviceCallback*>(nullptr));
    }
    // Reported whether or not a client is connected: a WDM driver that only queried the interface
    // must let go of it too, and a later prepare must not find an old child beside its new one.
    if (childDevice_) {
        WDF_DEVICE_STATE state;
        WDF_DEVICE_STATE_INIT(&state);
        state.Removed = WdfTrue;
        WdfDeviceSetDeviceState(childDevice_, &state);
        childDevice_ = nullptr;
    }
    // The WDM driver's references keep the interface object; the child that answered queries for
    // it is gone, so no new reference comes.
    releaseInterface();
}

bool AudioMidiDeviceClientImpl::insideCallback() const {
    PKTHREAD self = KeGetCurrentThread();
    return ReadPointerNoFence(reinterpret_cast<PVOID const volatile*>(&callbackLockOwner_)) == self ||
           ReadPointerNoFence(reinterpret_cast<PVOID const volatile*>(&midiLockOwner_)) == self;
}

void AudioMidiDeviceClientImpl::storeCallback(AudioMidiDeviceCallback* callback) {
    if (insideCallback()) {
        // This thread holds the lock of the callback it is in: taking the locks again would spin
        // for ever. The callback running on another thread, if any, ends as it is; none starts.
        writePointerRelease(callback_, callback);
        return;
    }
    ScopedSpinLock callbackGuard(callbackLock_, &callbackLockOwner_);
    ScopedSpinLock midiGuard(midiLock_, &midiLockOwner_);
    writePointerRelease(callback_, callback);
}

void AudioMidiDeviceClientImpl::connectClient(AudioMidiDeviceCallback* callback) {
    storeCallback(callback);
}

void AudioMidiDeviceClientImpl::disconnectClient() {
    storeCallback(nullptr);
}

void AudioMidiDeviceClientImpl::onMidiInData(const UCHAR* data, size_t byteCount) {
    if (!data || byteCount == 0 || byteCount % kMidiPacketSize != 0) return;
    for (size_t at = 0; at < byteCount; at += kMidiPacketSize) {
        const UCHAR* packet = data + at;
        const ULONG count = kMidiBytesByCin[packet[0] & 0xF];
        if (count == 0) return;  // CIN 0 and 1 are reserved: the rest of the read is not trusted
        ScopedSpinLock guard(midiLock_, &midiLockOwner_);
        if (AudioMidiDeviceCallback* callback = readPointerAcquire(callback_))
            callback->onMidiData(packet[0] >> 4, packet + 1, count);
    }
}

bool AudioMidiDeviceClientImpl::callProcessAudio(AudioBuffer& input, AudioBuffer& output, ULONG sampleRate,
                                                 ULONG frames) {
    ScopedSpinLock guard(callbackLock_, &callbackLockOwner_);
    AudioMidiDeviceCallback* callback = readPointerAcquire(callback_);
    return callback ? callback->processAudio(&input, &output, sampleRate, frames) : true;
}
