// A trivial bus for the host's own tests: devices with a vendor id, a product id and a serial
// number, nothing behind them. `hvhost --bus test [count]`; `hvhost ctl plug <vid> <pid> <serial>`.
#pragma once

#include <wdfhost/bus.h>

#include <atomic>

namespace hv::wdfhost {

class TestBusDevice : public wdf::BusDevice {
public:
    TestBusDevice(std::uint16_t vendorId, std::uint16_t productId, std::string serial);

    std::u16string instanceId() const override;
    std::string describe() const override;
    void onPowerDown() override { ++powerDowns; }
    void onPowerUp() override { ++powerUps; }
    void onUnplugged() override { unplugged = true; }

    std::atomic<int> powerDowns{0};
    std::atomic<int> powerUps{0};
    std::atomic<bool> unplugged{false};

private:
    std::uint16_t vendorId_;
    std::uint16_t productId_;
    std::string serial_;
};

class TestBus : public Bus {
public:
    explicit TestBus(int initialCount = 1) : initialCount_(initialCount) {}
    std::string name() const override { return "test"; }
    std::vector<std::shared_ptr<wdf::BusDevice>> initialDevices() override;
    std::shared_ptr<wdf::BusDevice> makeDevice(const std::vector<std::string>& arguments,
                                               std::string* error) override;

    static constexpr std::uint16_t kVendorId = 0x1209;  // the test bus's own ids
    static constexpr std::uint16_t kProductId = 0x0001;

private:
    int initialCount_;
    int next_ = 1;
};

void registerTestBus();

}  // namespace hv::wdfhost
