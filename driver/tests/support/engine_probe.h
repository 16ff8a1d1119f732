// The streaming engine inside the linked driver, for tests that drive it through the host: driver
// variants (inputs and outputs, or outputs alone paced by the feedback endpoint), a view of the
// engine's state, its entry points called directly, and the kernel-streaming client, whose outside
// driver is played by the probe: it consumes its inputs and answers every period with constant
// samples per channel.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace drvtest {

// Entry points for HostSetup::entry.
void* engineProbeDriverEntry();         // ten inputs, ten outputs: paced by the input stream
void* feedbackPacedProbeDriverEntry();  // no inputs, ten outputs: paced by the feedback endpoint

struct QueueView {
    std::int32_t sent = 0;
    std::int32_t completed = 0;
    std::int32_t completions = 0;  // successful ones since the last start
    bool idle() const { return sent == completed; }
};

struct EngineView {
    std::int32_t state = 0;  // 0 stopped, 1 starting, 2 running, 4 halted or panic
    bool panic = false;
    std::uint32_t inputUsbErrors = 0;
    std::uint32_t outputUsbErrors = 0;
    std::uint32_t inputDataErrors = 0;
    std::uint32_t outputUnderruns = 0;
    std::uint32_t feedbackValue = 0;
    std::uint32_t sampleRate = 0;
    QueueView input;
    QueueView output;
    QueueView feedback;
    std::uint32_t registeredClients = 0;
    std::uint32_t activeClients = 0;
};
EngineView engineView(void* frameworkDevice);

// The engine's entry points, on the calling thread (they wait on the kernel clock). NTSTATUS.
std::uint32_t startStreaming(void* frameworkDevice, std::uint32_t sampleRate);
std::uint32_t stopStreaming(void* frameworkDevice, bool deactivateUserClients);
void registerKSClient(void* frameworkDevice, std::uint32_t sampleRate);

// What the probe's outside driver answers each period with (sample of channel c: values[c]), and
// the input frames it has consumed so far.
void setKSClientOutput(void* frameworkDevice, const std::vector<std::int32_t>& values);
std::uint64_t ksClientInputFrames(void* frameworkDevice);
// Whether the outside driver leaves its output in the ring (it goes on consuming its inputs).
void setKSClientAnswering(void* frameworkDevice, bool answers);

// The mix ring, `frames` frames long, while no stream runs (a mix too small for a transfer).
bool resizeMixBuffer(void* frameworkDevice, std::uint32_t frames);

// The period counters of the first user-mode client's ring with a mapping, as the driver reads
// them; nullopt when there is none.
struct RingCounters {
    std::uint32_t inputPeriods = 0;
    std::uint32_t outputPeriods = 0;
};
std::optional<RingCounters> firstClientRing(void* frameworkDevice);

// A feedback value as if the device had reported it, and the output packets the request queue had
// to cut back to the packet size so far.
void setFeedbackValue(void* frameworkDevice, std::uint32_t value);
std::int32_t clampedOutputPackets(void* frameworkDevice);

// The device format the engine streams in (tests of a format without a codec).
void setDeviceFormat(void* frameworkDevice, std::uint32_t format);

}  // namespace drvtest
