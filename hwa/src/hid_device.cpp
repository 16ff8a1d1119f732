/*
 * Gives the HID device kind its own OS layer: on open it fetches the HID preparsed data and caches
 * the output report length, frees that data on close, and identifies the device from HID
 * attributes and strings instead of USB descriptors. readHidInfo is shared with device discovery,
 * which calls it without strings.
 */
#include <hwa/hid_device.h>

#include "usb_device_os_impl.h"

#include <hid/hidsdi.h>

#include <atomic>
#include <mutex>

namespace HV::HWA2 {

namespace {

constexpr ULONG kHidStringBytes = 1024;

// A HID string query into a 1024-byte buffer; empty when it fails.
template <class Query>
std::u16string hidString(HANDLE handle, Query query) {
    // One unit beyond the 1024 bytes handed to the query stays zero, so the string ends even if
    // the query fills the whole buffer.
    char16_t buffer[kHidStringBytes / sizeof(char16_t) + 1] = {};
    if (!query(handle, buffer, kHidStringBytes)) return {};
    return std::u16string(buffer);
}

}  // namespace

class HIDDevice::OSImpl : public USBDevice::OSImpl {
public:
    using USBDevice::OSImpl::OSImpl;

    // The destructor runs this class's close, which frees the preparsed data before the base
    // closes the handle.
    ~OSImpl() override { close(); }

    bool open(const std::u16string& path) override {
        if (!USBDevice::OSImpl::open(path)) return false;
        PHIDP_PREPARSED_DATA data = nullptr;
        const bool got =
            withHandle([&](HANDLE handle) { return HidD_GetPreparsedData(handle, &data) != FALSE; });
        // Without preparsed data the handle is closed again, so a failed open leaves nothing held.
        if (!got || data == nullptr) {
            USBDevice::OSImpl::close();
            return false;
        }
        HIDP_CAPS caps{};
        std::uint16_t length = 0;
        // If the capabilities cannot be read the length stays 0.
        if (HidP_GetCaps(data, &caps) == HIDP_STATUS_SUCCESS) length = caps.OutputReportByteLength;
        std::lock_guard guard(lock_);
        // An open without a close in between replaces the previous data, freeing it first.
        if (preparsed_ != nullptr) HidD_FreePreparsedData(preparsed_);
        preparsed_ = data;
        outputReportLength_.store(length);
        return true;
    }

    void close() override {
        {
            std::lock_guard guard(lock_);
            if (preparsed_ != nullptr) {
                HidD_FreePreparsedData(preparsed_);
                preparsed_ = nullptr;
            }
        }
        USBDevice::OSImpl::close();
    }

    bool identify(USBDeviceInfo& info) override {
        return withHandle([&](HANDLE handle) { return DETAIL::readHidInfo(handle, info, true); });
    }

    // HID devices report no driver version, so driverVersionString fails for them.
    bool driverVersion(std::uint32_t&) override { return false; }

    std::uint16_t outputReportLength() const { return outputReportLength_.load(); }

private:
    std::mutex lock_;
    PHIDP_PREPARSED_DATA preparsed_ = nullptr;
    std::atomic<std::uint16_t> outputReportLength_{0};
};

HIDDevice::HIDDevice() : USBDevice(kKindHID) {
    setOSImpl(std::make_unique<OSImpl>(*this));
}

std::uint16_t HIDDevice::outputReportLength() const {
    return static_cast<const OSImpl*>(osImpl())->outputReportLength();
}

const GUID& hidInterfaceGuid() {
    // Asked of the HID library once; later calls return the cached value.
    static const GUID guid = [] {
        GUID value{};
        HidD_GetHidGuid(&value);
        return value;
    }();
    return guid;
}

namespace DETAIL {

bool readHidInfo(HANDLE handle, USBDeviceInfo& info, bool withStrings) {
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return false;
    HIDD_ATTRIBUTES attributes{};
    attributes.Size = sizeof attributes;
    if (!HidD_GetAttributes(handle, &attributes)) return false;
    info.vendorId = attributes.VendorID;
    info.productId = attributes.ProductID;
    info.bcdDevice = attributes.VersionNumber;
    if (withStrings) {
        info.manufacturer = hidString(handle, HidD_GetManufacturerString);
        info.product = hidString(handle, HidD_GetProductString);
        info.serialNumber = hidString(handle, HidD_GetSerialNumberString);
    }
    return true;
}

}  // namespace DETAIL

}  // namespace HV::HWA2
