// hid.dll of the stand-in: every call is one control request on the collection's handle.
#include <hid/hidclass.h>
#include <hid/hidsdi.h>

#include <win32/windows.h>

#include <cstdlib>
#include <cstring>

// Preparsed data: a signature and the collection's capabilities.
struct HIDP_PREPARSED_DATA {
    char signature[8];
    HIDP_CAPS caps;
};

namespace {

constexpr char kSignature[8] = {'H', 'i', 'd', 'P', ' ', 'K', 'D', 'R'};

// A request waited for on its own event, whether or not the handle was opened for overlapped I/O.
bool request(HANDLE device, DWORD code, void* output, DWORD size, DWORD* returned) {
    OVERLAPPED overlapped{};
    overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (overlapped.hEvent == nullptr) {
        return false;
    }
    *returned = 0;
    BOOL ok = DeviceIoControl(device, code, nullptr, 0, output, size, returned, &overlapped);
    if (!ok && GetLastError() == ERROR_IO_PENDING) {
        ok = GetOverlappedResult(device, &overlapped, returned, TRUE);
    }
    const DWORD error = ok ? ERROR_SUCCESS : GetLastError();
    CloseHandle(overlapped.hEvent);
    SetLastError(error);
    return ok != FALSE;
}

BOOLEAN getString(HANDLE device, DWORD code, PVOID buffer, ULONG length) {
    DWORD returned = 0;
    return request(device, code, buffer, length, &returned) ? TRUE : FALSE;
}

}  // namespace

extern "C" {

void HidD_GetHidGuid(LPGUID hidGuid) {
    if (hidGuid != nullptr) {
        *hidGuid = GUID_DEVINTERFACE_HID;
    }
}

BOOLEAN HidD_GetAttributes(HANDLE device, PHIDD_ATTRIBUTES attributes) {
    HID_COLLECTION_INFORMATION information{};
    DWORD returned = 0;
    if (attributes == nullptr ||
        !request(device, IOCTL_HID_GET_COLLECTION_INFORMATION, &information, sizeof information, &returned) ||
        returned < sizeof information) {
        return FALSE;
    }
    attributes->VendorID = information.VendorID;
    attributes->ProductID = information.ProductID;
    attributes->VersionNumber = information.VersionNumber;
    return TRUE;
}

BOOLEAN HidD_GetPreparsedData(HANDLE device, PHIDP_PREPARSED_DATA* preparsedData) {
    if (preparsedData == nullptr) {
        return FALSE;
    }
    HIDP_CAPS caps{};
    DWORD returned = 0;
    if (!request(device, IOCTL_HV_HID_GET_CAPS, &caps, sizeof caps, &returned) || returned < sizeof caps) {
        return FALSE;
    }
    auto* data = static_cast<HIDP_PREPARSED_DATA*>(std::malloc(sizeof(HIDP_PREPARSED_DATA)));
    if (data == nullptr) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    std::memcpy(data->signature, kSignature, sizeof kSignature);
    data->caps = caps;
    *preparsedData = data;
    return TRUE;
}

BOOLEAN HidD_FreePreparsedData(PHIDP_PREPARSED_DATA preparsedData) {
    if (preparsedData == nullptr ||
        std::memcmp(preparsedData->signature, kSignature, sizeof kSignature) != 0) {
        return FALSE;
    }
    std::memset(preparsedData->signature, 0, sizeof kSignature);
    std::free(preparsedData);
    return TRUE;
}

NTSTATUS HidP_GetCaps(PHIDP_PREPARSED_DATA preparsedData, PHIDP_CAPS capabilities) {
    if (preparsedData == nullptr ||
        std::memcmp(preparsedData->signature, kSignature, sizeof kSignature) != 0) {
        return HIDP_STATUS_INVALID_PREPARSED_DATA;
    }
    *capabilities = preparsedData->caps;
    return HIDP_STATUS_SUCCESS;
}

BOOLEAN HidD_GetManufacturerString(HANDLE device, PVOID buffer, ULONG length) {
    return getString(device, IOCTL_HID_GET_MANUFACTURER_STRING, buffer, length);
}

BOOLEAN HidD_GetProductString(HANDLE device, PVOID buffer, ULONG length) {
    return getString(device, IOCTL_HID_GET_PRODUCT_STRING, buffer, length);
}

BOOLEAN HidD_GetSerialNumberString(HANDLE device, PVOID buffer, ULONG length) {
    return getString(device, IOCTL_HID_GET_SERIALNUMBER_STRING, buffer, length);
}

}  // extern "C"
