// A second program changing the audio interface's settings while an ASIO host streams, the way
// the control panel does it: the foundation library started, an AudioInterfaceDevice on the first
// interface, one settings request.
//
//   asio_e2e_settings rate HZ
//   asio_e2e_settings buffer SAMPLES     (a custom process buffer, the USB buffer kept)
//   asio_e2e_settings usb MS             (the USB buffer, the process buffer kept)
//   asio_e2e_settings status             (the driver's state and error counters, nothing changed)
//
// Prints the latency information the driver answered with, after "unchanged" when the buffer
// setting asked for was in place already (the driver then restarts nothing); exit status 0 done,
// 1 bad arguments, 2 no device, 3 the request failed.
#include <gp/init.h>
#include <hwa/audio_interface_device.h>

#include <hvtest/help_option.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

int change(int argc, char** argv) {
    AudioInterfaceDevice device;
    if (!device.start([] {}) || !device.isConnected()) return 2;
    bool ok = false;
    if (std::strcmp(argv[1], "status") == 0) {
        DeviceStatus status{};
        ok = device.readStatus(status);
        std::printf(
            "state %u, clients %u, input USB errors %u, output USB errors %u, input data errors %u, "
            "underruns %u\n",
            status.processingState, status.clientCount, status.inputUsbErrors, status.outputUsbErrors,
            status.inputDataErrors, status.outputUnderruns);
    } else if (std::strcmp(argv[1], "rate") == 0 && argc == 3) {
        ok = device.setSampleRate(static_cast<std::uint32_t>(std::strtoul(argv[2], nullptr, 10)));
    } else if ((std::strcmp(argv[1], "buffer") == 0 || std::strcmp(argv[1], "usb") == 0) && argc == 3) {
        BufferConfig config{};
        const auto value = static_cast<std::uint32_t>(std::strtoul(argv[2], nullptr, 10));
        if (device.readBufferConfig(config)) {
            const bool unchanged =
                argv[1][0] == 'b' ? config.presetIndex == kCustomBufferPreset && config.bufferSize == value
                                  : config.usbBufferMs == value;
            if (unchanged) std::printf("unchanged\n");
            if (argv[1][0] == 'b') {
                config.presetIndex = kCustomBufferPreset;
                config.bufferSize = value;
            } else {
                config.usbBufferMs = value;
            }
            ok = device.setBufferConfig(config) && device.refreshLatencyInfo();
        }
    } else {
        device.stop();
        return 1;
    }
    const LatencyInfo latency = device.latencyInfo();
    std::printf("rate %u, buffer %u\n", latency.sampleRate, latency.bufferSize);
    device.stop();
    return ok ? 0 : 3;
}

}  // namespace

int main(int argc, char** argv) {
    constexpr char kUsage[] = "usage: asio_e2e_settings rate HZ | buffer SAMPLES | usb MS | status\n";
    if (hv::test::answeredHelp(argc, argv, kUsage)) return 0;
    if (argc < 2) {
        std::fputs(kUsage, stderr);
        return 1;
    }
    using namespace HV;
    if (!GP::init(GP::makeApplicationCode('H', 'V', 'C', 'P'), u"Settings", GP::kLibraryVersion,
                  GP::kBuildWord))
        return 2;
    const int result = change(argc, argv);
    GP::shutdown();
    return result;
}
