// Static children of the device and the query interfaces they offer.
#include "device.h"

#include "debug_print.h"
#include "status_names.h"
#include "string_base.h"

namespace {

constexpr LCID kEnglishUs = 0x409;

void interfaceReferenceNoOp(PVOID) {}
void interfaceDereferenceNoOp(PVOID) {}

ULONG textLength(const WCHAR* text) {
    ULONG length = 0;
    if (text)
        while (text[length]) ++length;
    return length;
}

StringBase<unsigned short> makeString(const WCHAR* text) {
    StringBase<unsigned short> string;
    string.clone(reinterpret_cast<const unsigned short*>(text ? text : u""), textLength(text));
    return string;
}

}  // namespace

NTSTATUS Device::createChildDevice(WDFDEVICE parent, const WCHAR* enumerator, const WCHAR* deviceName,
                                   const WCHAR* location, const WCHAR* description, const WCHAR* instanceId,
                                   WDFDEVICE* child) {
    *child = nullptr;
    PNP_BUS_INFORMATION busInformation{GUID_BUS_TYPE_INTERNAL, PNPBus, 0};
    WdfDeviceSetBusInformationForChildren(parent, &busInformation);

    PWDFDEVICE_INIT init = WdfPdoInitAllocate(parent);
    if (!init) {
        HV_DEBUG_PRINT("Device::createChildDevice: PdoInitAllocate() failed!\n");
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    WdfDeviceInitSetDeviceType(init, FILE_DEVICE_BUS_EXTENDER);

    const WCHAR separator[] = u"\\";
    StringBase<unsigned short> id =
        makeString(enumerator).concat(makeString(separator)).concat(makeString(deviceName));
    StringBase<unsigned short> instance = makeString(instanceId);
    StringBase<unsigned short> text = makeString(description);
    StringBase<unsigned short> place = makeString(location);
    // An empty instance id (a device without a serial number) is a text of its own, not a failure.
    if (id.empty() || !instance.text() || text.empty() || place.empty()) {
        WdfDeviceInitFree(init);
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    const UNICODE_STRING idString = id.unicodeString();
    const UNICODE_STRING instanceString = instance.unicodeString();
    const UNICODE_STRING descriptionString = text.unicodeString();
    const UNICODE_STRING locationString = place.unicodeString();

    NTSTATUS status = WdfPdoInitAssignDeviceID(init, &idString);
    const char* failure = "Device::createChildDevice: PdoInitAssignDeviceID() failed with status %X (%s)!\n";
    if (NT_SUCCESS(status)) {
        status = WdfPdoInitAssignInstanceID(init, &instanceString);
        failure = "Device::createChildDevice: PdoInitAssignInstanceID() failed with status %X (%s)!\n";
    }
    if (NT_SUCCESS(status)) {
        status = WdfPdoInitAddHardwareID(init, &idString);
        failure = "Device::createChildDevice: PdoInitAddHardwareID() failed with status %X (%s)!\n";
    }
    if (NT_SUCCESS(status)) {
        status = WdfPdoInitAddCompatibleID(init, &idString);
        failure = "Device::createChildDevice: PdoInitAddCompatibleID() failed with status %X (%s)!\n";
    }
    if (NT_SUCCESS(status)) {
        status = WdfPdoInitAddDeviceText(init, &descriptionString, &locationString, kEnglishUs);
        failure = "Device::createChildDevice: PdoInitAddDeviceText() failed with status %X (%s)!\n";
    }
    if (!NT_SUCCESS(status)) {
        HV_DEBUG_PRINT(failure, status, getStatusName(status));
        WdfDeviceInitFree(init);
        return status;
    }
    WdfPdoInitSetDefaultLocale(init, kEnglishUs);

    WDFDEVICE created = nullptr;
    status = WdfDeviceCreate(&init, WDF_NO_OBJECT_ATTRIBUTES, &created);
    if (!NT_SUCCESS(status)) {
        HV_DEBUG_PRINT("Device::createChildDevice: DeviceCreate(hChildDevice) failed with status %X (%s)!\n",
                       status, getStatusName(status));
        WdfDeviceInitFree(init);
        return status;
    }
    status = WdfFdoAddStaticChild(parent, created);
    if (!NT_SUCCESS(status)) {
        HV_DEBUG_PRINT(
            "Device::createChildDevice: FdoAddStaticChild(hChildDevice) failed with status %X (%s)!\n",
            status, getStatusName(status));
        WdfObjectDelete(created);
        return status;
    }
    *child = created;
    return STATUS_SUCCESS;
}

NTSTATUS Device::registerInterface(WDFDEVICE child, PINTERFACE record, USHORT size, USHORT version,
                                   const GUID& interfaceType, PVOID context, PINTERFACE_REFERENCE reference,
                                   PINTERFACE_DEREFERENCE dereference) {
    record->Size = size;
    record->Version = version;
    record->Context = context;
    record->InterfaceReference = reference ? reference : interfaceReferenceNoOp;
    record->InterfaceDereference = dereference ? dereference : interfaceDereferenceNoOp;

    WDF_QUERY_INTERFACE_CONFIG config;
    WDF_QUERY_INTERFACE_CONFIG_INIT(&config, record, &interfaceType, nullptr);
    config.SendQueryToParent = FALSE;
    config.ImportInterface = FALSE;
    NTSTATUS status = WdfDeviceAddQueryInterface(child, &config);
    if (!NT_SUCCESS(status)) {
        HV_DEBUG_PRINT("Device::registerInterface: AddQueryInterface() failed with status %X (%s)!\n", status,
                       getStatusName(status));
    }
    return status;
}
