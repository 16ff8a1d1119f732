// The audio of every isochronous transfer: the input transfer decoded into each client's input
// ring, each client's output collected (a user-mode client through its shared ring, the
// kernel-streaming client through its callback), mixed when there are several, encoded into the
// output transfer; input periods delivered to user-mode clients. Also the registration of the
// kernel-streaming client.
//
// Everything here runs under the client lock at dispatch level and allocates nothing.
#include "usb_audio_device.h"

#include "buffer_config.h"
#include "debug_print.h"
#include "scoped_spin_lock.h"
#include "scoped_wait_lock.h"
#include "usb_audio_format.h"

namespace {

// Rings of the kernel-streaming client, in frames.
constexpr ULONG kKSInputFrames = 1920;
constexpr ULONG kKSOutputFrames = 5632;

}  // namespace

bool USBAudioDevice::processAudio(IsocUSBRequestQueue::Entry& output, ULONG frames,
                                  IsocUSBRequestQueue::Entry* input) {
    IsocTransfer outTransfer = audioOut_.queue.transferOf(output);
    if (!input) return processTransfers(outTransfer, frames, nullptr);
    IsocTransfer inTransfer = audioIn_.queue.transferOf(*input);
    return processTransfers(outTransfer, frames, &inTransfer);
}

bool USBAudioDevice::processTransfers(IsocTransfer& outTransfer, ULONG frames, IsocTransfer* input) {
    // Codes beyond a byte have no codec; 0xFF is none.
    const StreamFormat& stream = settings_.format();
    const UCHAR format = stream.deviceFormat > 0xFF ? USBAudioFormat::kNoFormat : UCHAR(stream.deviceFormat);
    const ULONG numInputs = stream.numInputs;
    const ULONG numOutputs = stream.numOutputs;

    ULONG counted = 0;
    ULONG underruns = 0;
    bool encodeFailed = false;
    // The single client's output fell short of the transfer at its start or as its underrun:
    // the silence that follows is no fault of the bus.
    bool shortForClient = false;
    {
        ScopedSpinLock hold(clients_.lock());
        if (streamingBitsSet() && clients_.activeCountLocked() != 0 && frames != 0) {
            // The clients that take part now, rather than the active count: an active client
            // without a ring would otherwise keep the mix from ever being encoded.
            ULONG takingPart = 0;
            for (AudioClient* client = clients_.firstLocked(); client; client = client->next)
                if (client->takesPart()) ++takingPart;
            for (AudioClient* client = clients_.firstLocked(); client; client = client->next) {
                if (!client->takesPart()) continue;
                if (input) {
                    if (!USBAudioFormat::decodeAcrossMissedPackets(
                            format, numInputs, numInputs * bytesPerSample(), *input, client->inputRing))
                        return false;
                } else if (noInputsFlag_) {
                    client->inputRing.silenceNumWriteSamples(frames);
                }

                if (client->kind == AudioClient::kUserMode)
                    underruns += client->takeOutputPeriods(frames);
                else
                    exchangeKSClientAudio(client->inputRing, client->outputRing, settings_.sampleRate(),
                                          frames);

                const bool atStart = client->takeFirstTransfer();
                const bool outputShort = client->outputRing.fill() < frames;
                // The kernel-streaming client was handed this transfer's input before its output
                // was asked for: short after its start, it did not answer. A user-mode client's
                // late periods were counted as they were taken in its place.
                const bool underrun =
                    outputShort && !atStart && client->kind == AudioClient::kKernelStreaming;
                if (underrun) ++underruns;

                ++counted;
                if (takingPart == 1) {
                    shortForClient = outputShort && (atStart || underrun);
                    if (!USBAudioFormat::encode(format, numOutputs, outTransfer, client->outputRing))
                        encodeFailed = true;
                } else {
                    mixBuffer_.mix(client->outputRing, frames, counted - 1, takingPart);
                    if (counted == takingPart &&
                        !USBAudioFormat::encode(format, numOutputs, outTransfer, mixBuffer_))
                        encodeFailed = true;
                }
                client->deliverInputPeriods();
            }
        }
    }
    if (underruns) InterlockedExchangeAdd(reinterpret_cast<LONG*>(&outputUnderruns_), LONG(underruns));
    if (encodeFailed) {
        silenceTransfer(outTransfer);
        if (!shortForClient) countError(outputUsbErrors_);
    } else if (counted == 0) {
        silenceTransfer(outTransfer);
    }
    return true;
}

void USBAudioDevice::registerKSClient(ULONG sampleRate) {
    AudioClient* removed = nullptr;
    {
        // The rate changes here: settings first, as always, then the clients.
        ScopedWaitLock settings(settings_.lock());
        ScopedSpinLock hold(clients_.lock());
        AudioClient* client = clients_.findKernelStreamingLocked();
        if (client && sampleRate != 0) {
            if (!client->active) {
                clients_.activateLocked(client);
                if (ReadAcquire(&streamingState_) == kStreamingStopped)
                    settings_.changeSampleRateLocked(sampleRate);
            }
            return;
        }
        if (client) {
            clients_.removeLocked(client);
            removed = client;
        } else if (sampleRate == 0) {
            return;
        }
    }
    if (removed) {
        AudioClient::release(removed);
        return;
    }

    auto* client = new AudioClient(AudioClient::kKernelStreaming, nullptr);
    if (!client) return;
    if (!client->inputRing.init(settings_.format().numInputs, kKSInputFrames)) {
        HV_DEBUG_PRINT("USBAudioDevice::registerKSClient: KSClient::inBuffer.init() failed!\n");
        AudioClient::release(client);
        return;
    }
    if (!client->outputRing.init(settings_.format().numOutputs, kKSOutputFrames)) {
        HV_DEBUG_PRINT("USBAudioDevice::registerKSClient: KSClient::outBuffer.init() failed!\n");
        AudioClient::release(client);
        return;
    }
    client->active = true;
    resetClientStreamState(client);
    bool start = false;
    {
        ScopedWaitLock settings(settings_.lock());
        ScopedSpinLock hold(clients_.lock());
        // Registered meanwhile by another caller, or the hardware is gone: this one is not needed.
        if (!clients_.findKernelStreamingLocked() && clients_.appendLocked(client)) {
            client = nullptr;
            if (ReadAcquire(&streamingState_) == kStreamingStopped) {
                settings_.changeSampleRateLocked(sampleRate);
                start = true;
            }
        }
    }
    if (client) {
        AudioClient::release(client);
        return;
    }
    if (start && ReadAcquire(&streamingState_) == kStreamingStopped) startAudioStreaming(0);
}
