// A framework with a driver and one started device on a virtual clock, for tests that call the
// framework the way a driver does. Teardown removes everything and checks nothing is left.
#pragma once

#include <wdf/internal/fx_device.h>
#include <wdf/wdf.h>

#include <kclock/virtual_clock.h>

#include <gtest/gtest.h>

namespace hv::wdf::test {

class FrameworkFixture : public testing::Test {
protected:
    void SetUp() override {
        hv::wdf::setKernelClock(&clock_);
        objectsBefore_ = hv::wdf::liveObjectCount();
        WDF_DRIVER_CONFIG config;
        WDF_DRIVER_CONFIG_INIT(&config, nullptr);
        ASSERT_EQ(WdfDriverCreate(&driverObject_, nullptr, WDF_NO_OBJECT_ATTRIBUTES, &config, &driver_),
                  STATUS_SUCCESS);
        init_.instanceId = u"USB\\VID_1209&PID_0002\\FX1";
        PWDFDEVICE_INIT init = &init_;
        WDF_OBJECT_ATTRIBUTES attributes;
        WDF_OBJECT_ATTRIBUTES_INIT(&attributes);
        ASSERT_EQ(WdfDeviceCreate(&init, &attributes, &device_), STATUS_SUCCESS);
        fxDevice_ = hv::wdf::fromHandle<hv::wdf::FxDevice>(device_, hv::wdf::ObjectType::Device, "test");
        fxDevice_->reference();
        ASSERT_EQ(fxDevice_->start(), STATUS_SUCCESS);
    }

    void TearDown() override {
        if (fxDevice_) {
            fxDevice_->finishRemoval();
            fxDevice_->dereference();
        }
        if (auto* driver = hv::wdf::FxDriver::current()) {
            driver->deleteObject();
            hv::wdf::FxDriver::setCurrent(nullptr);
        }
        clock_.runUntilIdle(clock_.now() + 60 * hv::kclock::kSecond);
        hv::wdf::setKernelClock(nullptr);
        hv::wdf::resetTimerResolution();
        EXPECT_EQ(hv::wdf::liveObjectCount(), objectsBefore_) << "framework objects outlived their driver";
    }

    hv::kclock::VirtualClock clock_;
    DRIVER_OBJECT driverObject_{};
    WDFDRIVER driver_ = nullptr;
    WDFDEVICE_INIT init_;
    WDFDEVICE device_ = nullptr;
    hv::wdf::FxDevice* fxDevice_ = nullptr;
    std::size_t objectsBefore_ = 0;
};

// Attributes whose parent is the given object.
inline WDF_OBJECT_ATTRIBUTES childOf(WDFOBJECT parent) {
    WDF_OBJECT_ATTRIBUTES attributes;
    WDF_OBJECT_ATTRIBUTES_INIT(&attributes);
    attributes.ParentObject = parent;
    return attributes;
}

}  // namespace hv::wdf::test
