// hvvelmoset: changes the device's settings through the device access layer, as the control panel
// does, while other programs stream; for the soak.
//
//   hvvelmoset rate <Hz>
//   hvvelmoset buffer <preset -1..10> <frames> <usb ms 1..4>
//   hvvelmoset reset-counters      (all four error counters, as the panel clears them)
//
// Exit status: 0 done, 1 bad arguments, 2 no device, 3 the driver refused the change.
#include <hwa/audio_interface_device.h>

#include <gp/init.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

int usage() {
    std::fprintf(stderr,
                 "usage: hvvelmoset rate <Hz> | buffer <preset> <frames> <usb ms> | reset-counters\n");
    return 1;
}

bool number(const char* text, long* value) {
    char* end = nullptr;
    *value = std::strtol(text, &end, 10);
    return *text && !*end;
}

}  // namespace

int main(int argc, char** argv) {
    long a = 0, b = 0, c = 0;
    const bool rate = argc == 3 && !std::strcmp(argv[1], "rate") && number(argv[2], &a) && a > 0;
    const bool buffer = argc == 5 && !std::strcmp(argv[1], "buffer") && number(argv[2], &a) &&
                        number(argv[3], &b) && number(argv[4], &c) && b > 0 && c > 0;
    const bool resetCounters = argc == 2 && !std::strcmp(argv[1], "reset-counters");
    if (!rate && !buffer && !resetCounters) return usage();
    if (!HV::GP::init(HV::GP::makeApplicationCode('H', 'v', 'S', 'T'), u"Settings", HV::GP::kLibraryVersion,
                      HV::GP::kBuildWord)) {
        std::fprintf(stderr, "hvvelmoset: the foundation library did not start\n");
        return 2;
    }
    int status = 0;
    {
        AudioInterfaceDevice device;
        if (!device.start([] {})) {
            std::fprintf(stderr, "hvvelmoset: no device\n");
            status = 2;
        } else if (rate) {
            status = device.setSampleRate(static_cast<std::uint32_t>(a)) ? 0 : 3;
        } else if (resetCounters) {
            status = device.resetCounters(kResetAllCounters) == 0 ? 0 : 3;
        } else {
            const BufferConfig config{static_cast<std::int32_t>(a), static_cast<std::uint32_t>(b),
                                      static_cast<std::uint32_t>(c)};
            status = device.setBufferConfig(config) ? 0 : 3;
        }
        if (status == 3) std::fprintf(stderr, "hvvelmoset: the driver refused the change\n");
        device.stop();
    }
    HV::GP::shutdown();
    return status;
}
