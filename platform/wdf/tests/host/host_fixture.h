// A driver host in the test's own process, running the framework's test driver on a device of the
// test bus, with its own HV_ROOT; the test reaches it through the Win32 stand-in (as any process
// would) and through the host's API.
#pragma once

#include <wdfhost/host.h>
#include <wdfhost/test_bus.h>

#include <win32/internal/hv_root.h>
#include <win32/setupapi.h>
#include <win32/windows.h>

#include "test_driver_protocol.h"

#include <hvtest/device_interfaces.h>
#include <hvtest/event_wait.h>
#include <hvtest/temp_root.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace hv::wdfhost::test {

inline std::string binDirectory() {
    const char* dir = std::getenv("HV_BIN_DIR");
    return dir ? dir : ".";
}

// Polls a condition until it holds (the host's threads act on their own); the bound only has to
// outlast a loaded machine.
template <class Condition>
bool eventually(Condition condition,
                std::chrono::milliseconds limit = std::chrono::milliseconds(hv::test::kEventWaitMs)) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Polls a figure until it stays the same for a while (the host has taken in what was sent).
template <class Figure>
bool settles(Figure figure) {
    constexpr auto kStill = std::chrono::seconds(1);
    auto last = figure();
    auto since = std::chrono::steady_clock::now();
    return eventually([&] {
        const auto now = figure();
        if (now != last) {
            last = now;
            since = std::chrono::steady_clock::now();
        }
        return std::chrono::steady_clock::now() - since >= kStill;
    });
}

// An overlapped record with an event of its own, for requests the test leaves pending.
struct Overlapped {
    OVERLAPPED record{};
    Overlapped() { record.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr); }
    ~Overlapped() { CloseHandle(record.hEvent); }
    Overlapped(const Overlapped&) = delete;
    Overlapped& operator=(const Overlapped&) = delete;
    bool done() const { return WaitForSingleObject(record.hEvent, 0) == WAIT_OBJECT_0; }
};

class HostFixture : public testing::Test {
protected:
    void SetUp() override {
        hv::wdfhost::captureDebugOutput([this](const std::string& text) {
            std::lock_guard guard(logLock_);
            if (text.rfind("hvtest: ", 0) == 0) events_.push_back(text.substr(8, text.find('\n') - 8));
        });
        startHost();
    }

    void TearDown() override {
        stopHost();
        hv::wdfhost::captureDebugOutput(nullptr);
    }

    void startHost(std::chrono::milliseconds closeTimeout = hv::wdfhost::HostOptions{}.closeTimeout) {
        hv::wdfhost::HostOptions options;
        options.driverPath = binDirectory() + "/hvtestdrv.so";
        options.descriptorLimit = descriptorLimit_;
        options.closeTimeout = closeTimeout;
        host_ = std::make_unique<hv::wdfhost::Host>(options);
        host_->setBus(std::make_unique<hv::wdfhost::TestBus>(0));
        std::string error;
        ASSERT_TRUE(host_->start(&error)) << error;
        device_ = host_->plug(std::make_shared<hv::wdfhost::TestBusDevice>(0x1209, 0x0001, "SN1"), &error);
        ASSERT_NE(device_, 0) << error;
    }

    // Stops the host and checks that the driver and the framework left nothing behind.
    void stopHost() {
        if (!host_) return;
        host_->stop();
        host_.reset();
        EXPECT_EQ(hv::wdfhost::poolUsageOfTag(kPoolTag).liveBlocks, 0u)
            << "the test driver leaked pool memory";
        EXPECT_EQ(hv::wdfhost::poolUsageOfTag("FxOb").liveBlocks, 0u)
            << "framework objects outlived the driver";
        EXPECT_EQ(hv::wdfhost::poolUsageOfTag("Even").liveBlocks, 0u) << "event references leaked";
        EXPECT_EQ(hv::wdfhost::poolUsageOfTag("Mdl ").liveBlocks, 0u) << "MDLs leaked";
    }

    std::vector<std::string> events() {
        std::lock_guard guard(logLock_);
        return events_;
    }
    void clearEvents() {
        std::lock_guard guard(logLock_);
        events_.clear();
    }
    bool sawEvent(const std::string& event) {
        return eventually([&] {
            for (const auto& e : events())
                if (e == event) return true;
            return false;
        });
    }
    std::size_t countEvents(const std::string& event) {
        std::size_t n = 0;
        for (const auto& e : events()) n += e == event;
        return n;
    }

    static std::vector<std::u16string> interfacePaths() {
        return hv::test::deviceInterfacePaths(kInterfaceGuid);
    }

    static HANDLE open(const std::u16string& path, bool overlapped = false) {
        return CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, OPEN_EXISTING, overlapped ? FILE_FLAG_OVERLAPPED : 0, nullptr);
    }
    HANDLE openDevice(bool overlapped = false) {
        auto paths = interfacePaths();
        if (paths.empty()) return INVALID_HANDLE_VALUE;
        return open(paths[0], overlapped);
    }

    std::size_t descriptorLimit_ = 0;  // HostOptions::descriptorLimit of the host started
    hv::test::TempRoot root_{"hvwdf-host"};
    std::unique_ptr<hv::wdfhost::Host> host_;
    int device_ = 0;
    std::mutex logLock_;
    std::vector<std::string> events_;
};

}  // namespace hv::wdfhost::test
