#include "midi_client_interface.h"

#include <thread>

MidiClientInterface* MidiClientInterface::create(AudioMidiDeviceClient* device) {
    return new MidiClientInterface(device);
}

void MidiClientInterface::reference() {
    InterlockedIncrement(&references_);
}

void MidiClientInterface::dereference() {
    if (InterlockedDecrement(&references_) != 0) return;
    delete this;
}

void MidiClientInterface::InterfaceReference(PVOID context) {
    if (context) static_cast<MidiClientInterface*>(context)->reference();
}

void MidiClientInterface::InterfaceDereference(PVOID context) {
    if (context) static_cast<MidiClientInterface*>(context)->dereference();
}

AudioMidiDeviceClient* MidiClientInterface::enter() {
    if (InterlockedIncrement(&calls_) & kDetached) {
        InterlockedDecrement(&calls_);
        return nullptr;
    }
    return device_;
}

void MidiClientInterface::leave() {
    InterlockedDecrement(&calls_);
}

void MidiClientInterface::detach() {
    InterlockedOr(&calls_, kDetached);
    // The calls that got in before are short (none blocks); the device stays until they end.
    while (InterlockedCompareExchange(&calls_, 0, 0) != kDetached) std::this_thread::yield();
    device_ = nullptr;
}

void MidiClientInterface::connectClient(AudioMidiDeviceCallback* callback) {
    if (AudioMidiDeviceClient* device = enter()) {
        device->connectClient(callback);
        leave();
    }
}

void MidiClientInterface::disconnectClient() {
    if (AudioMidiDeviceClient* device = enter()) {
        device->disconnectClient();
        leave();
    }
}

NTSTATUS MidiClientInterface::sendMidiDataToDevice(ULONG cable, const UCHAR* bytes, ULONG length,
                                                   UCHAR* sysExState, ULONG* consumed) {
    AudioMidiDeviceClient* device = enter();
    if (!device) {
        if (consumed) *consumed = 0;
        return STATUS_DEVICE_NOT_CONNECTED;
    }
    NTSTATUS status = device->sendMidiDataToDevice(cable, bytes, length, sysExState, consumed);
    leave();
    return status;
}

void MidiClientInterface::registerKSClient(ULONG sampleRate) {
    if (AudioMidiDeviceClient* device = enter()) {
        device->registerKSClient(sampleRate);
        leave();
    }
}
