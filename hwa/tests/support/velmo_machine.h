// A machine with the kernel driver and Korvane Velmo models, for the tests that need the real
// thing: its own HV_ROOT, the foundation library started on the test's thread, and the driver host
// running hvvelmousb.so in this process over the simulated USB bus. The host runs on the real
// clock, because the request routine's time-outs are real time and the driver's and the device's
// must keep pace with them.
//
// A test plugs a Velmo of any layout (or one in firmware-update mode) straight into the host; a
// plugged device can then be pulled off the bus and put back, and the bus reports it to the host
// as a physical device would. The host's broadcasts reach the library's window as WM_DEVICECHANGE
// when the test pumps its message loop; the machine watches them too, to know when a change has
// been announced.
#pragma once

#include "host_machine.h"
#include "library_scope.h"
#include "pump.h"

// The driver tests' bus: Velmo models attached at will, and plugged or removed as PnP does.
#include "velmo_bus.h"

#include <device/velmo_device.h>
#include <usb/bus.h>
#include <wdfhost/host.h>

#include <win32/internal/device_broadcast.h>
#include <win32/windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace HV::HWA2::test {

// A vendor request as the device received it.
struct SeenVendorRequest {
    bool in;
    int bRequest;
    int wValue;
    int wIndex;
    int wLength;
    bool operator==(const SeenVendorRequest&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const SeenVendorRequest& r) {
    return out << (r.in ? "in " : "out ") << r.bRequest << " value " << r.wValue << " index 0x" << std::hex
               << r.wIndex << std::dec << " length " << r.wLength;
}

class VelmoMachine {
public:
    VelmoMachine() {
        subscription_ =
            hv::win32::subscribeDeviceBroadcasts([this](const hv::win32::DeviceInterfaceBroadcast&) {
                std::lock_guard guard(lock_);
                ++broadcasts_;
            });
        hv::wdfhost::HostOptions options;
        options.driverPath = binDirectory() + "/hvvelmousb.so";
        options.controlSocket = false;
        host_ = std::make_unique<hv::wdfhost::Host>(options);
        auto bus = std::make_unique<drvtest::VelmoTestBus>();
        bus_ = bus.get();
        host_->setBus(std::move(bus));
        std::string reason;
        started_ = host_->start(&reason);
        EXPECT_TRUE(started_) << reason;
    }

    ~VelmoMachine() {
        if (started_) {
            bus_->drainEvents();
            host_->stop();
        }
        host_.reset();
        hv::win32::unsubscribeDeviceBroadcasts(subscription_);
        pumpPending();
    }

    VelmoMachine(const VelmoMachine&) = delete;
    VelmoMachine& operator=(const VelmoMachine&) = delete;

    bool started() const { return started_; }

    // Puts a Velmo on the bus and plugs it into the host; returns once its interface's arrival
    // reached the library's window. `index` receives its index on the bus. Returns the host's
    // device number, 0 on failure.
    int plug(const hv::device::VelmoLayout& layout = {}, bool dfuMode = false, std::size_t* index = nullptr) {
        const std::size_t before = broadcastCount();
        std::string reason;
        auto device = bus_->attach(layout, dfuMode, index, &reason);
        if (!device) {
            ADD_FAILURE() << "the Velmo did not enumerate: " << reason;
            return 0;
        }
        const int number = host_->plug(device, &reason);
        if (number == 0) {
            ADD_FAILURE() << "the host did not take the Velmo: " << reason;
            return 0;
        }
        awaitBroadcast(before);
        return number;
    }

    // Pulls device `index` off the bus (or puts it back), and returns once the host's removal (or
    // arrival) reached the library's window.
    bool pull(std::size_t index) { return console(index, "unplug"); }
    bool putBack(std::size_t index) { return console(index, "plug"); }

    // Broadcasts seen so far, and a wait (pumping the message loop) until there are `count`.
    std::size_t broadcastCount() {
        std::lock_guard guard(lock_);
        return broadcasts_;
    }
    bool awaitBroadcasts(std::size_t count) {
        const bool seen = pumpUntil([&] { return broadcastCount() >= count; });
        pumpPending();
        return seen;
    }

    // The run-time model of device `index` while it is on the bus.
    std::shared_ptr<hv::device::VelmoDevice> velmo(std::size_t index = 0) const { return bus_->velmo(index); }
    hv::usb::Bus& usbBus() const { return *bus_->usbBus(); }

    // The vendor requests device `index` received (the driver's own start-up announcement left out).
    std::vector<SeenVendorRequest> vendorRequests(std::size_t index = 0) const {
        std::vector<SeenVendorRequest> seen;
        for (const auto& record : velmo(index)->requestLog()) {
            const auto& s = record.setup;
            if ((s.bmRequestType & 0x60) != 0x40 || s.bRequest == hv::device::kStartupRequest) continue;
            seen.push_back({(s.bmRequestType & 0x80) != 0, s.bRequest, s.wValue, s.wIndex, s.wLength});
        }
        return seen;
    }

    // The interface path of a device as the host publishes it, as discovery keeps it.
    static std::u16string audioPath(const std::u16string& serial,
                                    std::uint16_t productId = velmo::kProductId) {
        FakeDevice device;
        device.productId = productId;
        device.serial = std::string(serial.begin(), serial.end());
        return HostMachine::audioPath(device);
    }

private:
    bool console(std::size_t index, const char* command) {
        const std::size_t before = broadcastCount();
        auto* c = bus_->console(index);
        if (c == nullptr) {
            ADD_FAILURE() << "no device " << index << " on the bus";
            return false;
        }
        const std::string reply = c->execute(command);
        if (reply.rfind("ok", 0) != 0) {
            ADD_FAILURE() << command << ": " << reply;
            return false;
        }
        return awaitBroadcast(before);
    }

    bool awaitBroadcast(std::size_t before) {
        const bool seen = pumpUntil([&] { return broadcastCount() > before; });
        if (!seen) ADD_FAILURE() << "no broadcast of the change";
        pumpPending();
        return seen;
    }

    LibraryScope library_;
    std::uint64_t subscription_ = 0;
    std::unique_ptr<hv::wdfhost::Host> host_;
    drvtest::VelmoTestBus* bus_ = nullptr;  // owned by the host
    bool started_ = false;
    std::mutex lock_;
    std::size_t broadcasts_ = 0;
};

}  // namespace HV::HWA2::test
