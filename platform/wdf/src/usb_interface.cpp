// USB interfaces: their alternate settings, the selection of one, and the pipes of the setting
// in force.
#include <wdf/internal/fx_usb.h>

namespace hv::wdf {

FxUsbInterface::FxUsbInterface(FxUsbDevice* device, UCHAR index, const usb::InterfaceInfo& info)
    : FxObject(ObjectType::UsbInterface, device), device_(device), index_(index), info_(info) {}

FxUsbInterface::~FxUsbInterface() = default;

// Returns the setting at a position in the descriptor order, or null when the position is past the
// end. For example, with three settings, index 3 gives null. The pointer refers into info_ and is
// not a copy.
const usb::AlternateSetting* FxUsbInterface::setting(UCHAR settingIndex) const {
    return settingIndex < info_.settings.size() ? &info_.settings[settingIndex] : nullptr;
}

// Maps an alternate-setting number, as it appears in the descriptor, to its position in
// info_.settings, because the two need not be equal. The first match wins, and -1 means no setting
// has that number. For example, settings numbered {0, 2} give position 1 for alternate 2.
int FxUsbInterface::settingIndexOf(UCHAR alternate) const {
    for (std::size_t i = 0; i < info_.settings.size(); ++i)
        if (info_.settings[i].descriptor.bAlternateSetting == alternate) return static_cast<int>(i);
    return -1;
}

UCHAR FxUsbInterface::configuredSetting() const {
    // The lock is needed because makePipes writes configured_ together with pipes_.
    std::lock_guard guard(lock_);
    return configured_;
}

UCHAR FxUsbInterface::numPipes() {
    std::lock_guard guard(lock_);
    return static_cast<UCHAR>(pipes_.size());
}

FxUsbPipe* FxUsbInterface::pipe(UCHAR index) {
    // The reference is taken under the lock so that a concurrent removePipes cannot drop the last
    // reference before the caller uses the pipe. The caller owns this reference and must
    // dereference it.
    std::lock_guard guard(lock_);
    if (index >= pipes_.size()) return nullptr;
    pipes_[index]->reference();
    return pipes_[index];
}

// Searches only the pipes of the setting in force. The endpoint is written only when a pipe's
// handle matches.
bool FxUsbInterface::endpointOfPipeHandle(USBD_PIPE_HANDLE handle, usb::EndpointInfo* endpoint) {
    std::lock_guard guard(lock_);
    for (FxUsbPipe* p : pipes_) {
        if (p->pipeHandle() == handle) {
            *endpoint = p->endpoint();
            return true;
        }
    }
    return false;
}

// Builds one pipe per endpoint of the setting, each holding an extra reference that the interface
// keeps. pipes_ is replaced wholesale and the old list is not released here, so the previous pipes
// must already have been taken out by removePipes. If a pipe fails to finish creation, the pipes
// made so far are deleted and released, and pipes_ and configured_ stay unchanged.
NTSTATUS FxUsbInterface::makePipes(PWDF_OBJECT_ATTRIBUTES pipeAttributes, UCHAR settingIndex) {
    const usb::AlternateSetting* chosen = setting(settingIndex);
    if (!chosen) return STATUS_INVALID_PARAMETER;
    std::vector<FxUsbPipe*> made;
    for (const usb::EndpointInfo& endpoint : chosen->endpoints) {
        auto* pipe = new FxUsbPipe(this, endpoint, settingIndex);
        NTSTATUS status = pipe->finishCreate(pipeAttributes);
        if (!NT_SUCCESS(status)) {
            for (FxUsbPipe* p : made) {
                p->deleteObject();
                p->dereference();
            }
            return status;
        }
        pipe->reference();
        made.push_back(pipe);
    }
    // Only the publishing step is locked. Pipe creation runs outside the lock.
    std::lock_guard guard(lock_);
    pipes_ = std::move(made);
    configured_ = settingIndex;
    return STATUS_SUCCESS;
}

// The list is swapped out under the lock, and the pipes are stopped outside it. Stopping with
// WdfIoTargetCancelSentIo cancels I/O already sent, and the pipe's delete and the interface's
// reference release follow only after that.
void FxUsbInterface::removePipes() {
    std::vector<FxUsbPipe*> pipes;
    {
        std::lock_guard guard(lock_);
        pipes.swap(pipes_);
    }
    for (FxUsbPipe* pipe : pipes) {
        pipe->stop(WdfIoTargetCancelSentIo);
        pipe->deleteObject();
        pipe->dereference();
    }
}

NTSTATUS FxUsbInterface::selectSetting(PWDF_OBJECT_ATTRIBUTES pipeAttributes, UCHAR settingIndex) {
    requireIrqlAtMost(PASSIVE_LEVEL, "WdfUsbInterfaceSelectSetting");
    // Pipe attributes that name their own parent are refused.
    if (pipeAttributes && pipeAttributes->ParentObject) return STATUS_INVALID_PARAMETER;
    if (!device_->configured()) return STATUS_INVALID_DEVICE_STATE;
    const usb::AlternateSetting* chosen = setting(settingIndex);
    if (!chosen) return STATUS_INVALID_PARAMETER;
    // The old pipes are stopped and removed before SET_INTERFACE, so no I/O is still running on
    // them when the device switches. If the request then fails, the interface is left with no
    // pipes and configured_ keeps the old index.
    removePipes();
    // The setup packet is bmRequestType 0x01 (host-to-device, standard, recipient interface),
    // SET_INTERFACE, wValue the alternate-setting number, wIndex the interface number, and wLength
    // 0 with no data stage.
    NTSTATUS status = device_->standardRequest(
        {0x01, USB_REQUEST_SET_INTERFACE, chosen->descriptor.bAlternateSetting, number(), 0}, nullptr, 0,
        nullptr);
    if (!NT_SUCCESS(status)) return status;
    return makePipes(pipeAttributes, settingIndex);
}

// Only the interface's own references are released here. Stopping and deleting were already done
// by the pipes themselves.
void FxUsbInterface::onCleanup() {
    // The pipes (children) were deleted before us, each cancelling and waiting for its I/O.
    std::vector<FxUsbPipe*> pipes;
    {
        std::lock_guard guard(lock_);
        pipes.swap(pipes_);
    }
    for (FxUsbPipe* pipe : pipes) pipe->dereference();
}

// Resolves a handle to the object and checks its type. The caller's name is passed along for
// diagnostics.
FxUsbInterface* usbInterfaceOf(WDFUSBINTERFACE handle, const char* caller) {
    return fromHandle<FxUsbInterface>(handle, ObjectType::UsbInterface, caller);
}

}  // namespace hv::wdf

using namespace hv::wdf;

extern "C" {

UCHAR WdfUsbInterfaceGetInterfaceNumber(WDFUSBINTERFACE usbInterface) {
    return usbInterfaceOf(usbInterface, "WdfUsbInterfaceGetInterfaceNumber")->number();
}

UCHAR WdfUsbInterfaceGetNumSettings(WDFUSBINTERFACE usbInterface) {
    return usbInterfaceOf(usbInterface, "WdfUsbInterfaceGetNumSettings")->numSettings();
}

UCHAR WdfUsbInterfaceGetNumEndpoints(WDFUSBINTERFACE usbInterface, UCHAR settingIndex) {
    const hv::usb::AlternateSetting* setting =
        usbInterfaceOf(usbInterface, "WdfUsbInterfaceGetNumEndpoints")->setting(settingIndex);
    // An out-of-range setting yields 0, which looks the same as a setting with no endpoints.
    return setting ? static_cast<UCHAR>(setting->endpoints.size()) : 0;
}

void WdfUsbInterfaceGetDescriptor(WDFUSBINTERFACE usbInterface, UCHAR settingIndex,
                                  PUSB_INTERFACE_DESCRIPTOR interfaceDescriptor) {
    const hv::usb::AlternateSetting* setting =
        usbInterfaceOf(usbInterface, "WdfUsbInterfaceGetDescriptor")->setting(settingIndex);
    // If the setting index is bad, the descriptor is zero-filled rather than left as it was.
    if (!interfaceDescriptor) return;
    if (setting)
        *interfaceDescriptor = setting->descriptor;
    else
        std::memset(interfaceDescriptor, 0, sizeof *interfaceDescriptor);
}

void WdfUsbInterfaceGetEndpointInformation(WDFUSBINTERFACE usbInterface, UCHAR settingIndex,
                                           UCHAR endpointIndex, PWDF_USB_PIPE_INFORMATION endpointInfo) {
    const hv::usb::AlternateSetting* setting =
        usbInterfaceOf(usbInterface, "WdfUsbInterfaceGetEndpointInformation")->setting(settingIndex);
    // A structure of the wrong size is left untouched. A bad setting or endpoint index instead
    // resets it to its initialised empty form.
    if (!endpointInfo || endpointInfo->Size != sizeof(WDF_USB_PIPE_INFORMATION)) return;
    if (!setting || endpointIndex >= setting->endpoints.size()) {
        WDF_USB_PIPE_INFORMATION_INIT(endpointInfo);
        return;
    }
    pipeInformationOf(setting->endpoints[endpointIndex], settingIndex, endpointInfo);
}

NTSTATUS WdfUsbInterfaceSelectSetting(WDFUSBINTERFACE usbInterface, PWDF_OBJECT_ATTRIBUTES pipesAttributes,
                                      PWDF_USB_INTERFACE_SELECT_SETTING_PARAMS params) {
    FxUsbInterface* object = usbInterfaceOf(usbInterface, "WdfUsbInterfaceSelectSetting");
    if (!params || params->Size != sizeof(WDF_USB_INTERFACE_SELECT_SETTING_PARAMS))
        return STATUS_INVALID_PARAMETER;
    NTSTATUS status;
    switch (params->Type) {
        case WdfUsbInterfaceSelectSettingTypeSetting:
            status = object->selectSetting(pipesAttributes, params->Types.Interface.SettingIndex);
            break;
        // The descriptor must belong to this interface's number. Its alternate-setting number is
        // then mapped to a position before selecting.
        case WdfUsbInterfaceSelectSettingTypeDescriptor: {
            const USB_INTERFACE_DESCRIPTOR* wanted = params->Types.Descriptor.InterfaceDescriptor;
            int index = wanted && wanted->bInterfaceNumber == object->number()
                            ? object->settingIndexOf(wanted->bAlternateSetting)
                            : -1;
            status = index < 0 ? STATUS_INVALID_PARAMETER
                               : object->selectSetting(pipesAttributes, static_cast<UCHAR>(index));
            break;
        }
        default:
            status = STATUS_INVALID_PARAMETER;  // selection by a caller's own URB is not offered
    }
    frameworkLog("interface %u: select setting -> %s", object->number(), ntStatusText(status));
    return status;
}

UCHAR WdfUsbInterfaceGetConfiguredSettingIndex(WDFUSBINTERFACE usbInterface) {
    return usbInterfaceOf(usbInterface, "WdfUsbInterfaceGetConfiguredSettingIndex")->configuredSetting();
}

UCHAR WdfUsbInterfaceGetNumConfiguredPipes(WDFUSBINTERFACE usbInterface) {
    return usbInterfaceOf(usbInterface, "WdfUsbInterfaceGetNumConfiguredPipes")->numPipes();
}

WDFUSBPIPE WdfUsbInterfaceGetConfiguredPipe(WDFUSBINTERFACE usbInterface, UCHAR pipeIndex,
                                            PWDF_USB_PIPE_INFORMATION pipeInfo) {
    // pipe() returns with a reference held for this call. Pipe information is filled only when the
    // caller's structure has the expected size.
    FxUsbPipe* pipe = usbInterfaceOf(usbInterface, "WdfUsbInterfaceGetConfiguredPipe")->pipe(pipeIndex);
    if (!pipe) return nullptr;
    if (pipeInfo && pipeInfo->Size == sizeof(WDF_USB_PIPE_INFORMATION)) pipe->information(pipeInfo);
    WDFUSBPIPE handle = pipe->handleAs<WDFUSBPIPE>();
    pipe->dereference();  // the interface keeps it while the setting is in force
    return handle;
}

}  // extern "C"
