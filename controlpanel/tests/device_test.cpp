// The control panel with an interface plugged in before it starts, on the driver host with the
// device access layer's test driver: the device object's change callback runs during start-up,
// before the window exists, and reads the device's settings into the object's caches.
#include "running_panel.h"

#include "support/host_machine.h"

#include <hwa/audio_interface_device.h>

namespace {

class PluggedIn : public cpltest::RunningPanel {};

TEST_F(PluggedIn, AnInterfacePresentAtStartIsReadBeforeTheWindowExists) {
    HV::HWA2::test::HostMachine machine;
    ASSERT_TRUE(machine.started());
    ASSERT_NE(machine.plug(HV::HWA2::test::FakeDevice{}), 0);
    // The program starts the foundation library itself.
    HV::GP::shutdown();

    ASSERT_TRUE(start());
    ASSERT_NE(applicationDevice, nullptr);
    EXPECT_TRUE(applicationDevice->isConnected());
    EXPECT_TRUE(window()->panel()->isDeviceConnected());
    // The object's own defaults have no latencies; the device's answer has.
    const LatencyInfo latency = applicationDevice->latencyInfo();
    const BufferConfig buffers = applicationDevice->bufferConfig();
    EXPECT_EQ(latency.sampleRate, 48000u);
    EXPECT_EQ(latency.bufferSize, buffers.bufferSize);
    EXPECT_EQ(latency.inputLatency, latency.bufferSize + 40);
    EXPECT_EQ(latency.outputLatency, latency.bufferSize + 20);

    stop();
    ASSERT_EQ(module.exits.size(), 1u);
    EXPECT_TRUE(module.exits[0].librariesUp) << "the device is closed while the libraries still run";
}

}  // namespace
