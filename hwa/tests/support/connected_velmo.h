// A test with a Korvane Velmo model plugged into the kernel driver's host and an
// AudioInterfaceDevice that has opened it.
#pragma once

#include <hwa/audio_interface_device.h>

#include "machine_test.h"
#include "velmo_machine.h"

#include <gtest/gtest.h>

namespace HV::HWA2::test {

class ConnectedVelmoTest : public MachineTest<VelmoMachine> {
protected:
    void SetUp() override {
        ASSERT_TRUE(machine_.started());
        ASSERT_NE(machine_.plug(), 0);
        ASSERT_TRUE(start());
    }

    std::shared_ptr<hv::device::VelmoDevice> model() { return machine_.velmo(0); }
};

}  // namespace HV::HWA2::test
