#include "client_probe.h"

#include "scoped_spin_lock.h"
#include "velmo_device.h"
#include "velmo_driver.h"

#include <algorithm>

namespace drvtest {
namespace {

class ClientProbeDevice : public VelmoDevice {
public:
    ClientCounts counts() {
        ScopedSpinLock hold(clientLock_);
        ClientCounts counts{ULONG(registeredClients_), ULONG(activeClients_), 0};
        for (AudioClient* client = clients_.first(); client; client = client->next)
            if (client->ring.isAttached()) ++counts.withRing;
        return counts;
    }

    void setRingSettings(ULONG bufferSize, ULONG numInputs, ULONG numOutputs) {
        bufferConfig_.bufferSize = bufferSize;
        streamFormat_.numInputs = numInputs;
        streamFormat_.numOutputs = numOutputs;
    }

    ExchangeResult exchange(ULONG frames, LONG firstSample) {
        ExchangeResult result;
        ScopedSpinLock hold(clientLock_);
        for (AudioClient* client = clients_.first(); client; client = client->next) {
            if (!client->takesPart()) continue;
            ++result.clients;
            AudioBuffer& in = client->inputRing;
            for (ULONG f = 0; f < frames && in.room() > 0; ++f) {
                for (ULONG c = 0; c < in.channels; ++c) in.channelData[c][in.writePos] = firstSample + LONG(f + 1000 * c);
                in.writePos = (in.writePos + 1) % in.capacity;
            }
            result.underruns += client->takeOutputPeriods(frames);
            AudioBuffer& out = client->outputRing;
            out.readPos = (out.readPos + std::min(frames, out.fill())) % out.capacity;
            client->deliverInputPeriods();
        }
        return result;
    }
};

class ClientProbeDriver : public VelmoDriver {
public:
    Device* createDevice() override {
        auto* device = new ClientProbeDevice();
        if (device) device->setStreamFormat(VelmoDevice::kClockEntity, VelmoDevice::kChannels, VelmoDevice::kChannels);
        return device;
    }
};

NTSTATUS probeEntry(PDRIVER_OBJECT driverObject, PUNICODE_STRING registryPath) {
    Driver* driver = new ClientProbeDriver();
    if (!driver) return STATUS_INSUFFICIENT_RESOURCES;
    NTSTATUS status = driver->entry(driverObject, registryPath);
    if (!NT_SUCCESS(status)) delete driver;
    return status;
}

ClientProbeDevice* probeOf(void* frameworkDevice) {
    return static_cast<ClientProbeDevice*>(Device::fromHandle(static_cast<WDFDEVICE>(frameworkDevice)));
}

}  // namespace

void* clientProbeDriverEntry() { return reinterpret_cast<void*>(&probeEntry); }

ClientCounts clientCounts(void* frameworkDevice) {
    ClientProbeDevice* device = probeOf(frameworkDevice);
    return device ? device->counts() : ClientCounts{};
}

void setRingSettings(void* frameworkDevice, std::uint32_t bufferSize, std::uint32_t numInputs, std::uint32_t numOutputs) {
    if (ClientProbeDevice* device = probeOf(frameworkDevice)) device->setRingSettings(bufferSize, numInputs, numOutputs);
}

ExchangeResult exchangeClientPeriods(void* frameworkDevice, std::uint32_t frames, std::int32_t firstSample) {
    ClientProbeDevice* device = probeOf(frameworkDevice);
    return device ? device->exchange(frames, firstSample) : ExchangeResult{};
}

}  // namespace drvtest
