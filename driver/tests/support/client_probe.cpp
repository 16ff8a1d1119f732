/*
 * A test-only VelmoDevice that reports its streaming clients and drives one round of client audio
 * exchange on request. Its free functions find the probe device behind a framework device. When
 * there is none, they return zeroed results or do nothing. Counting and exchange both walk the
 * client list under its spin lock.
 */
#include "client_probe.h"

#include "probe_driver.h"
#include "scoped_spin_lock.h"

#include <algorithm>

namespace drvtest {
namespace {

class ClientProbeDevice : public VelmoDevice {
public:
    ClientCounts counts() {
        ScopedSpinLock hold(clients_.lock());
        // withRing starts at 0 and is counted in the loop below.
        ClientCounts counts{clients_.registeredCount(), ULONG(clients_.activeCountLocked()), 0};
        for (AudioClient* client = clients_.firstLocked(); client; client = client->next)
            if (client->ring.isAttached()) ++counts.withRing;
        return counts;
    }

    // Copies the current buffer config and format and changes only these fields. It writes them
    // back through the setters directly, so no request-level bounds apply.
    void setRingSettings(ULONG bufferSize, ULONG numInputs, ULONG numOutputs) {
        BufferConfig config = settings_.bufferConfig();
        config.bufferSize = bufferSize;
        settings_.setBufferConfigLocked(config);
        StreamFormat format = settings_.format();
        format.numInputs = numInputs;
        format.numOutputs = numOutputs;
        settings_.setFormatLocked(format);
    }

    // Works on each client that takes part, in this order: write input frames, take output
    // periods, advance the output read position, deliver input periods. With firstSample 0, frame
    // 2 of channel 1 is 1002. Input stops early when the ring is full.
    ExchangeResult exchange(ULONG frames, LONG firstSample) {
        ExchangeResult result;
        ScopedSpinLock hold(clients_.lock());
        for (AudioClient* client = clients_.firstLocked(); client; client = client->next) {
            if (!client->takesPart()) continue;
            ++result.clients;
            AudioBuffer& in = client->inputRing;
            for (ULONG f = 0; f < frames && in.room() > 0; ++f) {
                for (ULONG c = 0; c < in.channels; ++c)
                    in.channelData[c][in.writePos] = firstSample + LONG(f + 1000 * c);
                // The write position wraps modulo the ring capacity.
                in.writePos = (in.writePos + 1) % in.capacity;
            }
            result.underruns += client->takeOutputPeriods(frames);
            AudioBuffer& out = client->outputRing;
            // The read position advances by at most the filled amount. For example, frames 64 with
            // a fill of 40 advances it by 40.
            out.readPos = (out.readPos + std::min(frames, out.fill())) % out.capacity;
            client->deliverInputPeriods();
        }
        return result;
    }
};

ClientProbeDevice* probeOf(void* frameworkDevice) {
    return probeDeviceOf<ClientProbeDevice>(frameworkDevice);
}

}  // namespace

// Hands over the template instance for ClientProbeDevice as an untyped pointer, the form
// HostOptions::driverEntry takes.
void* clientProbeDriverEntry() {
    return reinterpret_cast<void*>(&probeDriverEntry<ClientProbeDevice>);
}

ClientCounts clientCounts(void* frameworkDevice) {
    ClientProbeDevice* device = probeOf(frameworkDevice);
    return device ? device->counts() : ClientCounts{};
}

void setRingSettings(void* frameworkDevice, std::uint32_t bufferSize, std::uint32_t numInputs,
                     std::uint32_t numOutputs) {
    if (ClientProbeDevice* device = probeOf(frameworkDevice))
        device->setRingSettings(bufferSize, numInputs, numOutputs);
}

ExchangeResult exchangeClientPeriods(void* frameworkDevice, std::uint32_t frames, std::int32_t firstSample) {
    ClientProbeDevice* device = probeOf(frameworkDevice);
    return device ? device->exchange(frames, firstSample) : ExchangeResult{};
}

}  // namespace drvtest
