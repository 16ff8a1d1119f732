// The registered module driven through IASIO as a host drives it, against the driver host with
// the device access layer's test driver (48000 Hz, process buffer 256, latencies 296 and 276).
#include "com_machine.h"

#include <asio/asio.h>

#include <win32/objbase.h>
#include <win32/winerror.h>

#include <gtest/gtest.h>

#include <string>

namespace asiotest {
namespace {

void bufferSwitch(LONG, ASIOBool) {}
void sampleRateDidChange(ASIOSampleRate) {}
LONG asioMessage(LONG, LONG, void*, double*) {
    return 0;
}
ASIOTime* bufferSwitchTimeInfo(ASIOTime*, LONG, ASIOBool) {
    return nullptr;
}

class DriverThroughCom : public testing::Test {
protected:
    void SetUp() override {
        std::string output;
        ASSERT_EQ(runCommand(built("hvregsvr32") + " /s " + ComMachine::modulePath(), &output), 0) << output;
        ASSERT_TRUE(machine_.startHost());
        ASSERT_TRUE(machine_.plugAudioInterface());
        void* object = nullptr;
        ASSERT_EQ(CoCreateInstance(kDriverClsid, nullptr, CLSCTX_INPROC_SERVER, kDriverClsid, &object), S_OK);
        driver_ = static_cast<IASIO*>(object);
    }
    void TearDown() override {
        if (driver_) {
            EXPECT_EQ(driver_->Release(), 0u);
        }
    }

    ComMachine machine_;
    IASIO* driver_ = nullptr;
};

TEST_F(DriverThroughCom, AHostSeesTheInterfacesChannelsLatenciesBuffersAndRates) {
    ASSERT_EQ(driver_->init(nullptr), ASIOTrue);
    LONG in = 0, out = 0;
    ASSERT_EQ(driver_->getChannels(&in, &out), ASE_OK);
    EXPECT_EQ(in, 10);
    EXPECT_EQ(out, 10);
    const char* const names[10] = {"Main Left",  "Main Right", "Ch A left",  "Ch A right", "Ch B left",
                                   "Ch B right", "Ch C left",  "Ch C right", "Ch D left",  "Ch D right"};
    for (LONG c = 0; c < 10; ++c) {
        ASIOChannelInfo info{c, c % 2 ? ASIOTrue : ASIOFalse, 0, 0, 0, {}};
        ASSERT_EQ(driver_->getChannelInfo(&info), ASE_OK);
        EXPECT_STREQ(info.name, names[c]);
        EXPECT_EQ(info.type, ASIOSTInt32LSB);
    }
    ASSERT_EQ(driver_->getLatencies(&in, &out), ASE_OK);
    EXPECT_EQ(in, 296);
    EXPECT_EQ(out, 276 + 256);
    LONG minimum = 0, maximum = 0, preferred = 0, granularity = 0;
    ASSERT_EQ(driver_->getBufferSize(&minimum, &maximum, &preferred, &granularity), ASE_OK);
    EXPECT_EQ(preferred, 256);
    EXPECT_EQ(minimum, maximum);
    double rate = 0;
    ASSERT_EQ(driver_->getSampleRate(&rate), ASE_OK);
    EXPECT_EQ(rate, 48000);
    for (double r : {44100.0, 48000.0, 88200.0, 96000.0}) EXPECT_EQ(driver_->canSampleRate(r), ASE_OK) << r;
    EXPECT_EQ(driver_->canSampleRate(32000), ASE_NoClock);
    ASIOClockSource clock{};
    LONG count = 1;
    ASSERT_EQ(driver_->getClockSources(&clock, &count), ASE_OK);
    EXPECT_STREQ(clock.name, "Internal");
    EXPECT_EQ(driver_->future(kAsioCanTimeInfo, nullptr), ASE_SUCCESS);
    // The settings dialog runs on this thread until it is closed (here by a timer, as by Escape).
    const UINT_PTR timer = SetTimer(nullptr, 0, 50, [](HWND, UINT, UINT_PTR timer, DWORD) {
        KillTimer(nullptr, timer);
        PostMessageW(FindWindowW(nullptr, reinterpret_cast<LPCWSTR>(u"Korvane Velmo")), WM_COMMAND, IDCANCEL,
                     0);
    });
    EXPECT_EQ(driver_->controlPanel(), ASE_OK);
    KillTimer(nullptr, timer);

    ASSERT_EQ(driver_->setSampleRate(96000), ASE_OK);
    ASSERT_EQ(driver_->getSampleRate(&rate), ASE_OK);
    EXPECT_EQ(rate, 96000);
}

TEST_F(DriverThroughCom, BuffersAreCreatedStartedStoppedAndDisposed) {
    ASSERT_EQ(driver_->init(nullptr), ASIOTrue);
    ASIOBufferInfo infos[20];
    for (LONG c = 0; c < 10; ++c) {
        infos[c] = {ASIOTrue, c, {}};
        infos[10 + c] = {ASIOFalse, c, {}};
    }
    ASIOCallbacks callbacks{bufferSwitch, sampleRateDidChange, asioMessage, bufferSwitchTimeInfo};
    ASSERT_EQ(driver_->createBuffers(infos, 20, 256, &callbacks), ASE_OK);
    for (const ASIOBufferInfo& info : infos) {
        EXPECT_NE(info.buffers[0], nullptr);
        EXPECT_NE(info.buffers[1], nullptr);
    }
    ASSERT_EQ(driver_->start(), ASE_OK);
    ASIOSamples position{};
    ASIOTimeStamp stamp{};
    EXPECT_EQ(driver_->getSamplePosition(&position, &stamp), ASE_OK);
    EXPECT_EQ(driver_->stop(), ASE_OK);
    EXPECT_EQ(driver_->disposeBuffers(), ASE_OK);
}

}  // namespace
}  // namespace asiotest
