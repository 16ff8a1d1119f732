// The framework's USB I/O targets: the target device (descriptors, strings, configuration,
// control transfers and URBs on the default pipe, the frame number), its interfaces with their
// alternate settings, and the pipes of the selected settings (reads, writes, URBs, continuous
// readers, reset and abort). The USB target device and every pipe are I/O targets as well.
//
// The URB records, descriptors and USBD status codes are those of <usb/usb.h>.
#pragma once

#include <wdf/wdf.h>

#include <usb/usb.h>

using PUSB_DEVICE_DESCRIPTOR = USB_DEVICE_DESCRIPTOR*;
using PUSB_CONFIGURATION_DESCRIPTOR = USB_CONFIGURATION_DESCRIPTOR*;
using PUSB_INTERFACE_DESCRIPTOR = USB_INTERFACE_DESCRIPTOR*;
using PUSB_ENDPOINT_DESCRIPTOR = USB_ENDPOINT_DESCRIPTOR*;
using PUSB_STRING_DESCRIPTOR = USB_STRING_DESCRIPTOR*;
using PUSB_COMMON_DESCRIPTOR = USB_COMMON_DESCRIPTOR*;

// ---- Setup packets ----------------------------------------------------------------------------------
enum WDF_USB_BMREQUEST_DIRECTION { BmRequestHostToDevice = 0, BmRequestDeviceToHost = 1 };
// Each value is stored into the two-bit Type field of the setup packet's bm byte. The plain INIT
// always writes BmRequestStandard, and the CLASS and VENDOR helpers overwrite it afterwards.
enum WDF_USB_BMREQUEST_TYPE { BmRequestStandard = 0, BmRequestClass = 1, BmRequestVendor = 2 };
// Each value is stored into the two-bit Recipient field, so all four values from 0 to 3 fit
// without truncation.
enum WDF_USB_BMREQUEST_RECIPIENT {
    BmRequestToDevice = 0,
    BmRequestToInterface = 1,
    BmRequestToEndpoint = 2,
    BmRequestToOther = 3,
};

// Packet and Generic are two views of the same eight bytes. Packet names the fields in the
// setup-packet order of USB (bmRequestType, bRequest, wValue, wIndex, wLength; 1+1+2+2+2 bytes),
// and Generic exposes them as raw bytes for code that copies the packet as a block.
union WDF_USB_CONTROL_SETUP_PACKET {
    struct {
        union {
            // Where bit-fields are allocated from the least significant bit, Recipient is bits
            // 0-1, Reserved is bits 2-4, Type is bits 5-6 and Dir is bit 7 of Byte. For example,
            // Dir=1, Type=BmRequestVendor (2) and Recipient=BmRequestToInterface (1) give Byte
            // 0x80|0x40|0x01 = 0xC1.
            struct {
                UCHAR Recipient : 2;
                UCHAR Reserved : 3;
                UCHAR Type : 2;
                UCHAR Dir : 1;
            } Request;
            // Reads or writes the whole bmRequestType at once, as an alternative to setting the
            // three bit-fields one by one.
            UCHAR Byte;
        } bm;
        UCHAR bRequest;
        // The Bytes view splits the 16-bit Value. On a little-endian host LowByte is the low-order
        // byte, so Value 0x0302 reads as LowByte 0x02 and HiByte 0x03.
        union {
            struct {
                // LowByte comes first in memory, which is the order USB sends the two bytes of a
                // word field.
                UCHAR LowByte;
                UCHAR HiByte;
            } Bytes;
            USHORT Value;
        } wValue;
        // wIndex has the same two views as wValue. The INIT helpers fill it through Value only.
        union {
            struct {
                UCHAR LowByte;
                UCHAR HiByte;
            } Bytes;
            USHORT Value;
        } wIndex;
        // Gives the length of the data stage. The INIT helpers leave it at 0 through the memset,
        // and only the GET_STATUS helper sets it, so callers of the other helpers that move data
        // must set it themselves.
        USHORT wLength;
    } Packet;
    struct {
        // A raw byte view that covers exactly the same storage as Packet.
        UCHAR Bytes[8];
    } Generic;
};
using PWDF_USB_CONTROL_SETUP_PACKET = WDF_USB_CONTROL_SETUP_PACKET*;
// Holds only if Packet has no padding. Then the named fields and Generic.Bytes overlap byte for
// byte, and the union can be sent as the 8-byte setup packet.
static_assert(sizeof(WDF_USB_CONTROL_SETUP_PACKET) == 8);

// Builds a standard request. The recipient, request code, wValue and wIndex are taken from the
// caller, and wLength stays 0.
inline void WDF_USB_CONTROL_SETUP_PACKET_INIT(PWDF_USB_CONTROL_SETUP_PACKET packet,
                                              WDF_USB_BMREQUEST_DIRECTION direction,
                                              WDF_USB_BMREQUEST_RECIPIENT recipient, UCHAR request,
                                              USHORT value, USHORT index) {
    // The zeroing is needed because a bit-field assignment touches only its own bits. Without it,
    // Reserved and wLength would keep whatever the caller's memory held.
    std::memset(packet, 0, sizeof(WDF_USB_CONTROL_SETUP_PACKET));
    // Direction 0 or 1 fits the one-bit Dir field as is.
    packet->Packet.bm.Request.Dir = static_cast<UCHAR>(direction);
    // Written explicitly even after the memset, so that the CLASS and VENDOR helpers can change
    // Type alone after calling this.
    packet->Packet.bm.Request.Type = BmRequestStandard;
    packet->Packet.bm.Request.Recipient = static_cast<UCHAR>(recipient);
    packet->Packet.bRequest = request;
    packet->Packet.wValue.Value = value;
    packet->Packet.wIndex.Value = index;
}
// Same packet as the standard INIT except that Type is BmRequestClass (1). For example, a
// device-to-host class request to an interface yields bm.Byte 0xA1 under the bit layout above.
inline void WDF_USB_CONTROL_SETUP_PACKET_INIT_CLASS(PWDF_USB_CONTROL_SETUP_PACKET packet,
                                                    WDF_USB_BMREQUEST_DIRECTION direction,
                                                    WDF_USB_BMREQUEST_RECIPIENT recipient, UCHAR request,
                                                    USHORT value, USHORT index) {
    // Done first, because it resets the whole packet, including Type.
    WDF_USB_CONTROL_SETUP_PACKET_INIT(packet, direction, recipient, request, value, index);
    packet->Packet.bm.Request.Type = BmRequestClass;
}
// Same packet as the standard INIT except that Type is BmRequestVendor (2).
inline void WDF_USB_CONTROL_SETUP_PACKET_INIT_VENDOR(PWDF_USB_CONTROL_SETUP_PACKET packet,
                                                     WDF_USB_BMREQUEST_DIRECTION direction,
                                                     WDF_USB_BMREQUEST_RECIPIENT recipient, UCHAR request,
                                                     USHORT value, USHORT index) {
    // Must run before the Type assignment, since INIT zeroes the packet and writes
    // BmRequestStandard.
    WDF_USB_CONTROL_SETUP_PACKET_INIT(packet, direction, recipient, request, value, index);
    packet->Packet.bm.Request.Type = BmRequestVendor;
}
// Always host-to-device with no data stage (wLength 0). setFeature picks USB_REQUEST_SET_FEATURE
// or USB_REQUEST_CLEAR_FEATURE, the feature selector becomes wValue, and index becomes wIndex.
inline void WDF_USB_CONTROL_SETUP_PACKET_INIT_FEATURE(PWDF_USB_CONTROL_SETUP_PACKET packet,
                                                      WDF_USB_BMREQUEST_RECIPIENT recipient,
                                                      USHORT featureSelector, USHORT index,
                                                      BOOLEAN setFeature) {
    WDF_USB_CONTROL_SETUP_PACKET_INIT(packet, BmRequestHostToDevice, recipient,
                                      setFeature ? USB_REQUEST_SET_FEATURE : USB_REQUEST_CLEAR_FEATURE,
                                      featureSelector, index);
}
// Always device-to-host with wValue 0. The recipient and index say whose status is read.
inline void WDF_USB_CONTROL_SETUP_PACKET_INIT_GET_STATUS(PWDF_USB_CONTROL_SETUP_PACKET packet,
                                                         WDF_USB_BMREQUEST_RECIPIENT recipient,
                                                         USHORT index) {
    WDF_USB_CONTROL_SETUP_PACKET_INIT(packet, BmRequestDeviceToHost, recipient, USB_REQUEST_GET_STATUS, 0,
                                      index);
    // The status is one 16-bit word, so the data stage is sizeof(USHORT) = 2 bytes.
    packet->Packet.wLength = sizeof(USHORT);
}

// ---- Target device ------------------------------------------------------------------------------------
#define USBD_CLIENT_CONTRACT_VERSION_602 0x602

// Passed to WdfUsbTargetDeviceCreateWithParameters. Size holds the size of this record as set by
// the INIT helper.
struct WDF_USB_DEVICE_CREATE_CONFIG {
    ULONG Size;
    ULONG USBDClientContractVersion;
};
using PWDF_USB_DEVICE_CREATE_CONFIG = WDF_USB_DEVICE_CREATE_CONFIG*;

// Zeroes the record, then stores its size and the contract version the caller gives, for example
// USBD_CLIENT_CONTRACT_VERSION_602 (0x602).
inline void WDF_USB_DEVICE_CREATE_CONFIG_INIT(PWDF_USB_DEVICE_CREATE_CONFIG config, ULONG contractVersion) {
    std::memset(config, 0, sizeof(WDF_USB_DEVICE_CREATE_CONFIG));
    config->Size = sizeof(WDF_USB_DEVICE_CREATE_CONFIG);
    config->USBDClientContractVersion = contractVersion;
}

// Nested inside WDF_USB_DEVICE_INFORMATION. It is zeroed along with the rest by
// WDF_USB_DEVICE_INFORMATION_INIT.
struct USBD_VERSION_INFORMATION {
    ULONG USBDI_Version;
    ULONG Supported_USB_Version;
};

// Each trait is a separate bit, so Traits can hold any combination. For example, a self-powered
// device at high speed has Traits 0x1|0x4 = 0x5, and each trait is tested with a bitwise AND.
enum WDF_USB_DEVICE_TRAITS {
    WDF_USB_DEVICE_TRAIT_SELF_POWERED = 0x00000001,
    WDF_USB_DEVICE_TRAIT_REMOTE_WAKE_CAPABLE = 0x00000002,
    WDF_USB_DEVICE_TRAIT_AT_HIGH_SPEED = 0x00000004,
};

// Traits holds the OR of WDF_USB_DEVICE_TRAITS values, so a zero Traits has none of the three
// flags.
struct WDF_USB_DEVICE_INFORMATION {
    ULONG Size;
    USBD_VERSION_INFORMATION UsbdVersionInformation;
    ULONG HcdPortCapabilities;
    ULONG Traits;
};
using PWDF_USB_DEVICE_INFORMATION = WDF_USB_DEVICE_INFORMATION*;

// Zeroes the record and stores its size, preparing it for WdfUsbTargetDeviceRetrieveInformation.
inline void WDF_USB_DEVICE_INFORMATION_INIT(PWDF_USB_DEVICE_INFORMATION information) {
    std::memset(information, 0, sizeof(WDF_USB_DEVICE_INFORMATION));
    information->Size = sizeof(WDF_USB_DEVICE_INFORMATION);
}

// ---- Pipes ------------------------------------------------------------------------------------------------
enum WDF_USB_PIPE_TYPE {
    // Being 0, this is the type that a record zeroed by WDF_USB_PIPE_INFORMATION_INIT holds until
    // it is filled.
    WdfUsbPipeTypeInvalid = 0,
    WdfUsbPipeTypeControl,
    WdfUsbPipeTypeIsochronous,
    WdfUsbPipeTypeBulk,
    WdfUsbPipeTypeInterrupt,
};

// Filled by the interface and pipe queries below. Only Size is set by
// WDF_USB_PIPE_INFORMATION_INIT.
struct WDF_USB_PIPE_INFORMATION {
    ULONG Size;
    ULONG MaximumPacketSize;  // bytes per (micro)frame, high-bandwidth transactions included
    // Bit 7 of the address gives the direction under USB; WDF_USB_PIPE_DIRECTION_IN and
    // WDF_USB_PIPE_DIRECTION_OUT decode it.
    UCHAR EndpointAddress;
    UCHAR Interval;  // bInterval as the endpoint descriptor has it
    // Names the alternate setting of the interface that this endpoint belongs to.
    UCHAR SettingIndex;
    WDF_USB_PIPE_TYPE PipeType;
    // Kept separate from MaximumPacketSize, which limits a single (micro)frame.
    ULONG MaximumTransferSize;
};
using PWDF_USB_PIPE_INFORMATION = WDF_USB_PIPE_INFORMATION*;

// After the memset, PipeType reads as WdfUsbPipeTypeInvalid and every size is 0.
inline void WDF_USB_PIPE_INFORMATION_INIT(PWDF_USB_PIPE_INFORMATION information) {
    std::memset(information, 0, sizeof(WDF_USB_PIPE_INFORMATION));
    information->Size = sizeof(WDF_USB_PIPE_INFORMATION);
}

// Tests the address against USB_ENDPOINT_DIRECTION_MASK, and any set bit means IN. With the USB
// direction bit 7 (0x80), address 0x81 is IN and 0x02 is not.
inline BOOLEAN WDF_USB_PIPE_DIRECTION_IN(UCHAR endpointAddress) {
    return (endpointAddress & USB_ENDPOINT_DIRECTION_MASK) ? TRUE : FALSE;
}
// The exact complement of WDF_USB_PIPE_DIRECTION_IN, so every address is either IN or OUT.
inline BOOLEAN WDF_USB_PIPE_DIRECTION_OUT(UCHAR endpointAddress) {
    return (endpointAddress & USB_ENDPOINT_DIRECTION_MASK) ? FALSE : TRUE;
}

// ---- Configuration and alternate settings --------------------------------------------------------------
enum WDF_USB_DEVICE_SELECT_CONFIG_TYPE {
    // Since Invalid is 0, a params record zeroed without one of the INIT helpers below has no
    // usable type.
    WdfUsbTargetDeviceSelectConfigTypeInvalid = 0,
    // Set by WDF_USB_DEVICE_SELECT_CONFIG_PARAMS_INIT_DECONFIG, which uses no member of Types.
    WdfUsbTargetDeviceSelectConfigTypeDeconfig = 1,
    WdfUsbTargetDeviceSelectConfigTypeSingleInterface = 2,
    // MultiInterface and InterfacesPairs both read Types.MultiInterface, while
    // InterfacesDescriptor reads Types.Descriptor.
    WdfUsbTargetDeviceSelectConfigTypeMultiInterface = 3,
    WdfUsbTargetDeviceSelectConfigTypeInterfacesPairs = 4,
    WdfUsbTargetDeviceSelectConfigTypeInterfacesDescriptor = 5,
    WdfUsbTargetDeviceSelectConfigTypeUrb = 6,
};

// Names one interface and the alternate setting to select for it. An array of these goes into
// Types.MultiInterface.Pairs.
struct WDF_USB_INTERFACE_SETTING_PAIR {
    WDFUSBINTERFACE UsbInterface;
    UCHAR SettingIndex;
};
using PWDF_USB_INTERFACE_SETTING_PAIR = WDF_USB_INTERFACE_SETTING_PAIR*;

// Type decides which member of the Types union is meaningful. Each INIT helper below sets Type
// together with the matching member, after zeroing the rest.
struct WDF_USB_DEVICE_SELECT_CONFIG_PARAMS {
    ULONG Size;
    WDF_USB_DEVICE_SELECT_CONFIG_TYPE Type;
    union {
        struct {
            PUSB_CONFIGURATION_DESCRIPTOR ConfigurationDescriptor;
            // An array of NumInterfaceDescriptors pointers, not an array of descriptors.
            PUSB_INTERFACE_DESCRIPTOR* InterfaceDescriptors;
            ULONG NumInterfaceDescriptors;
        } Descriptor;
        struct {
            PURB Urb;
        } Urb;
        struct {
            // Out fields: the helper sets nothing here, so both are 0 or null until the select
            // call writes them.
            UCHAR NumberConfiguredPipes;             // out
            WDFUSBINTERFACE ConfiguredUsbInterface;  // out
        } SingleInterface;
        struct {
            // With Pairs, the count of entries in the Pairs array.
            UCHAR NumberInterfaces;
            PWDF_USB_INTERFACE_SETTING_PAIR Pairs;
            // Out field, filled by the select call, not by the helper.
            UCHAR NumberOfConfiguredInterfaces;  // out
        } MultiInterface;
    } Types;
};
using PWDF_USB_DEVICE_SELECT_CONFIG_PARAMS = WDF_USB_DEVICE_SELECT_CONFIG_PARAMS*;

// Only Type is set, because the SingleInterface members are all outputs.
inline void WDF_USB_DEVICE_SELECT_CONFIG_PARAMS_INIT_SINGLE_INTERFACE(
    PWDF_USB_DEVICE_SELECT_CONFIG_PARAMS params) {
    std::memset(params, 0, sizeof(WDF_USB_DEVICE_SELECT_CONFIG_PARAMS));
    params->Size = sizeof(WDF_USB_DEVICE_SELECT_CONFIG_PARAMS);
    params->Type = WdfUsbTargetDeviceSelectConfigTypeSingleInterface;
}
// Every interface at its first setting (no pairs), or the settings the pairs name.
inline void WDF_USB_DEVICE_SELECT_CONFIG_PARAMS_INIT_MULTIPLE_INTERFACES(
    PWDF_USB_DEVICE_SELECT_CONFIG_PARAMS params, UCHAR numberInterfaces,
    PWDF_USB_INTERFACE_SETTING_PAIR settingPairs) {
    std::memset(params, 0, sizeof(WDF_USB_DEVICE_SELECT_CONFIG_PARAMS));
    params->Size = sizeof(WDF_USB_DEVICE_SELECT_CONFIG_PARAMS);
    // A null pair array selects MultiInterface; otherwise InterfacesPairs is used. For example,
    // (params, 2, nullptr) gives MultiInterface with NumberInterfaces 2 and Pairs null.
    params->Type = settingPairs ? WdfUsbTargetDeviceSelectConfigTypeInterfacesPairs
                                : WdfUsbTargetDeviceSelectConfigTypeMultiInterface;
    params->Types.MultiInterface.NumberInterfaces = numberInterfaces;
    params->Types.MultiInterface.Pairs = settingPairs;
}
// Stores the caller's pointers without copying the descriptors, so the configuration descriptor
// and the pointer array must still be valid when params is used.
inline void WDF_USB_DEVICE_SELECT_CONFIG_PARAMS_INIT_INTERFACES_DESCRIPTORS(
    PWDF_USB_DEVICE_SELECT_CONFIG_PARAMS params, PUSB_CONFIGURATION_DESCRIPTOR configDescriptor,
    PUSB_INTERFACE_DESCRIPTOR* interfaceDescriptors, ULONG numInterfaceDescriptors) {
    std::memset(params, 0, sizeof(WDF_USB_DEVICE_SELECT_CONFIG_PARAMS));
    params->Size = sizeof(WDF_USB_DEVICE_SELECT_CONFIG_PARAMS);
    params->Type = WdfUsbTargetDeviceSelectConfigTypeInterfacesDescriptor;
    params->Types.Descriptor.ConfigurationDescriptor = configDescriptor;
    params->Types.Descriptor.InterfaceDescriptors = interfaceDescriptors;
    params->Types.Descriptor.NumInterfaceDescriptors = numInterfaceDescriptors;
}
// Only Type is set; the Types union stays zeroed, since deconfiguring takes no input.
inline void WDF_USB_DEVICE_SELECT_CONFIG_PARAMS_INIT_DECONFIG(PWDF_USB_DEVICE_SELECT_CONFIG_PARAMS params) {
    std::memset(params, 0, sizeof(WDF_USB_DEVICE_SELECT_CONFIG_PARAMS));
    params->Size = sizeof(WDF_USB_DEVICE_SELECT_CONFIG_PARAMS);
    params->Type = WdfUsbTargetDeviceSelectConfigTypeDeconfig;
}

// Starting at 0x10, Setting is 0x11 and Urb is 0x12, so these values never equal a
// WDF_USB_DEVICE_SELECT_CONFIG_TYPE value (0 to 6).
enum WDF_USB_INTERFACE_SELECT_SETTING_TYPE {
    WdfUsbInterfaceSelectSettingTypeDescriptor = 0x10,
    WdfUsbInterfaceSelectSettingTypeSetting,
    WdfUsbInterfaceSelectSettingTypeUrb,
};

struct WDF_USB_INTERFACE_SELECT_SETTING_PARAMS {
    ULONG Size;
    WDF_USB_INTERFACE_SELECT_SETTING_TYPE Type;
    union {
        struct {
            PUSB_INTERFACE_DESCRIPTOR InterfaceDescriptor;
        } Descriptor;
        struct {
            UCHAR SettingIndex;
        } Interface;
        struct {
            PURB Urb;
        } Urb;
    } Types;
};
using PWDF_USB_INTERFACE_SELECT_SETTING_PARAMS = WDF_USB_INTERFACE_SELECT_SETTING_PARAMS*;

// Selects by setting index, which is stored in Types.Interface.SettingIndex.
inline void WDF_USB_INTERFACE_SELECT_SETTING_PARAMS_INIT_SETTING(
    PWDF_USB_INTERFACE_SELECT_SETTING_PARAMS params, UCHAR settingIndex) {
    std::memset(params, 0, sizeof(WDF_USB_INTERFACE_SELECT_SETTING_PARAMS));
    params->Size = sizeof(WDF_USB_INTERFACE_SELECT_SETTING_PARAMS);
    params->Type = WdfUsbInterfaceSelectSettingTypeSetting;
    params->Types.Interface.SettingIndex = settingIndex;
}
// Stores only the descriptor pointer, so the descriptor must outlive the use of params.
inline void WDF_USB_INTERFACE_SELECT_SETTING_PARAMS_INIT_DESCRIPTOR(
    PWDF_USB_INTERFACE_SELECT_SETTING_PARAMS params, PUSB_INTERFACE_DESCRIPTOR descriptor) {
    std::memset(params, 0, sizeof(WDF_USB_INTERFACE_SELECT_SETTING_PARAMS));
    params->Size = sizeof(WDF_USB_INTERFACE_SELECT_SETTING_PARAMS);
    params->Type = WdfUsbInterfaceSelectSettingTypeDescriptor;
    params->Types.Descriptor.InterfaceDescriptor = descriptor;
}

// ---- Continuous readers -----------------------------------------------------------------------------------
using EVT_WDF_USB_READER_COMPLETION_ROUTINE = void(WDFUSBPIPE pipe, WDFMEMORY buffer,
                                                   size_t numBytesTransferred, WDFCONTEXT context);
using PFN_WDF_USB_READER_COMPLETION_ROUTINE = EVT_WDF_USB_READER_COMPLETION_ROUTINE*;
// TRUE: the framework resets the pipe and starts the readers again.
using EVT_WDF_USB_READERS_FAILED = BOOLEAN(WDFUSBPIPE pipe, NTSTATUS status, USBD_STATUS usbdStatus);
using PFN_WDF_USB_READERS_FAILED = EVT_WDF_USB_READERS_FAILED*;

// TransferLength, HeaderLength and TrailerLength are byte counts. The INIT helper sets only
// TransferLength, so header and trailer start at 0.
struct WDF_USB_CONTINUOUS_READER_CONFIG {
    ULONG Size;
    size_t TransferLength;
    size_t HeaderLength;
    size_t TrailerLength;
    UCHAR NumPendingReads;  // 0: the framework's default
    // Null after the INIT helper; the caller sets it for attributes on the read buffers.
    PWDF_OBJECT_ATTRIBUTES BufferAttributes;
    PFN_WDF_USB_READER_COMPLETION_ROUTINE EvtUsbTargetPipeReadComplete;
    WDFCONTEXT EvtUsbTargetPipeReadCompleteContext;
    // Left null by the INIT helper. The typedef's return value tells whether the pipe is reset and
    // the readers are restarted.
    PFN_WDF_USB_READERS_FAILED EvtUsbTargetPipeReadersFailed;
};
using PWDF_USB_CONTINUOUS_READER_CONFIG = WDF_USB_CONTINUOUS_READER_CONFIG*;

// Sets the completion routine, its context and the transfer length. NumPendingReads, HeaderLength,
// TrailerLength, BufferAttributes and EvtUsbTargetPipeReadersFailed stay zeroed, so a caller who
// needs them sets them after this call.
inline void WDF_USB_CONTINUOUS_READER_CONFIG_INIT(PWDF_USB_CONTINUOUS_READER_CONFIG config,
                                                  PFN_WDF_USB_READER_COMPLETION_ROUTINE evtReadComplete,
                                                  WDFCONTEXT context, size_t transferLength) {
    std::memset(config, 0, sizeof(WDF_USB_CONTINUOUS_READER_CONFIG));
    config->Size = sizeof(WDF_USB_CONTINUOUS_READER_CONFIG);
    config->EvtUsbTargetPipeReadComplete = evtReadComplete;
    config->EvtUsbTargetPipeReadCompleteContext = context;
    config->TransferLength = transferLength;
}

// ---- Completion of USB requests
// -----------------------------------------------------------------------------
enum WDF_USB_REQUEST_TYPE {
    // Type picks the member of Parameters that applies. NoFormat, PipeAbort and PipeReset have no
    // member of their own.
    WdfUsbRequestTypeInvalid = 0,
    WdfUsbRequestTypeNoFormat,
    WdfUsbRequestTypeDeviceString,
    WdfUsbRequestTypeDeviceControlTransfer,
    WdfUsbRequestTypeDeviceUrb,
    WdfUsbRequestTypePipeWrite,
    WdfUsbRequestTypePipeRead,
    WdfUsbRequestTypePipeAbort,
    WdfUsbRequestTypePipeReset,
    WdfUsbRequestTypePipeUrb,
};

// What WDF_REQUEST_COMPLETION_PARAMS.Parameters.Usb.Completion points to when a USB target
// completed the request (valid during the completion routine).
struct _WDF_USB_REQUEST_COMPLETION_PARAMS {
    // Holds the USB-level result. It is kept next to the request's NTSTATUS, which is read through
    // the enclosing completion params.
    USBD_STATUS UsbdStatus;
    WDF_USB_REQUEST_TYPE Type;
    union {
        struct {
            WDFMEMORY Buffer;
            USHORT LangID;
            UCHAR StringIndex;
            // A UCHAR, so it can express at most 255.
            UCHAR RequiredSize;
        } DeviceString;
        struct {
            WDFMEMORY Buffer;
            // A copy of the whole 8-byte setup packet, held inline rather than through a pointer.
            WDF_USB_CONTROL_SETUP_PACKET SetupPacket;
            ULONG Length;
        } DeviceControlTransfer;
        struct {
            WDFMEMORY Buffer;
        } DeviceUrb;
        struct {
            WDFMEMORY Buffer;
            // Length and Offset describe the written part of Buffer. PipeRead uses the same
            // layout.
            size_t Length;
            size_t Offset;
        } PipeWrite;
        struct {
            WDFMEMORY Buffer;
            size_t Length;
            size_t Offset;
        } PipeRead;
        struct {
            WDFMEMORY Buffer;
        } PipeUrb;
    } Parameters;
};
using WDF_USB_REQUEST_COMPLETION_PARAMS = _WDF_USB_REQUEST_COMPLETION_PARAMS;
using PWDF_USB_REQUEST_COMPLETION_PARAMS = WDF_USB_REQUEST_COMPLETION_PARAMS*;

extern "C" {

// ---- Target device ----
NTSTATUS WdfUsbTargetDeviceCreate(WDFDEVICE device, PWDF_OBJECT_ATTRIBUTES attributes,
                                  WDFUSBDEVICE* usbDevice);
// config is prepared with WDF_USB_DEVICE_CREATE_CONFIG_INIT, which also sets its Size.
NTSTATUS WdfUsbTargetDeviceCreateWithParameters(WDFDEVICE device, PWDF_USB_DEVICE_CREATE_CONFIG config,
                                                PWDF_OBJECT_ATTRIBUTES attributes, WDFUSBDEVICE* usbDevice);
// information is prepared with WDF_USB_DEVICE_INFORMATION_INIT. Traits then holds
// WDF_USB_DEVICE_TRAITS bits.
NTSTATUS WdfUsbTargetDeviceRetrieveInformation(WDFUSBDEVICE usbDevice,
                                               PWDF_USB_DEVICE_INFORMATION information);
void WdfUsbTargetDeviceGetDeviceDescriptor(WDFUSBDEVICE usbDevice, PUSB_DEVICE_DESCRIPTOR descriptor);
// Without a buffer (or with one too small): STATUS_BUFFER_TOO_SMALL and the length needed.
NTSTATUS WdfUsbTargetDeviceRetrieveConfigDescriptor(WDFUSBDEVICE usbDevice, PVOID configDescriptor,
                                                    PUSHORT configDescriptorLength);
// Without a string buffer: the number of characters. With one: the characters (not terminated);
// STATUS_BUFFER_OVERFLOW when it holds fewer than the string has.
NTSTATUS WdfUsbTargetDeviceQueryString(WDFUSBDEVICE usbDevice, WDFREQUEST request,
                                       PWDF_REQUEST_SEND_OPTIONS requestOptions, PUSHORT string,
                                       PUSHORT numCharacters, UCHAR stringIndex, USHORT langId);
// Unlike WdfUsbTargetDeviceQueryString, the buffer comes back as a WDFMEMORY through stringMemory,
// and no request or send options are taken.
NTSTATUS WdfUsbTargetDeviceAllocAndQueryString(WDFUSBDEVICE usbDevice,
                                               PWDF_OBJECT_ATTRIBUTES stringMemoryAttributes,
                                               WDFMEMORY* stringMemory, PUSHORT numCharacters,
                                               UCHAR stringIndex, USHORT langId);
// Reports interface count, and interfaceIndex for WdfUsbTargetDeviceGetInterface is taken with
// respect to this count.
UCHAR WdfUsbTargetDeviceGetNumInterfaces(WDFUSBDEVICE usbDevice);
WDFUSBINTERFACE WdfUsbTargetDeviceGetInterface(WDFUSBDEVICE usbDevice, UCHAR interfaceIndex);
// params comes from one of the SELECT_CONFIG_PARAMS INIT helpers. Fields marked out in its union
// are read back from params after the call.
NTSTATUS WdfUsbTargetDeviceSelectConfig(WDFUSBDEVICE usbDevice, PWDF_OBJECT_ATTRIBUTES pipeAttributes,
                                        PWDF_USB_DEVICE_SELECT_CONFIG_PARAMS params);
NTSTATUS WdfUsbTargetDeviceRetrieveCurrentFrameNumber(WDFUSBDEVICE usbDevice, PULONG currentFrameNumber);
// setupPacket is typically built with the WDF_USB_CONTROL_SETUP_PACKET_INIT helpers, whose wLength
// the caller sets when there is a data stage.
NTSTATUS WdfUsbTargetDeviceSendControlTransferSynchronously(WDFUSBDEVICE usbDevice, WDFREQUEST request,
                                                            PWDF_REQUEST_SEND_OPTIONS requestOptions,
                                                            PWDF_USB_CONTROL_SETUP_PACKET setupPacket,
                                                            PWDF_MEMORY_DESCRIPTOR memoryDescriptor,
                                                            PULONG bytesTransferred);
// The asynchronous counterpart of the synchronous control transfer: the request is only formatted
// here.
NTSTATUS WdfUsbTargetDeviceFormatRequestForControlTransfer(WDFUSBDEVICE usbDevice, WDFREQUEST request,
                                                           PWDF_USB_CONTROL_SETUP_PACKET setupPacket,
                                                           WDFMEMORY transferMemory,
                                                           PWDFMEMORY_OFFSET transferOffset);
// The default-pipe URB path of the target device; pipes have their own URB calls below.
NTSTATUS WdfUsbTargetDeviceSendUrbSynchronously(WDFUSBDEVICE usbDevice, WDFREQUEST request,
                                                PWDF_REQUEST_SEND_OPTIONS requestOptions, PURB urb);
// The URB is read from urbMemory at urbMemoryOffset.
NTSTATUS WdfUsbTargetDeviceFormatRequestForUrb(WDFUSBDEVICE usbDevice, WDFREQUEST request,
                                               WDFMEMORY urbMemory, PWDFMEMORY_OFFSET urbMemoryOffset);
WDFIOTARGET WdfUsbTargetDeviceGetIoTarget(WDFUSBDEVICE usbDevice);

// ---- Interfaces ----
UCHAR WdfUsbInterfaceGetInterfaceNumber(WDFUSBINTERFACE usbInterface);
// Gives the count of alternate settings, which bounds the settingIndex taken by the two calls
// after it.
UCHAR WdfUsbInterfaceGetNumSettings(WDFUSBINTERFACE usbInterface);
UCHAR WdfUsbInterfaceGetNumEndpoints(WDFUSBINTERFACE usbInterface, UCHAR settingIndex);
void WdfUsbInterfaceGetDescriptor(WDFUSBINTERFACE usbInterface, UCHAR settingIndex,
                                  PUSB_INTERFACE_DESCRIPTOR interfaceDescriptor);
// endpointInfo is prepared with WDF_USB_PIPE_INFORMATION_INIT. SettingIndex there names the
// setting that was queried.
void WdfUsbInterfaceGetEndpointInformation(WDFUSBINTERFACE usbInterface, UCHAR settingIndex,
                                           UCHAR endpointIndex, PWDF_USB_PIPE_INFORMATION endpointInfo);
// params comes from WDF_USB_INTERFACE_SELECT_SETTING_PARAMS_INIT_SETTING or _INIT_DESCRIPTOR.
NTSTATUS WdfUsbInterfaceSelectSetting(WDFUSBINTERFACE usbInterface, PWDF_OBJECT_ATTRIBUTES pipesAttributes,
                                      PWDF_USB_INTERFACE_SELECT_SETTING_PARAMS params);
// Paired with WdfUsbInterfaceGetNumConfiguredPipes and WdfUsbInterfaceGetConfiguredPipe, which
// describe the pipes of the selected setting.
UCHAR WdfUsbInterfaceGetConfiguredSettingIndex(WDFUSBINTERFACE usbInterface);
UCHAR WdfUsbInterfaceGetNumConfiguredPipes(WDFUSBINTERFACE usbInterface);
// pipeInfo is filled alongside the returned handle.
WDFUSBPIPE WdfUsbInterfaceGetConfiguredPipe(WDFUSBINTERFACE usbInterface, UCHAR pipeIndex,
                                            PWDF_USB_PIPE_INFORMATION pipeInfo);

// ---- Pipes ----
void WdfUsbTargetPipeGetInformation(WDFUSBPIPE pipe, PWDF_USB_PIPE_INFORMATION pipeInformation);
// Returns one of WDF_USB_PIPE_TYPE. WdfUsbPipeTypeInvalid is the zero value.
WDF_USB_PIPE_TYPE WdfUsbTargetPipeGetType(WDFUSBPIPE pipe);
// Takes a pipe handle, while WDF_USB_PIPE_DIRECTION_IN decodes a raw endpoint address.
BOOLEAN WdfUsbTargetPipeIsInEndpoint(WDFUSBPIPE pipe);
BOOLEAN WdfUsbTargetPipeIsOutEndpoint(WDFUSBPIPE pipe);
void WdfUsbTargetPipeSetNoMaximumPacketSizeCheck(WDFUSBPIPE pipe);
WDFIOTARGET WdfUsbTargetPipeGetIoTarget(WDFUSBPIPE pipe);
USBD_PIPE_HANDLE WdfUsbTargetPipeWdmGetPipeHandle(WDFUSBPIPE pipe);
// config is built with WDF_USB_CONTINUOUS_READER_CONFIG_INIT, then extended with the fields that
// helper leaves zeroed.
NTSTATUS WdfUsbTargetPipeConfigContinuousReader(WDFUSBPIPE pipe, PWDF_USB_CONTINUOUS_READER_CONFIG config);
// Formats the request for a read; the caller sends it to the pipe's I/O target.
NTSTATUS WdfUsbTargetPipeFormatRequestForRead(WDFUSBPIPE pipe, WDFREQUEST request, WDFMEMORY readMemory,
                                              PWDFMEMORY_OFFSET readOffset);
NTSTATUS WdfUsbTargetPipeFormatRequestForWrite(WDFUSBPIPE pipe, WDFREQUEST request, WDFMEMORY writeMemory,
                                               PWDFMEMORY_OFFSET writeOffset);
// bytesRead receives the count transferred.
NTSTATUS WdfUsbTargetPipeReadSynchronously(WDFUSBPIPE pipe, WDFREQUEST request,
                                           PWDF_REQUEST_SEND_OPTIONS requestOptions,
                                           PWDF_MEMORY_DESCRIPTOR memoryDescriptor, PULONG bytesRead);
NTSTATUS WdfUsbTargetPipeWriteSynchronously(WDFUSBPIPE pipe, WDFREQUEST request,
                                            PWDF_REQUEST_SEND_OPTIONS requestOptions,
                                            PWDF_MEMORY_DESCRIPTOR memoryDescriptor, PULONG bytesWritten);
// The pipe counterpart of WdfUsbTargetDeviceFormatRequestForUrb.
NTSTATUS WdfUsbTargetPipeFormatRequestForUrb(WDFUSBPIPE pipe, WDFREQUEST request, WDFMEMORY urbMemory,
                                             PWDFMEMORY_OFFSET urbMemoryOffset);
NTSTATUS WdfUsbTargetPipeSendUrbSynchronously(WDFUSBPIPE pipe, WDFREQUEST request,
                                              PWDF_REQUEST_SEND_OPTIONS requestOptions, PURB urb);
// Clears a halt of the endpoint (and the device's stall); the pipe should have no I/O pending.
NTSTATUS WdfUsbTargetPipeResetSynchronously(WDFUSBPIPE pipe, WDFREQUEST request,
                                            PWDF_REQUEST_SEND_OPTIONS requestOptions);
// Cancels everything pending on the endpoint and returns when it has completed.
NTSTATUS WdfUsbTargetPipeAbortSynchronously(WDFUSBPIPE pipe, WDFREQUEST request,
                                            PWDF_REQUEST_SEND_OPTIONS requestOptions);

}  // extern "C"
