// What one poll of the root panel costs the UI thread with a healthy interface: the latency
// information, buffer configuration and status read from the kernel driver's state (three
// requests through the device access layer and the driver host), with nothing changed, so no
// tab refreshes. Compare with a repaint tick of a panel-sized tree in bench_gwd_tick.
#include "control_panel.h"

#include <gwd/init.h>

#include <gp/init.h>

#include <wdfhost/host.h>
#include <wdfhost/usb_bus.h>

#include <hvtest/built_files.h>
#include <hvtest/temp_root.h>

#include <benchmark/benchmark.h>
#include <boost/make_shared.hpp>

#include <memory>
#include <string>

namespace {

// The kernel driver in this process over the simulated bus with one Velmo, the libraries, the
// opened device object and the panel.
struct Machine {
    Machine() {
        HV::GP::init(HV::GP::makeApplicationCode('B', 'E', 'N', 'C'), u"Bench", HV::GP::kLibraryVersion,
                     HV::GP::kBuildWord);
        HV::GWD::initialize(HV::GWD::kLibraryVersion, HV::GWD::kBuildWord);
        hv::wdfhost::HostOptions options;
        options.driverPath = hv::test::builtFile("hvvelmousb.so");
        options.controlSocket = false;
        host = std::make_unique<hv::wdfhost::Host>(options);
        auto bus = std::make_unique<hv::wdfhost::UsbHostBus>(hv::wdfhost::UsbBusOptions{1, false});
        hv::wdfhost::UsbHostBus* usb = bus.get();
        host->setBus(std::move(bus));
        ok = host->start(&error);
        if (ok) {
            for (auto& velmo : usb->initialDevices()) ok = ok && host->plug(velmo, &error) != 0;
        }
        device = std::make_unique<AudioInterfaceDevice>();
        ok = ok && device->start([] {});
        if (!ok && error.empty()) error = "the interface did not open";
        panel = boost::make_shared<ControlPanel>(nullptr, device.get());
        panel->initialize();
    }
    ~Machine() {
        panel.reset();
        device->stop();
        device.reset();
        host->stop();
        host.reset();
        HV::GWD::terminate();
        HV::GP::shutdown();
    }

    hv::test::TempRoot root{"hvcpl-bench"};
    std::string error;
    std::unique_ptr<hv::wdfhost::Host> host;
    std::unique_ptr<AudioInterfaceDevice> device;
    boost::shared_ptr<ControlPanel> panel;
    bool ok = false;
};

Machine& machine() {
    static Machine instance;
    return instance;
}

void BM_PanelPoll(benchmark::State& state) {
    Machine& m = machine();
    if (!m.ok) {
        state.SkipWithError(m.error.c_str());
        return;
    }
    for (auto _ : state) m.panel->pollConfig();
    if (!m.panel->isConnected()) state.SkipWithError("the panel did not see the interface");
}
BENCHMARK(BM_PanelPoll)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
