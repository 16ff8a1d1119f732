// A bus the driver host attaches devices from. The host asks it for the devices present at start
// and for a new device on `hvhost ctl plug <bus> ...`; other ctl words go to the bus as well.
#pragma once

#include <wdf/internal/bus_device.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace hv::wdfhost {

class Host;

class Bus {
public:
    virtual ~Bus() = default;
    virtual std::string name() const = 0;
    // The devices plugged when the host starts.
    virtual std::vector<std::shared_ptr<wdf::BusDevice>> initialDevices() { return {}; }
    // A device for `ctl plug <bus> <arguments>`; null with the reason in error.
    virtual std::shared_ptr<wdf::BusDevice> makeDevice(const std::vector<std::string>& arguments,
                                                       std::string* error) = 0;
    // The host has started (its kernel clock is installed) and is about to stop (its devices are
    // removed and its driver unloaded; the clock goes next). A bus that runs on the kernel clock
    // lives between the two.
    virtual void hostStarted(Host& host) { (void)host; }
    virtual void hostStopping() {}
    // A ctl command the host does not know ("ppm 3 +50" ...); false when the bus does not know it either.
    virtual bool control(Host& host, const std::vector<std::string>& arguments, std::string* reply) {
        (void)host;
        (void)arguments;
        (void)reply;
        return false;
    }
};

// The buses hvhost offers by name (--bus <name> <options>): each bus registers a factory taking
// its options from the command line.
using BusFactory =
    std::function<std::unique_ptr<Bus>(const std::vector<std::string>& options, std::string* error)>;
void registerBus(const std::string& name, BusFactory factory);
std::unique_ptr<Bus> makeBus(const std::string& name, const std::vector<std::string>& options,
                             std::string* error);
std::vector<std::string> busNames();

}  // namespace hv::wdfhost
