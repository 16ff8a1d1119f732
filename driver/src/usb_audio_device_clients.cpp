// The streaming clients of USBAudioDevice: registration with two events of the client's process,
// the mapping of its shared ring, notifications of setting changes, and removal.
//
// Every change to a client that the audio processing can see (its active flag, its ring and its
// rings) is made under the client lock, by exchanging whole parts prepared outside it; locking
// pages, allocating and freeing happen outside the lock. A handler that works on a client outside
// the lock holds a reference on it, so an unregister or a handle clean-up that runs meanwhile on
// another thread unlinks the client at once and the record goes when the handler lets go.
#include "usb_audio_device.h"

#include "debug_print.h"
#include "scoped_spin_lock.h"
#include "scoped_wait_lock.h"

#include <cstring>

namespace {

// Frames of a client's kernel ring: 4 ms plus `periods` periods, in 64 bits. False beyond 2^20
// frames, which no setting comes near: such a ring is refused rather than taken from the pool.
bool clientRingFrames(ULONG sampleRate, ULONG bufferSize, ULONG periods, ULONG* frames) {
    constexpr ULONG64 kMaxFrames = 1u << 20;
    const ULONG64 fourMs = (ULONG64(sampleRate) * 4 + 500) / 1000;
    const ULONG64 total = fourMs + ULONG64(periods) * bufferSize;
    if (total > kMaxFrames) return false;
    *frames = static_cast<ULONG>(total);
    return true;
}

struct RingShape {
    ULONG sampleRate;
    ULONG bufferSize;
    ULONG numInputs;
    ULONG numOutputs;
};

// Locks the client's ring, checks its header against the shape and sizes the client's kernel
// rings for it; all of it in the caller's parts, none yet in the client.
NTSTATUS prepareClientRing(const RingShape& shape, ULONG64 address, ULONG size, MappedUserBuffer& mapping,
                           SharedRingView& view, AudioBuffer& input, AudioBuffer& output) {
    view.detach();
    NTSTATUS status = mapping.map(reinterpret_cast<PVOID>(address), size, IoModifyAccess);
    if (!NT_SUCCESS(status)) {
        HV_DEBUG_PRINT(
            "USBAudioDevice::ioctlMapClientBuffer: MappedUserBuffer::map() failed with status %X!\n", status);
        return STATUS_INVALID_PARAMETER;
    }
    if (!view.attach(mapping.systemAddress(), mapping.length(), shape.bufferSize, shape.numInputs,
                     shape.numOutputs) ||
        !view.headerMatches()) {
        HV_DEBUG_PRINT(
            "USBAudioDevice::ioctlMapClientBuffer: the ring's header does not match the settings!\n");
        view.detach();
        return STATUS_INVALID_PARAMETER;
    }
    ULONG inputFrames, outputFrames;
    if (!clientRingFrames(shape.sampleRate, shape.bufferSize, 2, &inputFrames) ||
        !clientRingFrames(shape.sampleRate, shape.bufferSize, 4, &outputFrames) ||
        !input.init(shape.numInputs, inputFrames) || !output.init(shape.numOutputs, outputFrames)) {
        view.detach();
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    return STATUS_SUCCESS;
}

}  // namespace

void USBAudioDevice::resetClientStreamState(AudioClient* client) {
    client->resetStreamState(settings_.sampleRate());
}

void USBAudioDevice::ioctlRegisterClient(WDFREQUEST request) {
    const bool from32Bit = WdfRequestIsFrom32BitProcess(request);
    const size_t length = from32Bit ? sizeof(RegisterClientRequest32) : sizeof(RegisterClientRequest);
    PVOID input;
    NTSTATUS status = WdfRequestRetrieveInputBuffer(request, length, &input, nullptr);
    if (!NT_SUCCESS(status)) return WdfRequestComplete(request, status);
    RegisterClientRequest handles;
    if (from32Bit) {
        RegisterClientRequest32 narrow;
        std::memcpy(&narrow, input, sizeof narrow);
        handles = {widenFrom32(narrow.notificationEvent), widenFrom32(narrow.periodEvent)};
    } else {
        std::memcpy(&handles, input, sizeof handles);
    }
    WDFFILEOBJECT fileObject = WdfRequestGetFileObject(request);
    if (!fileObject) return WdfRequestComplete(request, STATUS_INVALID_PARAMETER);

    {
        ScopedSpinLock hold(clients_.lock());
        if (clients_.findUserClientLocked(fileObject))
            return WdfRequestComplete(request, STATUS_INVALID_DEVICE_STATE);
    }
    auto* client = new AudioClient(AudioClient::kUserMode, fileObject);
    if (!client) return WdfRequestComplete(request, STATUS_INSUFFICIENT_RESOURCES);
    const KPROCESSOR_MODE mode = WdfRequestGetRequestorMode(request);
    status = client->notificationEvent.reference(reinterpret_cast<HANDLE>(handles.notificationEvent), mode);
    if (NT_SUCCESS(status))
        status = client->periodEvent.reference(reinterpret_cast<HANDLE>(handles.periodEvent), mode);
    if (!NT_SUCCESS(status)) {
        AudioClient::release(client);
        return WdfRequestComplete(request, status);
    }

    bool inserted = false;
    {
        ScopedSpinLock hold(clients_.lock());
        // A second register on the handle may have won meanwhile; once the hardware is released
        // no client would ever be freed.
        if (!clients_.findUserClientLocked(fileObject)) inserted = clients_.appendLocked(client);
    }
    if (!inserted) {
        AudioClient::release(client);
        return WdfRequestComplete(request, STATUS_INVALID_DEVICE_STATE);
    }
    WdfRequestComplete(request, STATUS_SUCCESS);
}

void USBAudioDevice::ioctlUnregisterClient(WDFREQUEST request) {
    WDFFILEOBJECT fileObject = WdfRequestGetFileObject(request);
    if (!fileObject) return WdfRequestComplete(request, STATUS_INVALID_PARAMETER);
    removeUserClient(fileObject);
    WdfRequestComplete(request, STATUS_SUCCESS);
}

void USBAudioDevice::fileCleanup(WDFFILEOBJECT fileObject) {
    removeUserClient(fileObject);
    USBDFUDevice::fileCleanup(fileObject);
}

void USBAudioDevice::fileClose(WDFFILEOBJECT fileObject) {
    // A register still running at the clean-up inserts its client after it, and a map running
    // beside it starts the stream for a client the clean-up already removed; close comes once the
    // handle's last request ended, so nothing can follow this removal, nor start a stream after it.
    removeUserClient(fileObject);
    stopStreamingWithoutActiveClient();
    USBDFUDevice::fileClose(fileObject);
}

void USBAudioDevice::stopStreamingWithoutActiveClient() {
    // A stream starts only for an active client: one that is not streaming now needs no stop.
    if (!isStreamingOrStarting()) return;
    // The look and the stop under one engine lock: a map that activates its client meanwhile
    // decides on its start under the same lock, after the stop.
    ScopedWaitLock engine(engineLock_);
    if (!clients_.anyActive() && isStreamingOrStarting()) stopLocked(false);
}

void USBAudioDevice::removeUserClient(WDFFILEOBJECT fileObject) {
    AudioClient* client;
    bool wasActive = false;
    bool wasLast = false;
    {
        ScopedSpinLock hold(clients_.lock());
        client = clients_.findUserClientLocked(fileObject);
        if (client) {
            wasActive = client->active;
            wasLast = clients_.removeLocked(client);
        }
    }
    if (!client) return;
    if (wasLast && wasActive) stopStreamingWithoutActiveClient();
    // The list's reference: the ring, the events and the rings go with the last one.
    AudioClient::release(client);
}

void USBAudioDevice::ioctlMapClientBuffer(WDFREQUEST request) {
    WDFFILEOBJECT fileObject = WdfRequestGetFileObject(request);
    if (!fileObject) return WdfRequestComplete(request, STATUS_INVALID_PARAMETER);
    const bool from32Bit = WdfRequestIsFrom32BitProcess(request);
    const size_t length = from32Bit ? sizeof(MapClientBufferRequest32) : sizeof(MapClientBufferRequest);
    PVOID input;
    const NTSTATUS retrieved = WdfRequestRetrieveInputBuffer(request, length, &input, nullptr);
    if (!NT_SUCCESS(retrieved)) return WdfRequestComplete(request, retrieved);
    ULONG size;
    ULONG64 address;
    if (from32Bit) {
        MapClientBufferRequest32 narrow;
        std::memcpy(&narrow, input, sizeof narrow);
        size = narrow.size;
        address = widenFrom32(narrow.address);
    } else {
        MapClientBufferRequest wide;
        std::memcpy(&wide, input, sizeof wide);
        size = wide.size;
        address = wide.address;
    }

    // The shape of the ring is taken here, once: the client's header must state it, and from now
    // on the driver reads it only from its own copy, never from memory the client can rewrite.
    RingShape shape;
    {
        ScopedWaitLock settings(settings_.lock());
        const StreamFormat& format = settings_.format();
        shape = {format.sampleRate, settings_.bufferConfig().bufferSize, format.numInputs, format.numOutputs};
    }
    if (ULONG64(size) != sharedBufferSize(shape.bufferSize, shape.numInputs, shape.numOutputs))
        return WdfRequestComplete(request, STATUS_INVALID_PARAMETER);

    NTSTATUS status = STATUS_SUCCESS;
    bool activated = false;
    {
        // The client stops taking part and hands over what it had; the new ring is prepared in
        // these, and what they hold at the end goes before the request completes.
        MappedUserBuffer mapping;
        SharedRingView view;
        AudioBuffer inputRing, outputRing;
        AudioClient* client;
        {
            ScopedSpinLock hold(clients_.lock());
            client = clients_.findUserClientLocked(fileObject);
            if (client) {
                clients_.deactivateLocked(client);
                client->exchangeRing(mapping, view, inputRing, outputRing);
                client->retain();
            }
        }
        if (!client) return WdfRequestComplete(request, STATUS_INVALID_DEVICE_STATE);

        status = prepareClientRing(shape, address, size, mapping, view, inputRing, outputRing);
        if (NT_SUCCESS(status)) {
            ScopedSpinLock hold(clients_.lock());
            if (client->removed) {
                status = STATUS_INVALID_DEVICE_STATE;
            } else {
                // A map that raced with this one on the handle may have activated it meanwhile:
                // the later one's ring is the one that stays.
                clients_.deactivateLocked(client);
                client->exchangeRing(mapping, view, inputRing, outputRing);
                resetClientStreamState(client);
                clients_.activateLocked(client);
                activated = true;
            }
        }
        AudioClient::release(client);
    }
    if (activated) {
        // Whether the stream must start is decided under the engine lock: a stop that did not see
        // this client active may be under way.
        const NTSTATUS started = startAudioStreamingIfStopped();
        // A client whose stream did not start would wait for periods that never come: the map
        // fails and takes back what it set up, as an unmap does.
        if (!NT_SUCCESS(started)) {
            withdrawClientRing(fileObject);
            status = started;
        }
    }
    WdfRequestComplete(request, status);
}

void USBAudioDevice::withdrawClientRing(WDFFILEOBJECT fileObject) {
    MappedUserBuffer mapping;
    {
        ScopedSpinLock hold(clients_.lock());
        if (AudioClient* client = clients_.findUserClientLocked(fileObject)) {
            clients_.deactivateLocked(client);
            // Its kernel rings stay for the next map; only the ring of the process goes.
            client->mappedRing.swap(mapping);
            client->ring.detach();
        }
    }
    mapping.unmap();
    stopStreamingWithoutActiveClient();
}

void USBAudioDevice::ioctlUnmapClientBuffer(WDFREQUEST request) {
    WDFFILEOBJECT fileObject = WdfRequestGetFileObject(request);
    if (!fileObject) return WdfRequestComplete(request, STATUS_INVALID_PARAMETER);
    withdrawClientRing(fileObject);
    WdfRequestComplete(request, STATUS_SUCCESS);
}

void USBAudioDevice::ioctlGetNotification(WDFREQUEST request) {
    WDFFILEOBJECT fileObject = WdfRequestGetFileObject(request);
    if (!fileObject) return WdfRequestComplete(request, STATUS_INVALID_PARAMETER);
    PVOID output;
    const NTSTATUS status = WdfRequestRetrieveOutputBuffer(request, sizeof(ULONG), &output, nullptr);
    if (!NT_SUCCESS(status)) return WdfRequestComplete(request, status);
    const ULONG code = clients_.takeNotification(fileObject);
    std::memcpy(output, &code, sizeof code);
    WdfRequestCompleteWithInformation(request, STATUS_SUCCESS, sizeof code);
}

void USBAudioDevice::notifyClients(ULONG code) {
    ClientRegistry::PendingEvents events;
    bool kernelStreamingActive;
    {
        ScopedSpinLock hold(clients_.lock());
        kernelStreamingActive = clients_.addNotificationLocked(code, events);
    }
    if (kernelStreamingActive && ReadAcquire(&streamingState_) == kStreamingStopped) startAudioStreaming(0);
    events.setAll();
}
