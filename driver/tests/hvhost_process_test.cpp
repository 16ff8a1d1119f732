// The shipped module under the hvhost program, driven from this process: the path every user-mode
// program takes.
#include "support/driver_host.h"
#include "support/ring_client.h"

#include <spawn.h>
#include <sys/wait.h>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <thread>

extern char** environ;

namespace drvtest {
namespace {

class HvhostProcess : public DriverHostTest {
protected:
    void TearDown() override {
        for (HANDLE handle : handles_) CloseHandle(handle);
        handles_.clear();
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        DriverHostTest::TearDown();
    }

    // Starts hvhost with one Korvane Velmo on its USB bus and waits for its interface.
    bool spawnHost() {
        const char* bin = std::getenv("HV_BIN_DIR");
        std::string program = std::string(bin ? bin : ".") + "/hvhost";
        char* argv[] = {program.data(), const_cast<char*>("--bus"), const_cast<char*>("usb"),
                        const_cast<char*>("1"), nullptr};
        if (::posix_spawn(&pid_, program.c_str(), nullptr, nullptr, argv, environ) != 0) return false;
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (interfacePaths().empty()) {
            if (std::chrono::steady_clock::now() > until) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }

    // Asks hvhost to stop as the system would at shutdown; its exit status.
    int stopHostProcess() {
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = 0;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    pid_t pid_ = 0;
};

TEST_F(HvhostProcess, TheModuleServesRequestsOfAnotherProcess) {
    ASSERT_TRUE(spawnHost());
    HANDLE device = openDevice();
    HANDLE device32 = openDevice(true);
    ASSERT_NE(device, INVALID_HANDLE_VALUE);
    ASSERT_NE(device32, INVALID_HANDLE_VALUE);

    for (HANDLE handle : {device, device32}) {
        Reply version = ioctl(handle, IOCTL_HVUSB_GET_DRIVER_VERSION, {}, 16);
        EXPECT_EQ(statusText(version.status), statusText(status::kSuccess));
        EXPECT_EQ(version.information, 12u);
        EXPECT_EQ(version.output[2], 4);
        EXPECT_EQ(version.output[3], 2);
        EXPECT_EQ(statusText(ioctl(handle, 0x80872488, {}, 8).status),
                  statusText(status::kInvalidDeviceRequest));
    }

    ASSERT_EQ(ioctl(device, IOCTL_HVUSB_DPC_LATENCY_START).status, status::kSuccess);
    Reply report = ioctl(device32, IOCTL_HVUSB_DPC_LATENCY_GET_REPORT, {}, 48);
    EXPECT_EQ(report.information, 48u);
    EXPECT_EQ(parseDpcReport(report).running, 1) << "one device, whichever handle asks";
    EXPECT_EQ(ioctl(device, IOCTL_HVUSB_DPC_LATENCY_STOP).status, status::kSuccess);

    // Shutdown with the handles still open: the devices go and the driver unloads.
    EXPECT_EQ(stopHostProcess(), 0);
}

// A streaming client of this process against the shipped module in hvhost: the kernel side maps
// the client's own ring and references its own events across the process boundary.
TEST_F(HvhostProcess, AStreamingClientRegistersMapsHearsOfAChangeAndGoes) {
    ASSERT_TRUE(spawnHost());
    HANDLE device = openDevice();
    ASSERT_NE(device, INVALID_HANDLE_VALUE);
    RingClient client(device);
    ASSERT_EQ(statusText(client.registerClient()), statusText(status::kSuccess));
    ASSERT_TRUE(client.allocateRing(client.currentShape()));
    ASSERT_EQ(statusText(client.map()), statusText(status::kSuccess));
    EXPECT_EQ(client.header().inputPeriods, 1u);
    EXPECT_EQ(client.header().outputPeriods, 1u);

    const std::uint32_t rate = 48000;
    ASSERT_EQ(statusText(sendRequest(device, IOCTL_HVAUDIO_SET_SAMPLE_RATE, &rate, sizeof rate).status),
              statusText(status::kSuccess));
    EXPECT_TRUE(client.notified());
    EXPECT_EQ(client.takeNotification(), AUDIO_NOTIFY_FORMAT_CHANGED);

    Reply status = ioctl(device, IOCTL_HVAUDIO_GET_STATUS, {}, sizeof(DeviceStatus));
    DeviceStatus reply{};
    std::memcpy(&reply, status.output.data(), sizeof reply);
    EXPECT_EQ(reply.clientCount, 1u);
    EXPECT_EQ(statusText(client.unmap()), statusText(status::kSuccess));
    EXPECT_EQ(statusText(client.unregisterClient()), statusText(status::kSuccess));
    EXPECT_EQ(stopHostProcess(), 0);
}

}  // namespace
}  // namespace drvtest
