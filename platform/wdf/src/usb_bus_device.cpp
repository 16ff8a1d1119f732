// A device of the simulated USB bus, as PnP presents it.
#include <wdf/internal/fx_io.h>
#include <wdf/internal/usb_bus_device.h>

#include <condition_variable>
#include <cstdio>

namespace hv::wdf {

namespace {
constexpr std::uint16_t kEnglishUs = 0x0409;  // the language the system asks serial numbers in
}

// Accepts a serial only if it has 1 to 126 characters and each one is printable ASCII other than
// space, comma, backslash or slash. The string comes back unchanged; otherwise nullopt makes
// instanceId fall back to a port-based suffix. For example, u"AB12" passes, and u"A B" fails on
// its space.
std::optional<std::u16string> instanceIdSerial(const std::u16string& serial) {
    if (serial.empty() || serial.size() > 126) return std::nullopt;
    for (char16_t c : serial)
        if (c <= 0x20 || c >= 0x7F || c == u',' || c == u'\\' || c == u'/') return std::nullopt;
    return serial;
}

// connected_ starts true. The bus observer clears it when this address is reported detached. If
// the bus has no descriptor for the address, the device starts disconnected and descriptor_ keeps
// its default value.
UsbBusDevice::UsbBusDevice(usb::Bus& bus, std::uint8_t address)
    : bus_(bus), address_(address), connected_(std::make_shared<std::atomic<bool>>(true)) {
    // The flag is shared with the observer, which may still run while this object goes.
    observer_ = bus_.addObserver([flag = connected_, address](std::uint8_t departed, bool attached) {
        // Only a detach event for this device's own address clears the flag. Attaches and other
        // addresses are ignored.
        if (!attached && departed == address) flag->store(false, std::memory_order_release);
    });
    if (auto descriptor = bus_.deviceDescriptor(address))
        descriptor_ = *descriptor;
    else
        connected_->store(false);
}

// After removal the bus makes no new calls to the observer. The flag it captured is shared, so a
// call already running still has valid memory.
UsbBusDevice::~UsbBusDevice() {
    bus_.removeObserver(observer_);
}

// Blocks the caller until the bus runs onComplete. The mutex, condition variable and done flag
// live on this stack frame and are captured by reference, so returning only after done is set
// keeps them alive for the callback.
USBD_STATUS UsbBusDevice::controlSync(const USB_DEFAULT_PIPE_SETUP_PACKET& setup, void* data,
                                      std::uint32_t length, std::uint32_t* moved,
                                      kclock::Nanos timeout) const {
    requireIrqlAtMost(PASSIVE_LEVEL, "USB control transfer");
    // Cleared first so that an early return for a gone device reports 0 bytes moved.
    if (moved) *moved = 0;
    if (!connected()) return USBD_STATUS_DEVICE_GONE;
    std::mutex lock;
    std::condition_variable changed;
    bool done = false;
    usb::Transfer t;
    t.setup = setup;
    t.buffer = static_cast<std::uint8_t*>(data);
    t.length = length;
    t.timeout = timeout;
    t.onComplete = [&](usb::Transfer&) {
        std::lock_guard guard(lock);
        done = true;
        changed.notify_all();
    };
    bus_.submit(address_, t);
    std::unique_lock guard(lock);
    // The wait passes -1 as its limit. The transfer's own timeout, handed to the bus in t, is what
    // ends a stuck transfer.
    waitOnKernelClock(
        guard, changed, [&] { return done; }, -1);
    if (moved) *moved = t.actualLength;
    return t.status;
}

// Builds the ID once under lock_ and caches it, so later calls return the same string even after
// the device leaves. For vendor 0x1234, product 0x0001 and serial "ABC", the result is
// USB\VID_1234&PID_0001\ABC.
std::u16string UsbBusDevice::instanceId() const {
    std::lock_guard guard(lock_);
    if (instanceId_) return *instanceId_;
    char prefix[48];
    std::snprintf(prefix, sizeof prefix, "USB\\VID_%04X&PID_%04X\\", descriptor_.idVendor,
                  descriptor_.idProduct);
    std::u16string id(prefix, prefix + std::strlen(prefix));
    std::optional<std::u16string> serial;
    // iSerialNumber 0 means the device has no serial string, so no request is made.
    if (descriptor_.iSerialNumber) {
        std::uint8_t reply[255]{};
        std::uint32_t moved = 0;
        USB_DEFAULT_PIPE_SETUP_PACKET get{
            0x80, USB_REQUEST_GET_DESCRIPTOR,
            static_cast<USHORT>(USB_STRING_DESCRIPTOR_TYPE << 8 | descriptor_.iSerialNumber), kEnglishUs,
            sizeof reply};
        // The request runs while lock_ is held, so a concurrent caller waits for this result
        // instead of issuing its own transfer.
        USBD_STATUS status = controlSync(get, reply, sizeof reply, &moved, kclock::kSecond);
        if (USBD_SUCCESS(status) && moved >= 2 && reply[1] == USB_STRING_DESCRIPTOR_TYPE) {
            // bLength may claim more than arrived, so the smaller of the two counts. The loop
            // reads little-endian pairs after the 2-byte header and drops an odd last byte. With 7
            // bytes, offsets 2 and 4 give 2 characters.
            std::uint32_t bytes = std::min<std::uint32_t>(reply[0], moved);
            std::u16string text;
            for (std::uint32_t at = 2; at + 1 < bytes; at += 2)
                text.push_back(char16_t(reply[at] | reply[at + 1] << 8));
            serial = instanceIdSerial(text);
        }
    }
    if (serial) {
        id += *serial;
    } else {
        char port[32];
        // Fallback suffix: the bus number in hex, then the address in decimal. Bus 10 with address
        // 3 gives "5&a&0&3".
        std::snprintf(port, sizeof port, "5&%x&0&%u", bus_.busNumber(), address_);
        id += std::u16string(port, port + std::strlen(port));
    }
    instanceId_ = id;
    return id;
}

std::string UsbBusDevice::describe() const {
    char text[64];
    std::snprintf(text, sizeof text, "usb %u-%u %04x:%04x", bus_.busNumber(), address_, descriptor_.idVendor,
                  descriptor_.idProduct);
    return text;
}

void UsbBusDevice::onUnplugged() {
    unpluggedByPnp_.store(true, std::memory_order_release);
    // unpluggedByPnp_ is set before the exchange. The exchange makes detach run at most once: if
    // the observer already cleared the flag because the bus reported the detach, no second detach
    // is sent.
    if (connected_->exchange(false)) bus_.detach(address_);
}

}  // namespace hv::wdf
