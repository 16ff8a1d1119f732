// Several threads sending a mix of requests through one AudioInterfaceDevice, as the ASIO driver's
// host threads and streaming thread do, counting failed requests and cached latency records that
// were caught half-written.
#pragma once

#include <hwa/audio_interface_device.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

namespace HV::HWA2::test {

struct RequestMixResult {
    int failures = 0;
    int torn = 0;
};

// Thread 0 switches the rate between the two given ones (and with it the buffer size the
// latencies follow); whole() tells a latency record of one refresh from a torn one. Two of the
// five kinds of request are vendor requests.
inline RequestMixResult runRequestMix(AudioInterfaceDevice& device, int threadCount, int rounds,
                                      std::uint32_t rate, std::uint32_t otherRate,
                                      const std::function<bool(const LatencyInfo&)>& whole) {
    using Device = AudioInterfaceDevice;
    std::atomic<int> failures{0};
    std::atomic<int> torn{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t) {
        threads.emplace_back([&, t] {
            const std::uint8_t selector = Device::inputPairSelector(t % 4);
            for (int i = 0; i < rounds; ++i) {
                bool ok = true;
                switch ((i + t) % 5) {
                    case 0:
                        ok = device.refreshLatencyInfo();
                        break;
                    case 1: {
                        DeviceStatus status{};
                        ok = device.readStatus(status);
                        break;
                    }
                    case 2:
                        ok = device.setDirectThru(Device::kCurrentSettings, selector, (i & 1) != 0);
                        break;
                    case 3: {
                        bool on = false;
                        ok = device.getDirectThru(Device::kCurrentSettings, selector, on);
                        break;
                    }
                    case 4:
                        ok = t == 0 ? device.setSampleRate(i & 2 ? otherRate : rate)
                                    : device.refreshBufferConfig();
                        break;
                }
                if (!ok) ++failures;
                if (!whole(device.latencyInfo())) ++torn;
                (void)device.bufferConfig();
            }
        });
    }
    for (auto& thread : threads) thread.join();
    return {failures.load(), torn.load()};
}

}  // namespace HV::HWA2::test
