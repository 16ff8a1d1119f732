/*
 * Finds device interfaces of one class that pass a filter and reports them to the owner's arrival
 * and removal callbacks. start enumerates the interfaces present and can listen for later changes;
 * every path goes through arrival, which decides acceptance and records it in known_ under the
 * lower-cased path, and removal reports only accepted paths. Acceptance either reads the device's
 * ids and matches them against the filter or only checks that the interface opens.
 */
#include <hwa/usb_device_factory.h>

#include <hwa/detail/descriptor_requests.h>
#include <hwa/device_class_table.h>
#include <hwa/driver_refusal.h>
#include <hwa/hid_device.h>

#include <gp/device_notification.h>
#include <gp/wide_string.h>

#include <win32/setupapi.h>
#include <win32/windows.h>

#include <map>
#include <vector>

namespace HV::HWA2 {

class USBDeviceFactory::OSImpl : public GP::DeviceNotificationListener {
public:
    explicit OSImpl(USBDeviceFactory& owner) : owner_(owner) {}
    ~OSImpl() { stop(); }

    bool start(const USBDeviceFilter& filter, bool registerForChanges);
    void stop();

    void arrival(const char16_t* path);
    void removal(const char16_t* path);

    void onDeviceChange(bool) override {}
    void onDeviceInterfaceChange(bool removed, const DEV_BROADCAST_DEVICEINTERFACE_W* broadcast) override;
    void onVolumeChange(bool, const char16_t*) override {}

private:
    bool accepts(const std::u16string& key, const std::u16string& path) const;
    bool identifyCandidate(const std::u16string& path, USBDeviceInfo& info) const;

    USBDeviceFactory& owner_;
    USBDeviceFilter filter_;
    GUID guid_{};
    bool identify_ = false;
    bool registered_ = false;
    // Lower-cased path to whether it was accepted; rejected paths stay so removal can drop them
    // quietly.
    std::map<std::u16string, bool> known_;
};

namespace {

// Shares read and write, so probing does not lock other handles out of the device while it is
// open.
HANDLE openForIdentification(const std::u16string& path) {
    return CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
}

// Opens the path, reads what `read` reads, closes.
template <class Read>
bool readOnce(const std::u16string& path, Read read) {
    HANDLE handle = openForIdentification(path);
    if (handle == INVALID_HANDLE_VALUE) return false;
    const bool ok = read(handle);
    CloseHandle(handle);
    return ok;
}

// The generic USB and HID classes are identified only when the filter names a vendor or product
// id; for any other interface, only the reference class's interface is identified.
bool decideIdentify(const USBDeviceFilter& filter) {
    if (filter.interfaceSpecification == kUsbGuidMagic || filter.interfaceSpecification == kHidGuidMagic)
        return filter.vendorId != 0 || filter.productId != 0;
    return filter.interfaceSpecification == referenceDeviceClass().interfaceSpecification;
}

}  // namespace

bool USBDeviceFactory::OSImpl::start(const USBDeviceFilter& filter, bool registerForChanges) {
    GUID guid{};
    filter.interfaceGuid(guid);  // a text that is no GUID leaves the null class, which lists nothing
    guid_ = guid;
    identify_ = decideIdentify(filter);
    // Only devices present now are listed; later ones come through the notifications.
    HDEVINFO set = SetupDiGetClassDevsW(&guid_, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (set == INVALID_HANDLE_VALUE) return false;
    filter_ = filter;
    if (registerForChanges && !registered_) {
        registered_ = true;
        GP::DeviceNotificationHelper::addListener(this);
    }
    for (DWORD index = 0;; ++index) {
        SP_DEVICE_INTERFACE_DATA data{};
        data.cbSize = sizeof data;
        if (!SetupDiEnumDeviceInterfaces(set, nullptr, &guid_, index, &data)) break;
        DWORD size = 0;
        // The first call only sizes the detail record: it must fail with ERROR_INSUFFICIENT_BUFFER
        // and give a nonzero size, or the interface is skipped.
        if (SetupDiGetDeviceInterfaceDetailW(set, &data, nullptr, 0, &size, nullptr) ||
            GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0)
            continue;
        // Zeroed and a whole number of UTF-16 units, so the path always ends.
        std::vector<char16_t> storage(size / sizeof(char16_t) + 2, 0);
        auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(storage.data());
        // cbSize is the size of the fixed part of the record, not of the buffer, as the API
        // requires.
        detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
        if (SetupDiGetDeviceInterfaceDetailW(set, &data, detail, size, nullptr, nullptr))
            arrival(detail->DevicePath);
    }
    SetupDiDestroyDeviceInfoList(set);
    return true;
}

void USBDeviceFactory::OSImpl::stop() {
    known_.clear();
    if (registered_) {
        GP::DeviceNotificationHelper::removeListener(this);
        registered_ = false;
    }
}

bool USBDeviceFactory::OSImpl::identifyCandidate(const std::u16string& path, USBDeviceInfo& info) const {
    switch (filter_.kind) {
        case USBDevice::kKindUSB:
            // A plain USB device whose descriptor cannot be read is still identified from its
            // path, so this kind never fails here; FX2, XMOS and HID kinds must answer their
            // query.
            if (!readOnce(path, [&](HANDLE h) { return DETAIL::readDescriptorInfo(h, info, false); }))
                DETAIL::identifyFromPath(path, info);
            return true;
        case USBDevice::kKindFX2:
        case USBDevice::kKindXMOS:
            return readOnce(path, [&](HANDLE h) { return DETAIL::readDescriptorInfo(h, info, false); });
        case USBDevice::kKindHID:
            return readOnce(path, [&](HANDLE h) { return DETAIL::readHidInfo(h, info, false); });
        default:
            return false;
    }
}

bool USBDeviceFactory::OSImpl::accepts(const std::u16string& key, const std::u16string& path) const {
    if (identify_) {
        USBDeviceInfo info;
        // The key, not the original path, goes here because identifyFromPath reads only lower-case
        // hex digits.
        return identifyCandidate(key, info) && (filter_.vendorId == 0 || filter_.vendorId == info.vendorId) &&
               productIdMatches(filter_.productId, info.productId);
    }
    HANDLE handle = openForIdentification(path);
    // An interface its host has no room to open now, or whose driver lacks resources, is there all
    // the same: the owner's own check says which it is.
    if (handle == INVALID_HANDLE_VALUE) return driverRefusalOf(GetLastError(), true) != DriverRefusal::kOther;
    CloseHandle(handle);
    return true;
}

void USBDeviceFactory::OSImpl::arrival(const char16_t* path) {
    if (path == nullptr) return;
    const std::u16string original(path);
    std::u16string key = original;
    GP::toLower(key);
    // A path that arrives again is examined again.
    known_[key] = false;
    if (!accepts(key, original)) return;
    known_[key] = true;
    // The owner gets the lower-cased key, the same key a later removal will report.
    if (owner_.arrival_) owner_.arrival_(USBDeviceOSHandle{key}, filter_);
}

void USBDeviceFactory::OSImpl::removal(const char16_t* path) {
    if (path == nullptr) return;
    std::u16string key(path);
    GP::toLower(key);
    auto it = known_.find(key);
    if (it == known_.end()) return;
    // Both accepted and rejected entries are erased; only accepted ones reach the callback.
    const bool accepted = it->second;
    known_.erase(it);
    if (accepted && owner_.removal_) owner_.removal_(USBDeviceOSHandle{key}, filter_);
}

void USBDeviceFactory::OSImpl::onDeviceInterfaceChange(bool removed,
                                                       const DEV_BROADCAST_DEVICEINTERFACE_W* broadcast) {
    // The name runs to the end of the record the sender sized; never read past it.
    const std::size_t header = offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name);
    // Broadcasts for other interface classes, or too short to hold any name, are ignored.
    if (broadcast == nullptr || broadcast->dbcc_size <= header || !(broadcast->dbcc_classguid == guid_))
        return;
    // The unit count comes from the record size: a dbcc_size of header plus 20 bytes gives 10
    // units, and the resize below trims at the first zero unit.
    const std::size_t units = (broadcast->dbcc_size - header) / sizeof(char16_t);
    std::u16string name(broadcast->dbcc_name, units);
    name.resize(std::char_traits<char16_t>::length(name.c_str()));
    if (removed)
        removal(name.c_str());
    else
        arrival(name.c_str());
}

USBDeviceFactory::USBDeviceFactory() : osImpl_(std::make_unique<OSImpl>(*this)) {}

USBDeviceFactory::~USBDeviceFactory() {
    // OSImpl's destructor calls stop again; the second call finds known_ empty and no listener to
    // remove.
    osImpl_->stop();
}

void USBDeviceFactory::setCallbacks(Callback arrival, Callback removal) {
    arrival_ = std::move(arrival);
    removal_ = std::move(removal);
}

bool USBDeviceFactory::start(const USBDeviceFilter& filter, bool registerForChanges) {
    // started_ reflects only whether the class could be listed, not whether any device was found.
    started_ = osImpl_->start(filter, registerForChanges);
    return started_;
}

void USBDeviceFactory::stop() {
    started_ = false;
    osImpl_->stop();
}

void USBDeviceFactory::onArrival(const char16_t* path) {
    osImpl_->arrival(path);
}

void USBDeviceFactory::onRemoval(const char16_t* path) {
    osImpl_->removal(path);
}

}  // namespace HV::HWA2
