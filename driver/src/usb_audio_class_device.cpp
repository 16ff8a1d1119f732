#include "usb_audio_class_device.h"

#include "debug_print.h"
#include "midi_event_packer.h"
#include "request_lengths.h"
#include "status_names.h"
#include "usb_audio_format.h"

#include <wdf/kernel_types.h>

#include <hvaudio_guid.h>
#include <hvaudio_protocol.h>

#include <cstring>
#include <initializer_list>

namespace {

constexpr LONGLONG kClassRequestTimeout = WDF_REL_TIMEOUT_IN_SEC(1);
constexpr UCHAR kSamplingFrequencyControl = 1;
constexpr ULONG kMidiEventSize = 4;

}  // namespace

USBAudioClassDevice::USBAudioClassDevice()
    : pipesRunning_(0),
      controlInterface_(nullptr),
      audioInInterface_(nullptr),
      audioOutInterface_(nullptr),
      midiInterface_(nullptr),
      controlIn_(nullptr),
      audioInPipe_(nullptr),
      audioOutPipe_(nullptr),
      feedbackPipe_(nullptr),
      midiIn_(nullptr),
      midiOut_(nullptr),
      midiOutPacketsPerTransfer_(0),
      midiWritesInFlight_(0),
      midiSysExCarry_{},
      clockEntity_(0),
      deviceByte_(0) {}

NTSTATUS USBAudioClassDevice::init(PWDFDEVICE_INIT deviceInit) {
    NTSTATUS status = USBAudioDevice::init(deviceInit);
    if (!NT_SUCCESS(status)) return status;
    status = AudioMidiDeviceClientImpl::init(device_);
    if (!NT_SUCCESS(status)) {
        HV_DEBUG_PRINT(
            "USBAudioClassDevice::init: AudioMidiDeviceClientImpl::init() failed with status %X (%s)!\n",
            status, getStatusName(status));
    }
    return status;
}

void USBAudioClassDevice::setStreamFormat(UCHAR clockEntity, ULONG numInputs, ULONG numOutputs) {
    clockEntity_ = clockEntity;
    USBAudioDevice::setStreamFormat(StreamFormat{44100, USBAudioFormat::kPCM24, numInputs, numOutputs});
}

GUID USBAudioClassDevice::getInterfaceGuid() {
    return GUID_DEVINTERFACE_HVAUDIO;
}

// ---- Hardware ---------------------------------------------------------------------------------------

NTSTATUS USBAudioClassDevice::prepareHardware(WDFCMRESLIST resourcesRaw, WDFCMRESLIST resourcesTranslated) {
    NTSTATUS status = USBDFUDevice::prepareHardware(resourcesRaw, resourcesTranslated);
    if (!NT_SUCCESS(status)) return status;

    WDF_USB_DEVICE_SELECT_CONFIG_PARAMS params;
    if (isInDfuMode()) {
        // The firmware loader has one interface; nothing of the audio part is there.
        WDF_USB_DEVICE_SELECT_CONFIG_PARAMS_INIT_SINGLE_INTERFACE(&params);
    } else {
        WDF_USB_DEVICE_SELECT_CONFIG_PARAMS_INIT_MULTIPLE_INTERFACES(&params, 0, nullptr);
    }
    status = WdfUsbTargetDeviceSelectConfig(usbDevice_, WDF_NO_OBJECT_ATTRIBUTES, &params);
    if (!NT_SUCCESS(status)) {
        HV_DEBUG_PRINT(
            "USBAudioClassDevice::prepareHardware: UsbTargetDeviceSelectConfig() failed with status %X "
            "(%s)!\n",
            status, getStatusName(status));
        return status;
    }
    if (isInDfuMode()) return status;

    status = findInterfacesAndPipes();
    if (!NT_SUCCESS(status)) return status;

    if (!initUSBAudioStreaming(audioInPipe_, audioOutPipe_, feedbackPipe_)) {
        HV_DEBUG_PRINT("USBAudioClassDevice::prepareHardware: initUSBAudioStreaming() failed!\n");
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    return connectToAudioMIDIDevice(device_, serialNumber());
}

NTSTATUS USBAudioClassDevice::findInterfacesAndPipes() {
    controlInterface_ = WdfUsbTargetDeviceGetInterface(usbDevice_, kControlInterfaceIndex);
    if (!controlInterface_) {
        HV_DEBUG_PRINT(
            "USBAudioClassDevice::prepareHardware: WdfUsbTargetDeviceGetInterface(CONTROL) failed!\n");
        return STATUS_INVALID_PARAMETER;
    }
    controlIn_ = findPipe(controlInterface_, kControlInEndpoint, PipeTypeInterrupt);
    if (controlIn_) {
        NTSTATUS status = preparePipeAsContinuousReader(controlIn_);
        if (!NT_SUCCESS(status)) {
            HV_DEBUG_PRINT(
                "USBAudioClassDevice::prepareHardware: preparePipeAsContinuousReader(CONTROLIN) failed!\n");
            return status;
        }
    }

    audioInInterface_ = WdfUsbTargetDeviceGetInterface(usbDevice_, kAudioInInterfaceIndex);
    if (!audioInInterface_) {
        HV_DEBUG_PRINT(
            "USBAudioClassDevice::prepareHardware: WdfUsbTargetDeviceGetInterface(AUDIOIN) failed!\n");
        return STATUS_INVALID_PARAMETER;
    }
    NTSTATUS status = selectAlternateSetting(audioInInterface_, kStreamingSetting);
    if (!NT_SUCCESS(status)) {
        HV_DEBUG_PRINT(
            "USBAudioClassDevice::prepareHardware: selectAlternateSetting(AUDIOIN) failed with status %X "
            "(%s)!\n",
            status, getStatusName(status));
        return status;
    }
    audioInPipe_ = findPipe(audioInInterface_, kAudioInEndpoint, PipeTypeIsochronous);
    if (!audioInPipe_) {
        HV_DEBUG_PRINT("USBAudioClassDevice::prepareHardware: findPipe(AUDIOIN) failed!\n");
        return STATUS_INVALID_PARAMETER;
    }

    audioOutInterface_ = WdfUsbTargetDeviceGetInterface(usbDevice_, kAudioOutInterfaceIndex);
    if (!audioOutInterface_) {
        HV_DEBUG_PRINT(
            "USBAudioClassDevice::prepareHardware: WdfUsbTargetDeviceGetInterface(AUDIOOUT) failed!\n");
        return STATUS_INVALID_PARAMETER;
    }
    status = selectAlternateSetting(audioOutInterface_, kStreamingSetting);
    if (!NT_SUCCESS(status)) {
        HV_DEBUG_PRINT(
            "USBAudioClassDevice::prepareHardware: selectAlternateSetting(AUDIOOUT) failed with status %X "
            "(%s)!\n",
            status, getStatusName(status));
        return status;
    }
    audioOutPipe_ = findPipe(audioOutInterface_, kAudioOutEndpoint, PipeTypeIsochronous);
    if (!audioOutPipe_) {
        HV_DEBUG_PRINT("USBAudioClassDevice::prepareHardware: findPipe(AUDIOOUT) failed!\n");
        return STATUS_INVALID_PARAMETER;
    }
    feedbackPipe_ = findPipe(audioOutInterface_, kFeedbackEndpoint, PipeTypeIsochronous);
    if (feedbackPipe_) {
        WDF_USB_PIPE_INFORMATION information;
        WDF_USB_PIPE_INFORMATION_INIT(&information);
        WdfUsbTargetPipeGetInformation(feedbackPipe_, &information);
        if (information.Interval > kMaxFeedbackInterval) feedbackPipe_ = nullptr;
    }

    midiInterface_ = nullptr;
    midiIn_ = nullptr;
    for (UCHAR index = kFirstMidiInterfaceIndex; index != 0; ++index) {
        WDFUSBINTERFACE candidate = WdfUsbTargetDeviceGetInterface(usbDevice_, index);
        if (!candidate) break;
        midiIn_ = findPipe(candidate, kMidiInEndpoint, PipeTypeBulk);
        if (midiIn_) {
            midiInterface_ = candidate;
            break;
        }
    }
    if (!midiInterface_) {
        HV_DEBUG_PRINT(
            "USBAudioClassDevice::prepareHardware: WdfUsbTargetDeviceGetInterface(MIDI) failed!\n");
        return STATUS_INVALID_PARAMETER;
    }
    status = preparePipeAsContinuousReader(midiIn_);
    if (!NT_SUCCESS(status)) {
        HV_DEBUG_PRINT(
            "USBAudioClassDevice::prepareHardware: preparePipeAsContinuousReader(MIDIInPipe) failed!\n");
        return status;
    }
    midiOut_ = findPipe(midiInterface_, kMidiOutEndpoint, PipeTypeBulk);
    if (!midiOut_) {
        HV_DEBUG_PRINT("USBAudioClassDevice::prepareHardware: findPipe(MIDIOUT) failed!\n");
        return STATUS_INVALID_PARAMETER;
    }
    WDF_USB_PIPE_INFORMATION information;
    WDF_USB_PIPE_INFORMATION_INIT(&information);
    WdfUsbTargetPipeGetInformation(midiOut_, &information);
    const ULONG packetSize = information.MaximumPacketSize;
    midiOutPacketsPerTransfer_ = packetSize > 515              ? 128
                                 : packetSize < kMidiEventSize ? 16
                                                               : packetSize / kMidiEventSize;
    return STATUS_SUCCESS;
}

NTSTATUS USBAudioClassDevice::releaseHardware(WDFCMRESLIST resourcesTranslated) {
    waitForPendingRequests();
    releaseUSBAudioStreaming();
    disconnectFromAudioMIDIDevice();
    controlIn_ = nullptr;
    audioInPipe_ = nullptr;
    audioOutPipe_ = nullptr;
    feedbackPipe_ = nullptr;
    midiIn_ = nullptr;
    midiOut_ = nullptr;
    controlInterface_ = audioInInterface_ = audioOutInterface_ = midiInterface_ = nullptr;
    return USBDFUDevice::releaseHardware(resourcesTranslated);
}

// ---- Power ------------------------------------------------------------------------------------------

NTSTATUS USBAudioClassDevice::startRunningPipes() {
    struct Running {
        WDFUSBPIPE pipe;
        const char* failure;
    };
    const Running pipes[] = {
        {controlIn_,
         "USBAudioClassDevice::deviceD0Entry: startPipe(ControlIn) failed with status %X (%s)!\n"},
        {midiIn_, "USBAudioClassDevice::deviceD0Entry: startPipe(MIDIIn) failed with status %X (%s)!\n"},
        {midiOut_, "USBAudioClassDevice::deviceD0Entry: startPipe(MIDIOut) failed with status %X (%s)!\n"},
    };
    for (const Running& running : pipes) {
        if (!running.pipe) continue;
        NTSTATUS status = startPipe(running.pipe);
        if (!NT_SUCCESS(status)) {
            HV_DEBUG_PRINT(running.failure, status, getStatusName(status));
            return status;
        }
    }
    WriteUCharRelease(&pipesRunning_, UCHAR(1));
    return STATUS_SUCCESS;
}

void USBAudioClassDevice::stopRunningPipes() {
    for (WDFUSBPIPE pipe : {controlIn_, midiIn_, midiOut_})
        if (pipe) stopPipe(pipe);
}

NTSTATUS USBAudioClassDevice::deviceD0Entry(WDF_POWER_DEVICE_STATE previousState) {
    NTSTATUS status = USBAudioDevice::deviceD0Entry(previousState);
    if (!NT_SUCCESS(status)) return status;
    if (dfuMode() >= kDfuModeDevice) return STATUS_SUCCESS;
    return startRunningPipes();
}

NTSTATUS USBAudioClassDevice::deviceD0Exit(WDF_POWER_DEVICE_STATE targetState) {
    WriteUCharRelease(&pipesRunning_, UCHAR(0));
    stopRunningPipes();
    return USBAudioDevice::deviceD0Exit(targetState);
}

NTSTATUS USBAudioClassDevice::selfManagedIoSuspend() {
    // Blocks the kernel-streaming exchange before streaming stops.
    WriteUCharRelease(&pipesRunning_, UCHAR(0));
    return USBAudioDevice::selfManagedIoSuspend();
}

void USBAudioClassDevice::onContinuousReaderData(WDFUSBPIPE pipe, WDFMEMORY memory, size_t byteCount,
                                                 LONGLONG) {
    // The 6-byte reports of the control interface are not used.
    if (!pipe || pipe != midiIn_) return;
    size_t size = 0;
    auto* data = static_cast<const UCHAR*>(WdfMemoryGetBuffer(memory, &size));
    onMidiInData(data, byteCount < size ? byteCount : size);
}

void USBAudioClassDevice::fileCleanup(WDFFILEOBJECT fileObject) {
    USBAudioDevice::fileCleanup(fileObject);
}

// ---- Class requests -----------------------------------------------------------------------------------

NTSTATUS USBAudioClassDevice::classRequest(AudioClassRequest* record, bool toDevice) {
    if (record->request < kClassRequestCur || record->request > kClassRequestMem || record->entityId == 0 ||
        record->length == 0)
        return STATUS_INVALID_PARAMETER;
    if (!usbDevice_) return STATUS_INVALID_DEVICE_STATE;
    // RANGE goes out as MEM; the firmware has always answered it there.
    const UCHAR bRequest = static_cast<UCHAR>(record->request | 1);
    WDF_USB_CONTROL_SETUP_PACKET packet;
    WDF_USB_CONTROL_SETUP_PACKET_INIT_CLASS(
        &packet, toDevice ? BmRequestHostToDevice : BmRequestDeviceToHost, BmRequestToInterface, bRequest,
        static_cast<USHORT>(record->controlSelector << 8 | record->channelNumber),
        static_cast<USHORT>(record->entityId << 8 | kControlInterfaceIndex));
    WDF_MEMORY_DESCRIPTOR memory;
    WDF_MEMORY_DESCRIPTOR_INIT_BUFFER(&memory, reinterpret_cast<UCHAR*>(record) + sizeof(AudioClassRequest),
                                      record->length);
    WDF_REQUEST_SEND_OPTIONS options;
    WDF_REQUEST_SEND_OPTIONS_INIT(&options, 0);
    WDF_REQUEST_SEND_OPTIONS_SET_TIMEOUT(&options, kClassRequestTimeout);
    ULONG moved = 0;
    NTSTATUS status = WdfUsbTargetDeviceSendControlTransferSynchronously(usbDevice_, WDF_NO_HANDLE, &options,
                                                                         &packet, &memory, &moved);
    record->length = static_cast<UCHAR>(moved);
    return status;
}

NTSTATUS USBAudioClassDevice::getClassRequest(AudioClassRequest* record) {
    return classRequest(record, false);
}

NTSTATUS USBAudioClassDevice::setClassRequest(AudioClassRequest* record) {
    return classRequest(record, true);
}

NTSTATUS USBAudioClassDevice::startAudioStreamingOnDevice(ULONG sampleRate) {
    struct {
        AudioClassRequest header;
        UCHAR rate[4];
    } record = {{kClassRequestCur, clockEntity_, kSamplingFrequencyControl, 0, 4},
                {static_cast<UCHAR>(sampleRate), static_cast<UCHAR>(sampleRate >> 8),
                 static_cast<UCHAR>(sampleRate >> 16), static_cast<UCHAR>(sampleRate >> 24)}};
    static_assert(sizeof record == sizeof(AudioClassRequest) + 4);
    NTSTATUS status = setClassRequest(&record.header);
    if (!NT_SUCCESS(status)) {
        HV_DEBUG_PRINT(
            "USBAudioClassDevice::startAudioStreamingOnDevice: setSampleRate failed with status %X (%s)!\n",
            status, getStatusName(status));
    }
    return status;
}

NTSTATUS USBAudioClassDevice::stopAudioStreamingOnDevice() {
    return STATUS_SUCCESS;
}

bool USBAudioClassDevice::exchangeKSClientAudio(AudioBuffer& input, AudioBuffer& output, ULONG sampleRate,
                                                ULONG frames) {
    // Suspend clears the flag before streaming stops: the WDM driver is not called meanwhile.
    if (!pipesRunning()) return true;
    return callProcessAudio(input, output, sampleRate, frames);
}

void USBAudioClassDevice::registerKSClient(ULONG sampleRate) {
    USBAudioDevice::registerKSClient(sampleRate);
}

// ---- MIDI out ---------------------------------------------------------------------------------------

NTSTATUS USBAudioClassDevice::sendMidiDataToDevice(ULONG cable, const UCHAR* bytes, ULONG length,
                                                   UCHAR* sysExState, ULONG* consumed) {
    if (consumed) *consumed = 0;
    if (cable > 15 || !sysExState || (!bytes && length != 0)) return STATUS_INVALID_PARAMETER;

    WDFUSBPIPE pipe = midiOut_;
    if (!pipe) return STATUS_DEVICE_NOT_CONNECTED;
    // A caller that closed its SysEx (or never opened one) owns no waiting bytes.
    ULONG carry = ULONG(InterlockedExchange(reinterpret_cast<LONG*>(&midiSysExCarry_[cable]), 0));
    MidiEventPacker packer(static_cast<UCHAR>(cable), bytes, length, *sysExState != 0, carry);

    ULONG packetsPerTransfer = midiOutPacketsPerTransfer_;
    if (packetsPerTransfer == 0 || packetsPerTransfer > kMaxMidiPacketsPerTransfer)
        packetsPerTransfer = kMaxMidiPacketsPerTransfer;
    UCHAR transfer[kMaxMidiPacketsPerTransfer * MidiEventPacker::kPacketSize];
    NTSTATUS status = STATUS_SUCCESS;
    bool more = true;
    while (more) {
        ULONG packets = 0;
        while (packets < packetsPerTransfer &&
               (more = packer.next(transfer + packets * MidiEventPacker::kPacketSize)))
            ++packets;
        if (packets == 0) break;
        if (InterlockedIncrement(&midiWritesInFlight_) >= kMaxMidiWritesInFlight) {
            // MIDI output never waits: the device is not taking data, these packets are dropped.
            InterlockedDecrement(&midiWritesInFlight_);
        } else {
            status = writePipeAsync(pipe, transfer, packets * MidiEventPacker::kPacketSize,
                                    DispatchMidiWriteComplete, this);
            if (!NT_SUCCESS(status)) {
                InterlockedDecrement(&midiWritesInFlight_);
                break;
            }
        }
        if (consumed) *consumed = packer.walked();
    }
    *sysExState = packer.sysExOpen() ? 1 : 0;
    if (NT_SUCCESS(status)) {
        WriteULongRelease(&midiSysExCarry_[cable], packer.carry());
        if (consumed) *consumed = length;
    }
    return status;
}

void USBAudioClassDevice::DispatchMidiWriteComplete(WDFREQUEST request, WDFIOTARGET,
                                                    PWDF_REQUEST_COMPLETION_PARAMS, WDFCONTEXT context) {
    InterlockedDecrement(&static_cast<USBAudioClassDevice*>(context)->midiWritesInFlight_);
    WdfObjectDelete(request);
}

// ---- Control codes ------------------------------------------------------------------------------------

void USBAudioClassDevice::ioDeviceControl(WDFQUEUE queue, WDFREQUEST request, size_t outputBufferLength,
                                          size_t inputBufferLength, ULONG ioControlCode) {
    if (!isInDfuMode()) {
        // Every audio code, this layer's and the streaming layer's, is checked here first: in
        // firmware-update mode they are refused whatever their lengths.
        if (controlCodeDeviceType(ioControlCode) == kHvAudioDeviceType &&
            !requestLengthsFit(request, ioControlCode, outputBufferLength, inputBufferLength))
            return;
        switch (ioControlCode) {
            case IOCTL_HVAUDIO_CLASS_GET_REQUEST:
                return ioctlClassGetRequest(request);
            case IOCTL_HVAUDIO_CLASS_SET_REQUEST:
                return ioctlClassSetRequest(request, inputBufferLength);
            case IOCTL_HVAUDIO_GET_DEVICE_BYTE:
                return ioctlGetDeviceByte(request);
            case IOCTL_HVAUDIO_RESERVED:
                return WdfRequestComplete(request, STATUS_INVALID_DEVICE_REQUEST);
            default:
                break;
        }
    }
    USBAudioDevice::ioDeviceControl(queue, request, outputBufferLength, inputBufferLength, ioControlCode);
}

void USBAudioClassDevice::ioctlClassGetRequest(WDFREQUEST request) {
    constexpr size_t kHeaderSent = 4;  // request, entity, selector, channel
    PVOID input;
    NTSTATUS status = WdfRequestRetrieveInputBuffer(request, kHeaderSent, &input, nullptr);
    if (!NT_SUCCESS(status)) return WdfRequestComplete(request, status);
    PVOID output;
    size_t outputLength;
    status = WdfRequestRetrieveOutputBuffer(request, sizeof(AudioClassRequest) + 1, &output, &outputLength);
    if (!NT_SUCCESS(status)) return WdfRequestComplete(request, status);
    std::memmove(output, input, kHeaderSent);
    auto* record = static_cast<AudioClassRequest*>(output);
    // The data room as one byte: an output of 261 bytes offers none.
    record->length = static_cast<UCHAR>(outputLength - sizeof(AudioClassRequest));
    status = getClassRequest(record);
    if (!NT_SUCCESS(status)) return WdfRequestComplete(request, status);
    WdfRequestCompleteWithInformation(request, STATUS_SUCCESS, sizeof(AudioClassRequest) + record->length);
}

void USBAudioClassDevice::ioctlClassSetRequest(WDFREQUEST request, size_t inputBufferLength) {
    PVOID input;
    NTSTATUS status = WdfRequestRetrieveInputBuffer(request, sizeof(AudioClassRequest) + 1, &input, nullptr);
    if (!NT_SUCCESS(status)) return WdfRequestComplete(request, status);
    auto* record = static_cast<AudioClassRequest*>(input);
    // The record states its own length: a rule of the record, beyond what the code's rule can say.
    if (record->length > inputBufferLength - sizeof(AudioClassRequest))
        return WdfRequestComplete(request, STATUS_INVALID_PARAMETER);
    WdfRequestComplete(request, setClassRequest(record));
}

void USBAudioClassDevice::ioctlGetDeviceByte(WDFREQUEST request) {
    PVOID buffer;
    NTSTATUS status = WdfRequestRetrieveOutputBuffer(request, 1, &buffer, nullptr);
    if (!NT_SUCCESS(status)) return WdfRequestComplete(request, status);
    *static_cast<UCHAR*>(buffer) = deviceByte_;
    WdfRequestCompleteWithInformation(request, STATUS_SUCCESS, 1);
}
