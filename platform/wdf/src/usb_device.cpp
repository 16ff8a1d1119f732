// The USB target device: its creation from the device's bus, the descriptors it reads then, its
// interfaces, and the selection of the configuration.
#include <wdf/internal/fx_usb.h>

#include <algorithm>

namespace hv::wdf {

namespace {
// The framework's own standard requests wait this long before they give up.
constexpr LONGLONG kStandardRequestTimeout = WDF_REL_TIMEOUT_IN_SEC(5);
}  // namespace

FxUsbDevice::FxUsbDevice(FxDevice* device, UsbBusDevice* bus)
    : FxUsbTarget(device, device, ObjectType::UsbDevice, bus) {}

FxUsbDevice::~FxUsbDevice() = default;

// Sends a control transfer on the default pipe with a 5-second timeout, even when the target is
// stopped. *moved receives the reported byte count whether or not the request succeeded.
NTSTATUS FxUsbDevice::standardRequest(const USB_DEFAULT_PIPE_SETUP_PACKET& setup, void* data,
                                      std::uint32_t length, std::uint32_t* moved) {
    auto io = std::make_shared<UsbIo>(UsbIo::Kind::ControlTransfer, this);
    io->setup = setup;
    io->buffer.data = static_cast<std::uint8_t*>(data);
    io->buffer.length = length;
    // Configuration changes go through also while the driver has the target stopped.
    WDF_REQUEST_SEND_OPTIONS options;
    WDF_REQUEST_SEND_OPTIONS_INIT(&options, WDF_REQUEST_SEND_OPTION_IGNORE_TARGET_STATE);
    WDF_REQUEST_SEND_OPTIONS_SET_TIMEOUT(&options, kStandardRequestTimeout);
    ULONG_PTR information = 0;
    NTSTATUS status =
        sendSynchronously(nullptr, &options, std::move(io), &information, "USB standard request");
    if (moved) *moved = static_cast<std::uint32_t>(information);
    return status;
}

// Reads in three steps: the device descriptor, the 9-byte configuration header to learn
// wTotalLength, then the whole configuration. Only configuration index 0 is read. Members are
// assigned only after every check passes, so a failure leaves the object unchanged.
NTSTATUS FxUsbDevice::initialize() {
    std::uint32_t moved = 0;
    USB_DEVICE_DESCRIPTOR device{};
    NTSTATUS status =
        standardRequest({0x80, USB_REQUEST_GET_DESCRIPTOR, USB_DEVICE_DESCRIPTOR_TYPE << 8, 0, sizeof device},
                        &device, sizeof device, &moved);
    if (!NT_SUCCESS(status)) return status;
    if (moved < sizeof device || device.bDescriptorType != USB_DEVICE_DESCRIPTOR_TYPE)
        return STATUS_DEVICE_DATA_ERROR;

    USB_CONFIGURATION_DESCRIPTOR head{};
    status = standardRequest(
        {0x80, USB_REQUEST_GET_DESCRIPTOR, USB_CONFIGURATION_DESCRIPTOR_TYPE << 8, 0, sizeof head}, &head,
        sizeof head, &moved);
    if (!NT_SUCCESS(status)) return status;
    // A wTotalLength smaller than the header itself cannot describe a configuration.
    if (moved < sizeof head || head.bDescriptorType != USB_CONFIGURATION_DESCRIPTOR_TYPE ||
        head.wTotalLength < sizeof head)
        return STATUS_DEVICE_DATA_ERROR;
    // The buffer is sized from the header. A wTotalLength of 32 makes the third request ask for
    // exactly 32 bytes.
    std::vector<std::uint8_t> bytes(head.wTotalLength);
    status = standardRequest(
        {0x80, USB_REQUEST_GET_DESCRIPTOR, USB_CONFIGURATION_DESCRIPTOR_TYPE << 8, 0, head.wTotalLength},
        bytes.data(), head.wTotalLength, &moved);
    if (!NT_SUCCESS(status)) return status;
    if (moved < bytes.size()) return STATUS_DEVICE_DATA_ERROR;
    auto parsed = usb::parseConfiguration(bytes);
    // At most 0xFF interfaces are allowed, because interfaces are indexed by UCHAR.
    if (!parsed || parsed->interfaces.empty() || parsed->interfaces.size() > 0xFF)
        return STATUS_DEVICE_DATA_ERROR;

    deviceDescriptor_ = device;
    configurationBytes_ = std::move(bytes);
    configuration_ = std::move(*parsed);
    for (std::size_t i = 0; i < configuration_.interfaces.size(); ++i) {
        // Each interface is registered and referenced here. onCleanup drops that reference.
        auto* usbInterface = new FxUsbInterface(this, static_cast<UCHAR>(i), configuration_.interfaces[i]);
        usbInterface->registerObject();
        usbInterface->reference();
        interfaces_.push_back(usbInterface);
    }
    return STATUS_SUCCESS;
}

// An index past the end gives nullptr, not an error.
FxUsbInterface* FxUsbDevice::usbInterface(UCHAR index) const {
    return index < interfaces_.size() ? interfaces_[index] : nullptr;
}

// A null handle never matches. Each interface is asked in order, and the first match wins.
bool FxUsbDevice::endpointOfPipeHandle(USBD_PIPE_HANDLE handle, usb::EndpointInfo* endpoint) {
    if (!handle) return false;
    for (FxUsbInterface* usbInterface : interfaces_)
        if (usbInterface->endpointOfPipeHandle(handle, endpoint)) return true;
    return false;
}

// Validates the parameters, picks a setting index per interface, removes all pipes and sends
// SET_CONFIGURATION. It then sends SET_INTERFACE for non-zero alternates, makes pipes and fills
// the outputs for the chosen type.
NTSTATUS FxUsbDevice::selectConfig(PWDF_OBJECT_ATTRIBUTES pipeAttributes,
                                   WDF_USB_DEVICE_SELECT_CONFIG_PARAMS& params) {
    requireIrqlAtMost(PASSIVE_LEVEL, "WdfUsbTargetDeviceSelectConfig");
    if (params.Size != sizeof(WDF_USB_DEVICE_SELECT_CONFIG_PARAMS)) return STATUS_INFO_LENGTH_MISMATCH;
    // Pipe parents are set by the framework, so the caller may not name one.
    if (pipeAttributes && pipeAttributes->ParentObject) return STATUS_INVALID_PARAMETER;

    // The setting index each interface is to have.
    std::vector<UCHAR> settings(interfaces_.size(), 0);
    switch (params.Type) {
        // Pipes are removed and configured_ is cleared before SET_CONFIGURATION with value 0, so
        // both stay that way even if the request fails.
        case WdfUsbTargetDeviceSelectConfigTypeDeconfig: {
            for (FxUsbInterface* usbInterface : interfaces_) usbInterface->removePipes();
            configured_ = false;
            return standardRequest({0x00, USB_REQUEST_SET_CONFIGURATION, 0, 0, 0}, nullptr, 0, nullptr);
        }
        case WdfUsbTargetDeviceSelectConfigTypeSingleInterface:
            // Only a device with exactly one interface can use this type.
            if (interfaces_.size() != 1) return STATUS_INVALID_PARAMETER;
            break;
        // Every interface keeps setting 0.
        case WdfUsbTargetDeviceSelectConfigTypeMultiInterface:
            break;
        // Each handle is compared with the stored interface pointers. Interfaces not listed stay
        // at setting 0, and if an interface appears twice, the later pair wins.
        case WdfUsbTargetDeviceSelectConfigTypeInterfacesPairs: {
            auto& multi = params.Types.MultiInterface;
            if (!multi.Pairs || multi.NumberInterfaces == 0 || multi.NumberInterfaces > interfaces_.size())
                return STATUS_INVALID_PARAMETER;
            for (UCHAR i = 0; i < multi.NumberInterfaces; ++i) {
                const WDF_USB_INTERFACE_SETTING_PAIR& pair = multi.Pairs[i];
                auto it = std::find(interfaces_.begin(), interfaces_.end(),
                                    reinterpret_cast<FxUsbInterface*>(pair.UsbInterface));
                if (it == interfaces_.end() || pair.SettingIndex >= (*it)->numSettings())
                    return STATUS_INVALID_PARAMETER;
                settings[it - interfaces_.begin()] = pair.SettingIndex;
            }
            break;
        }
        // Descriptors are matched by interface number and by alternate-setting value, not by
        // index. settingIndexOf returns a negative value when the alternate does not exist.
        case WdfUsbTargetDeviceSelectConfigTypeInterfacesDescriptor: {
            auto& d = params.Types.Descriptor;
            if (!d.InterfaceDescriptors || d.NumInterfaceDescriptors == 0) return STATUS_INVALID_PARAMETER;
            for (ULONG i = 0; i < d.NumInterfaceDescriptors; ++i) {
                const USB_INTERFACE_DESCRIPTOR* wanted = d.InterfaceDescriptors[i];
                if (!wanted) return STATUS_INVALID_PARAMETER;
                auto it = std::find_if(interfaces_.begin(), interfaces_.end(), [&](FxUsbInterface* x) {
                    return x->number() == wanted->bInterfaceNumber;
                });
                int index = it == interfaces_.end() ? -1 : (*it)->settingIndexOf(wanted->bAlternateSetting);
                if (index < 0) return STATUS_INVALID_PARAMETER;
                settings[it - interfaces_.begin()] = static_cast<UCHAR>(index);
            }
            break;
        }
        default:
            return STATUS_INVALID_PARAMETER;  // selection by a caller's own URB is not offered
    }

    // Old pipes go first, so a failed request leaves none behind.
    for (FxUsbInterface* usbInterface : interfaces_) usbInterface->removePipes();
    configured_ = false;
    NTSTATUS status = standardRequest(
        {0x00, USB_REQUEST_SET_CONFIGURATION, configuration_.descriptor.bConfigurationValue, 0, 0}, nullptr,
        0, nullptr);
    if (!NT_SUCCESS(status)) return status;
    for (std::size_t i = 0; i < interfaces_.size(); ++i) {
        FxUsbInterface* usbInterface = interfaces_[i];
        // The device starts every interface at its setting 0; others need SET_INTERFACE.
        const usb::AlternateSetting* setting = usbInterface->setting(settings[i]);
        if (setting->descriptor.bAlternateSetting != 0) {
            // Alternate 2 on interface 1 sends wValue 2 and wIndex 1, with recipient interface
            // (0x01).
            status = standardRequest({0x01, USB_REQUEST_SET_INTERFACE, setting->descriptor.bAlternateSetting,
                                      usbInterface->number(), 0},
                                     nullptr, 0, nullptr);
            if (!NT_SUCCESS(status)) return status;
        }
        // A failure here returns with earlier interfaces already holding pipes while configured_
        // stays false.
        status = usbInterface->makePipes(pipeAttributes, settings[i]);
        if (!NT_SUCCESS(status)) return status;
    }
    configured_ = true;
    // Single fills the interface handle and pipe count. Pairs and MultiInterface fill the count of
    // all interfaces. The Descriptor type fills nothing.
    if (params.Type == WdfUsbTargetDeviceSelectConfigTypeSingleInterface) {
        params.Types.SingleInterface.ConfiguredUsbInterface = interfaces_[0]->handleAs<WDFUSBINTERFACE>();
        params.Types.SingleInterface.NumberConfiguredPipes = interfaces_[0]->numPipes();
    } else if (params.Type != WdfUsbTargetDeviceSelectConfigTypeInterfacesDescriptor) {
        params.Types.MultiInterface.NumberOfConfiguredInterfaces = static_cast<UCHAR>(interfaces_.size());
    }
    return STATUS_SUCCESS;
}

void FxUsbDevice::onCleanup() {
    // The interfaces (children) are gone already; drop our hold on them.
    FxUsbTarget::onCleanup();
    std::vector<FxUsbInterface*> interfaces;
    // Swapping empties interfaces_ first, so usbInterface() returns nullptr from then on.
    interfaces.swap(interfaces_);
    for (FxUsbInterface* usbInterface : interfaces) usbInterface->dereference();
}

FxUsbDevice* usbDeviceOf(WDFUSBDEVICE handle, const char* caller) {
    return fromHandle<FxUsbDevice>(handle, ObjectType::UsbDevice, caller);
}

}  // namespace hv::wdf

using namespace hv::wdf;

namespace {

// Creates the USB target only for a device whose bus device is a UsbBusDevice. If initialize
// fails, the object is deleted and *usbDevice stays null. The outcome is logged either way.
NTSTATUS createUsbDevice(WDFDEVICE device, PWDF_OBJECT_ATTRIBUTES attributes, WDFUSBDEVICE* usbDevice,
                         const char* caller) {
    requireIrqlAtMost(PASSIVE_LEVEL, caller);
    if (!usbDevice) return STATUS_INVALID_PARAMETER;
    *usbDevice = nullptr;
    FxDevice* fx = fromHandle<FxDevice>(device, ObjectType::Device, caller);
    // The parent may be omitted or be the device itself, nothing else.
    if (attributes && attributes->ParentObject && attributes->ParentObject != device)
        return STATUS_INVALID_PARAMETER;
    auto* bus = dynamic_cast<UsbBusDevice*>(fx->busDevice());
    if (!bus) return STATUS_INVALID_DEVICE_REQUEST;  // not a device of the USB bus
    auto* object = new FxUsbDevice(fx, bus);
    NTSTATUS status = object->finishCreate(attributes);
    if (!NT_SUCCESS(status)) return status;
    status = object->initialize();
    frameworkLog("USB target device of %p -> %s", static_cast<void*>(fx), ntStatusText(status));
    if (!NT_SUCCESS(status)) {
        object->deleteObject();
        return status;
    }
    *usbDevice = object->handleAs<WDFUSBDEVICE>();
    return STATUS_SUCCESS;
}

}  // namespace

extern "C" {

NTSTATUS WdfUsbTargetDeviceCreate(WDFDEVICE device, PWDF_OBJECT_ATTRIBUTES attributes,
                                  WDFUSBDEVICE* usbDevice) {
    return createUsbDevice(device, attributes, usbDevice, "WdfUsbTargetDeviceCreate");
}

NTSTATUS WdfUsbTargetDeviceCreateWithParameters(WDFDEVICE device, PWDF_USB_DEVICE_CREATE_CONFIG config,
                                                PWDF_OBJECT_ATTRIBUTES attributes, WDFUSBDEVICE* usbDevice) {
    if (usbDevice) *usbDevice = nullptr;
    // Needs the exact structure size and contract version 602. *usbDevice was nulled before this
    // check.
    if (!config || config->Size != sizeof(WDF_USB_DEVICE_CREATE_CONFIG) ||
        config->USBDClientContractVersion != USBD_CLIENT_CONTRACT_VERSION_602)
        return STATUS_INVALID_PARAMETER;
    return createUsbDevice(device, attributes, usbDevice, "WdfUsbTargetDeviceCreateWithParameters");
}

NTSTATUS WdfUsbTargetDeviceRetrieveInformation(WDFUSBDEVICE usbDevice,
                                               PWDF_USB_DEVICE_INFORMATION information) {
    FxUsbDevice* device = usbDeviceOf(usbDevice, "WdfUsbTargetDeviceRetrieveInformation");
    if (!information || information->Size != sizeof(WDF_USB_DEVICE_INFORMATION))
        return STATUS_INVALID_PARAMETER;
    // The reported versions are fixed. Speed is always reported as high. The self-powered and
    // remote-wakeup traits come from bmAttributes, and 0x20 is the remote-wakeup bit there in the
    // USB configuration descriptor.
    information->UsbdVersionInformation.USBDI_Version = 0x600;
    information->UsbdVersionInformation.Supported_USB_Version = 0x200;
    information->HcdPortCapabilities = 0;
    UCHAR attributes = device->configuration().descriptor.bmAttributes;
    information->Traits = WDF_USB_DEVICE_TRAIT_AT_HIGH_SPEED;
    if (attributes & USB_CONFIG_SELF_POWERED) information->Traits |= WDF_USB_DEVICE_TRAIT_SELF_POWERED;
    if (attributes & 0x20) information->Traits |= WDF_USB_DEVICE_TRAIT_REMOTE_WAKE_CAPABLE;
    return STATUS_SUCCESS;
}

void WdfUsbTargetDeviceGetDeviceDescriptor(WDFUSBDEVICE usbDevice, PUSB_DEVICE_DESCRIPTOR descriptor) {
    requireIrqlAtMost(DISPATCH_LEVEL, "WdfUsbTargetDeviceGetDeviceDescriptor");
    FxUsbDevice* device = usbDeviceOf(usbDevice, "WdfUsbTargetDeviceGetDeviceDescriptor");
    if (descriptor) *descriptor = device->deviceDescriptor();
}

NTSTATUS WdfUsbTargetDeviceRetrieveConfigDescriptor(WDFUSBDEVICE usbDevice, PVOID configDescriptor,
                                                    PUSHORT configDescriptorLength) {
    requireIrqlAtMost(DISPATCH_LEVEL, "WdfUsbTargetDeviceRetrieveConfigDescriptor");
    FxUsbDevice* device = usbDeviceOf(usbDevice, "WdfUsbTargetDeviceRetrieveConfigDescriptor");
    if (!configDescriptorLength) return STATUS_INVALID_PARAMETER;
    const auto& bytes = device->configurationBytes();
    auto needed = static_cast<USHORT>(bytes.size());
    // A null or short buffer returns the size needed. A 32-byte configuration asked for with room
    // for 16 sets the length to 32 and returns STATUS_BUFFER_TOO_SMALL.
    if (!configDescriptor || *configDescriptorLength < needed) {
        *configDescriptorLength = needed;
        return STATUS_BUFFER_TOO_SMALL;
    }
    std::memcpy(configDescriptor, bytes.data(), needed);
    *configDescriptorLength = needed;
    return STATUS_SUCCESS;
}

UCHAR WdfUsbTargetDeviceGetNumInterfaces(WDFUSBDEVICE usbDevice) {
    requireIrqlAtMost(DISPATCH_LEVEL, "WdfUsbTargetDeviceGetNumInterfaces");
    return usbDeviceOf(usbDevice, "WdfUsbTargetDeviceGetNumInterfaces")->numInterfaces();
}

WDFUSBINTERFACE WdfUsbTargetDeviceGetInterface(WDFUSBDEVICE usbDevice, UCHAR interfaceIndex) {
    requireIrqlAtMost(DISPATCH_LEVEL, "WdfUsbTargetDeviceGetInterface");
    FxUsbInterface* usbInterface =
        usbDeviceOf(usbDevice, "WdfUsbTargetDeviceGetInterface")->usbInterface(interfaceIndex);
    // An index out of range gives a null handle.
    return usbInterface ? usbInterface->handleAs<WDFUSBINTERFACE>() : nullptr;
}

NTSTATUS WdfUsbTargetDeviceSelectConfig(WDFUSBDEVICE usbDevice, PWDF_OBJECT_ATTRIBUTES pipeAttributes,
                                        PWDF_USB_DEVICE_SELECT_CONFIG_PARAMS params) {
    FxUsbDevice* device = usbDeviceOf(usbDevice, "WdfUsbTargetDeviceSelectConfig");
    if (!params) return STATUS_INVALID_PARAMETER;
    NTSTATUS status = device->selectConfig(pipeAttributes, *params);
    frameworkLog("select configuration (type %d) -> %s", params->Type, ntStatusText(status));
    return status;
}

WDFIOTARGET WdfUsbTargetDeviceGetIoTarget(WDFUSBDEVICE usbDevice) {
    return usbDeviceOf(usbDevice, "WdfUsbTargetDeviceGetIoTarget")->handleAs<WDFIOTARGET>();
}

}  // extern "C"
