// A test with a machine of driver host and devices (HostMachine or VelmoMachine) and an
// AudioInterfaceDevice not yet started on it. The device is declared after the machine so it
// closes its handles before the host goes away.
#pragma once

#include <hwa/audio_interface_device.h>

#include <gtest/gtest.h>

namespace HV::HWA2::test {

template <class Machine>
class MachineTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(machine_.started()); }

    // Starts the device, counting the change callbacks.
    bool start() {
        return device_.start([this] { ++changes_; });
    }

    Machine machine_;
    AudioInterfaceDevice device_;
    int changes_ = 0;
};

}  // namespace HV::HWA2::test
