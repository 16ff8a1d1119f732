// SetupDi enumeration of device interfaces: a snapshot of what the driver host publishes.
#include <win32/internal/device_io.h>
#include <win32/internal/last_error.h>
#include <win32/setupapi.h>

#include <cstring>
#include <mutex>
#include <set>

namespace hv::win32 {
namespace {

struct DeviceInfoSet {
    std::vector<PublishedInterface> interfaces;
};

struct LiveSets {
    std::mutex lock;
    std::set<DeviceInfoSet*> sets;
};

LiveSets& liveSets() {
    static LiveSets* live = new LiveSets;
    return *live;
}

// The set behind a handle; it stays valid until SetupDiDestroyDeviceInfoList, which callers do
// not race with their own enumeration.
DeviceInfoSet* setOf(HDEVINFO handle) {
    auto* set = static_cast<DeviceInfoSet*>(handle);
    std::lock_guard guard(liveSets().lock);
    if (!liveSets().sets.count(set)) {
        setLastErrorInternal(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return set;
}

BOOL fail(DWORD error) {
    setLastErrorInternal(error);
    return FALSE;
}

char16_t fold(char16_t c) {
    return c >= u'A' && c <= u'Z' ? char16_t(c - u'A' + u'a') : c;
}

bool startsWithNoCase(std::u16string_view text, std::u16string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (fold(text[i]) != fold(prefix[i])) return false;
    return true;
}

// Media class: the class of the audio devices this system publishes.
constexpr GUID kMediaClass = {0x4d36e96c, 0xe325, 0x11ce, {0xbf, 0xc1, 0x08, 0x00, 0x2b, 0xe1, 0x03, 0x18}};

}  // namespace
}  // namespace hv::win32

using namespace hv::win32;

extern "C" {

HDEVINFO SetupDiGetClassDevsW(const GUID* classGuid, PCWSTR enumerator, HWND, DWORD flags) {
    if (!(flags & DIGCF_DEVICEINTERFACE) || (!classGuid && !(flags & DIGCF_ALLCLASSES))) {
        // Device-setup classes (without DIGCF_DEVICEINTERFACE) are not offered here.
        setLastErrorInternal(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    auto* set = new DeviceInfoSet;
    std::u16string prefix;
    if (enumerator && *enumerator) prefix = u"\\\\?\\" + std::u16string(enumerator) + u"#";
    for (PublishedInterface& entry : publishedInterfaces()) {
        if (!(flags & DIGCF_ALLCLASSES) && !(entry.classGuid == *classGuid)) continue;
        if (!prefix.empty() && !startsWithNoCase(entry.path, prefix)) continue;
        set->interfaces.push_back(std::move(entry));
    }
    std::lock_guard guard(liveSets().lock);
    liveSets().sets.insert(set);
    return set;
}

BOOL SetupDiEnumDeviceInterfaces(HDEVINFO deviceInfoSet, PSP_DEVINFO_DATA, const GUID* interfaceClassGuid,
                                 DWORD memberIndex, PSP_DEVICE_INTERFACE_DATA data) {
    DeviceInfoSet* set = setOf(deviceInfoSet);
    if (!set) return FALSE;
    if (!interfaceClassGuid || !data) return fail(ERROR_INVALID_PARAMETER);
    if (data->cbSize != sizeof(SP_DEVICE_INTERFACE_DATA)) return fail(ERROR_INVALID_USER_BUFFER);
    DWORD seen = 0;
    for (std::size_t i = 0; i < set->interfaces.size(); ++i) {
        if (!(set->interfaces[i].classGuid == *interfaceClassGuid)) continue;
        if (seen++ != memberIndex) continue;
        data->InterfaceClassGuid = set->interfaces[i].classGuid;
        data->Flags = SPINT_ACTIVE;
        data->Reserved = i + 1;  // which interface of the set this is
        return TRUE;
    }
    return fail(ERROR_NO_MORE_ITEMS);
}

BOOL SetupDiGetDeviceInterfaceDetailW(HDEVINFO deviceInfoSet, PSP_DEVICE_INTERFACE_DATA data,
                                      PSP_DEVICE_INTERFACE_DETAIL_DATA_W detail, DWORD detailSize,
                                      PDWORD requiredSize, PSP_DEVINFO_DATA deviceInfoData) {
    DeviceInfoSet* set = setOf(deviceInfoSet);
    if (!set) return FALSE;
    if (!data || data->cbSize != sizeof(SP_DEVICE_INTERFACE_DATA) || data->Reserved == 0 ||
        data->Reserved > set->interfaces.size())
        return fail(ERROR_INVALID_PARAMETER);
    const PublishedInterface& entry = set->interfaces[data->Reserved - 1];
    DWORD needed = static_cast<DWORD>(offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_W, DevicePath) +
                                      (entry.path.size() + 1) * sizeof(WCHAR));
    if (requiredSize) *requiredSize = needed;
    if (!detail) return fail(detailSize ? ERROR_INVALID_USER_BUFFER : ERROR_INSUFFICIENT_BUFFER);
    if (detail->cbSize != sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W)) return fail(ERROR_INVALID_USER_BUFFER);
    if (detailSize < needed) return fail(ERROR_INSUFFICIENT_BUFFER);
    if (deviceInfoData) {
        if (deviceInfoData->cbSize != sizeof(SP_DEVINFO_DATA)) return fail(ERROR_INVALID_USER_BUFFER);
        deviceInfoData->ClassGuid = kMediaClass;
        deviceInfoData->DevInst = static_cast<DWORD>(data->Reserved);
        deviceInfoData->Reserved = 0;
    }
    std::memcpy(detail->DevicePath, entry.path.c_str(), (entry.path.size() + 1) * sizeof(WCHAR));
    return TRUE;
}

BOOL SetupDiDestroyDeviceInfoList(HDEVINFO deviceInfoSet) {
    auto* set = static_cast<DeviceInfoSet*>(deviceInfoSet);
    {
        std::lock_guard guard(liveSets().lock);
        if (!liveSets().sets.erase(set)) return fail(ERROR_INVALID_HANDLE);
    }
    delete set;
    return TRUE;
}

}  // extern "C"
