// A test with the audio interface plugged into the driver host and an AudioInterfaceDevice that
// has opened it, beside a control handle on the test driver.
#pragma once

#include <hwa/audio_interface_device.h>

#include "fake_driver_control.h"
#include "host_machine.h"
#include "machine_test.h"

#include <gtest/gtest.h>

#include <memory>

namespace HV::HWA2::test {

class ConnectedDeviceTest : public MachineTest<HostMachine> {
protected:
    void SetUp() override { connect(FakeDevice{}); }

    void connect(const FakeDevice& fake) {
        ASSERT_TRUE(machine_.started());
        fake_ = fake;
        number_ = machine_.plug(fake);
        ASSERT_NE(number_, 0);
        ASSERT_TRUE(start());
        driver_ = std::make_unique<FakeDriverControl>(HostMachine::audioPath(fake));
    }

    std::u16string path() const { return HostMachine::audioPath(fake_); }
    fakevelmo::Log log() { return driver_->log(); }

    std::unique_ptr<FakeDriverControl> driver_;
    FakeDevice fake_;
    int number_ = 0;
};

}  // namespace HV::HWA2::test
