// Requests and handles of a device that goes, or of a host that stops, while they are under way.
#include "host_fixture.h"
#include "raw_client.h"

#include <condition_variable>
#include <cstring>
#include <memory>
#include <thread>

namespace hv::wdfhost::test {
namespace {

// Holds the first request of a process that is made while it lives, between the making of its
// framework request and its start, until let go.
class RequestPause {
public:
    RequestPause() {
        hv::wdfhost::setRequestMadeHook([this] { hold(); });
    }
    ~RequestPause() {
        hv::wdfhost::setRequestMadeHook(nullptr);
        release();
        std::unique_lock guard(lock_);
        changed_.wait(guard, [&] { return !holding_; });
    }
    RequestPause(const RequestPause&) = delete;
    RequestPause& operator=(const RequestPause&) = delete;

    bool waitUntilHeld() {
        std::unique_lock guard(lock_);
        return changed_.wait_for(guard, std::chrono::milliseconds(hv::test::kEventWaitMs),
                                 [&] { return holding_; });
    }
    void release() {
        std::lock_guard guard(lock_);
        released_ = true;
        changed_.notify_all();
    }

private:
    void hold() {
        std::unique_lock guard(lock_);
        if (held_) return;
        held_ = holding_ = true;
        changed_.notify_all();
        changed_.wait(guard, [&] { return released_; });
        holding_ = false;
        changed_.notify_all();
    }

    std::mutex lock_;
    std::condition_variable changed_;
    bool held_ = false;
    bool holding_ = false;
    bool released_ = false;
};

std::vector<std::uint8_t> closeMessage() {
    auto message = wire::begin(wire::kClose, 0);
    wire::finish(message);
    return message;
}

std::vector<std::uint8_t> bytesOf(std::uint32_t value) {
    std::vector<std::uint8_t> bytes(sizeof value);
    std::memcpy(bytes.data(), &value, sizeof value);
    return bytes;
}

std::size_t systemBuffers() {
    return hv::wdfhost::poolUsageOfTag("FxSb").liveBlocks;
}

// The request is a child of the device: the device's deletion, once its last handle has closed,
// deletes it while the host still dispatches it.
TEST_F(HostFixture, ARequestWhoseDeviceGoesBeforeItStartsIsKeptUntilItIsRefused) {
    RawClient client;
    ASSERT_TRUE(client.open());
    RequestPause pause;
    client.send(RawClient::ioctl(1, kPend, std::vector<std::uint8_t>(16, 0x5A)));
    ASSERT_TRUE(pause.waitUntilHeld());

    std::string error;
    ASSERT_TRUE(host_->unplug(device_, &error)) << error;
    client.send(closeMessage());
    ASSERT_TRUE(host_->waitForRemovals(std::chrono::milliseconds(hv::test::kEventWaitMs)));
    EXPECT_EQ(systemBuffers(), 1u) << "the request the host dispatches went with its device";

    pause.release();
    EXPECT_TRUE(eventually([] { return systemBuffers() == 0; })) << "the refused request stays";
    EXPECT_EQ(countEvents("pend"), 0u) << "a request of a closed handle reached the driver";
}

// The host looks for a request to cancel among those its handle has started; one cancelled while
// it is being made is not there yet.
TEST_F(HostFixture, ACancelThatComesWhileTheRequestIsMadeEndsItInTheDriver) {
    RawClient client;
    ASSERT_TRUE(client.open());
    RequestPause pause;
    client.send(RawClient::ioctl(1, kPend, {}));
    ASSERT_TRUE(pause.waitUntilHeld());
    auto cancel = wire::begin(wire::kCancel, 1);
    wire::finish(cancel);
    client.send(cancel);
    // Time for the host to look for it (its look cannot be seen from here).
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    pause.release();
    wire::Header header;
    std::vector<std::uint8_t> body;
    ASSERT_TRUE(client.receive(&header, &body)) << "the cancelled request stayed in the driver";
    ASSERT_EQ(header.type, wire::kComplete);
    EXPECT_EQ(wire::get32(body.data()), 0xC0000120u) << "STATUS_CANCELLED";
}

// Sends a request and reads its status (NTSTATUS).
std::uint32_t request(RawClient& client, std::uint32_t code, std::uint32_t input) {
    client.send(RawClient::ioctl(1, code, bytesOf(input)));
    wire::Header header;
    std::vector<std::uint8_t> body;
    if (!client.receive(&header, &body) || header.type != wire::kComplete) return ~0u;
    return wire::get32(body.data());
}

// Every cleanup takes the device's spin lock, which goes with the device. The stop holds the PnP
// lock while the driver holds the cleanup of a second device's handle, and more handles of the
// first close meanwhile than the host has threads for the kernel's work; the cleanups the stop
// then asks for on the first device wait behind what those closes left.
TEST_F(HostFixture, StoppingTheHostWhileManyHandlesCloseRunsEveryCleanupBeforeItsDeviceGoes) {
    constexpr int kClosing = 300;
    constexpr int kLeftOpen = 8;
    std::string error;
    ASSERT_NE(host_->plug(std::make_shared<TestBusDevice>(0x1209, 0x0001, "SN2"), &error), 0) << error;
    RawClient held(1);  // the second device's, removed first
    ASSERT_TRUE(held.open());
    ASSERT_EQ(request(held, kHoldCleanup, hv::test::kEventWaitMs), 0u);
    std::vector<std::unique_ptr<RawClient>> handles;
    for (int i = 0; i < kClosing + kLeftOpen; ++i) {
        handles.push_back(std::make_unique<RawClient>());
        ASSERT_TRUE(handles.back()->open()) << "handle " << i;
    }
    clearEvents();

    std::thread closing([&] {
        if (!sawEvent("cleanup-holding")) return;
        for (int i = 0; i < kClosing; ++i) handles[i]->close();
        eventually([&] { return countEvents("close") == std::size_t(kClosing); });
        handles.back()->send(RawClient::ioctl(1, kReleaseHeld, {}));
    });
    stopHost();
    closing.join();
    EXPECT_EQ(countEvents("cleanup"), std::size_t(kClosing + kLeftOpen + 1));
}

// A stop that does not wait for requests in the driver still waits for the cleanups.
TEST_F(HostFixture, StoppingTheHostWithoutWaitingForRequestsWaitsForACleanupTheDriverHolds) {
    constexpr std::uint32_t kHoldMs = 300;
    stopHost();
    startHost(std::chrono::milliseconds(0));
    RawClient client;
    ASSERT_TRUE(client.open());
    ASSERT_EQ(request(client, kHoldCleanup, kHoldMs), 0u);
    clearEvents();
    stopHost();
    EXPECT_EQ(countEvents("cleanup"), 1u);
}

}  // namespace
}  // namespace hv::wdfhost::test
