/*
 * Makes simulated USB-style devices for a bus named "test", and keeps a process-wide registry of
 * bus factories by name. registerTestBus adds a factory whose optional first option is the
 * starting device count. makeBus finds a factory by name and calls it. A TestBus hands out its
 * starting devices from initialDevices and further ones from makeDevice. Both draw "TEST"-prefixed
 * serials from the same counter next_.
 */
#include <wdfhost/test_bus.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>

namespace hv::wdfhost {

TestBusDevice::TestBusDevice(std::uint16_t vendorId, std::uint16_t productId, std::string serial)
    : vendorId_(vendorId), productId_(productId), serial_(std::move(serial)) {}

// For vendor 0x1D6B, product 0x2 and serial ABC1, this gives USB\VID_1D6B&PID_0002\ABC1, with
// uppercase four-digit hex. Each byte is widened to one UTF-16 unit, which fits the ASCII serials
// makeDevice accepts.
std::u16string TestBusDevice::instanceId() const {
    char text[64];
    std::snprintf(text, sizeof text, "USB\\VID_%04X&PID_%04X\\", vendorId_, productId_);
    std::string id = text + serial_;
    return std::u16string(id.begin(), id.end());
}

// Uses lowercase hex, so the same device reads "test device 1d6b:0002 ABC1".
std::string TestBusDevice::describe() const {
    char text[64];
    std::snprintf(text, sizeof text, "test device %04x:%04x ", vendorId_, productId_);
    return text + serial_;
}

std::vector<std::shared_ptr<wdf::BusDevice>> TestBus::initialDevices() {
    std::vector<std::shared_ptr<wdf::BusDevice>> devices;
    for (int i = 0; i < initialCount_; ++i) {
        char serial[16];
        std::snprintf(serial, sizeof serial, "TEST%04d", next_++);
        devices.push_back(std::make_shared<TestBusDevice>(kVendorId, kProductId, serial));
    }
    return devices;
}

// With no arguments, the default ids and the next counter serial are used. With exactly three,
// they give vendor, product and serial. The counter advances even when the arguments supply the
// serial or are rejected.
std::shared_ptr<wdf::BusDevice> TestBus::makeDevice(const std::vector<std::string>& arguments,
                                                    std::string* error) {
    std::uint16_t vendor = kVendorId;
    std::uint16_t product = kProductId;
    char serial[16];
    std::snprintf(serial, sizeof serial, "TEST%04d", next_++);
    std::string serialText = serial;
    if (!arguments.empty()) {
        if (arguments.size() != 3) {
            if (error) *error = "usage: plug [<vendor id> <product id> <serial>] (ids in hexadecimal)";
            return nullptr;
        }
        char* end;
        unsigned long v = std::strtoul(arguments[0].c_str(), &end, 16);
        // Each id must be consumed entirely by strtoul in base 16 and fit in 16 bits. The serial
        // must be non-empty ASCII letters and digits.
        bool ok = *end == '\0' && v <= 0xFFFF;
        unsigned long p = std::strtoul(arguments[1].c_str(), &end, 16);
        ok = ok && *end == '\0' && p <= 0xFFFF && !arguments[2].empty();
        for (char c : arguments[2])
            ok = ok && ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'));
        if (!ok) {
            if (error) *error = "plug: ids are four hexadecimal digits, the serial letters and digits";
            return nullptr;
        }
        vendor = static_cast<std::uint16_t>(v);
        product = static_cast<std::uint16_t>(p);
        serialText = arguments[2];
    }
    return std::make_shared<TestBusDevice>(vendor, product, serialText);
}

// Only the first option is read. It must be a whole decimal number from 0 to 64; with no option,
// one device is made.
void registerTestBus() {
    registerBus("test",
                [](const std::vector<std::string>& options, std::string* error) -> std::unique_ptr<Bus> {
                    int count = 1;
                    if (!options.empty()) {
                        char* end;
                        long n = std::strtol(options[0].c_str(), &end, 10);
                        if (*end || n < 0 || n > 64) {
                            if (error) *error = "--bus test takes the number of devices (0 to 64)";
                            return nullptr;
                        }
                        count = static_cast<int>(n);
                    }
                    return std::make_unique<TestBus>(count);
                });
}

// ---- The registry of buses
// ---------------------------------------------------------------------------------

namespace {
struct Buses {
    std::mutex lock;
    std::map<std::string, BusFactory> factories;
};
Buses& buses() {
    // Allocated once and never freed, so the registry stays usable even during static destruction.
    static Buses* b = new Buses;
    return *b;
}
}  // namespace

// Registering a name already present replaces its factory.
void registerBus(const std::string& name, BusFactory factory) {
    std::lock_guard guard(buses().lock);
    buses().factories[name] = std::move(factory);
}

std::unique_ptr<Bus> makeBus(const std::string& name, const std::vector<std::string>& options,
                             std::string* error) {
    // The factory is copied out under the lock and called after the lock is released. A factory
    // can therefore call back into the registry without deadlocking on the non-recursive mutex.
    BusFactory factory;
    {
        std::lock_guard guard(buses().lock);
        auto it = buses().factories.find(name);
        if (it != buses().factories.end()) factory = it->second;
    }
    if (!factory) {
        std::string known;
        // busNames takes the lock itself, which is why this runs outside the block above.
        for (const std::string& bus : busNames()) known += (known.empty() ? "" : ", ") + bus;
        if (error) *error = "no bus named " + name + "; buses: " + known;
        return nullptr;
    }
    return factory(options, error);
}

// Names come out in the map's order, sorted by byte value.
std::vector<std::string> busNames() {
    std::lock_guard guard(buses().lock);
    std::vector<std::string> names;
    for (auto& [name, factory] : buses().factories) names.push_back(name);
    return names;
}

}  // namespace hv::wdfhost
