// A test whose body runs with the foundation and the UI layer started, a test application set on
// the module, and the null display reset before and after.
#pragma once

#include "uia_test_support.h"

#include <uia/init.h>
#include <uia/monitors.h>

#include <win32/internal/null_display.h>

#include <gtest/gtest.h>

namespace HV::UIA::test {

class StartedUiLayer : public ::testing::Test {
protected:
    void SetUp() override {
        hv::win32::nulldisplay::resetForTests();
        ASSERT_TRUE(HV::UIA::initUIA(HV::UIA::kLibraryVersion, HV::UIA::kBuildWord));
        app = new TestApp;
        ASSERT_TRUE(module.setApplication(app));
    }
    void TearDown() override {
        pumpMessages();
        HV::UIA::exitUIA();
        HV::UIA::releaseMonitorTable();
        hv::win32::nulldisplay::resetForTests();
    }

    TempRoot root;
    Foundation foundation;
    TestModule module;
    TestApp* app = nullptr;
};

}  // namespace HV::UIA::test
