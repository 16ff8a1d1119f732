// USB 2.0 records and constants as the host side sees them: standard descriptors, the setup
// packet, USBD status codes, URB function codes and the URB layouts (x64) the driver builds.
// Declares only what this system uses.
#pragma once

#include <wdf/kernel_types.h>

#include <cstddef>

// The kernel's memory descriptor list (<wdf/kernel.h> defines it).
struct MDL;
using PMDL = MDL*;

using USBD_STATUS = LONG;
using USBD_PIPE_HANDLE = PVOID;
using USBD_CONFIGURATION_HANDLE = PVOID;
using USBD_INTERFACE_HANDLE = PVOID;

// --- USBD status codes ------------------------------------------------------------------------

#define USBD_SUCCESS(status) (static_cast<USBD_STATUS>(status) >= 0)
// Shifts the 32-bit code down to its top two bits and is true only when they read 01.
// USBD_STATUS_PENDING (0x40000000) gives 1, success gives 0, and every 0x8... or 0xC... code below
// gives 2 or 3. USBD_SUCCESS also holds for pending, because that code is not negative.
#define USBD_PENDING(status) ((static_cast<ULONG>(status) >> 30) == 1)
// Each code below with the top bit set is negative once cast to the four-byte USBD_STATUS, so both
// the 0x8... and the 0xC... groups count as errors. USBD_ERROR is always the exact opposite of
// USBD_SUCCESS.
#define USBD_ERROR(status) (static_cast<USBD_STATUS>(status) < 0)

// Zero is the only success value. PENDING is what a Transfer holds from submit until the bus
// writes its result.
#define USBD_STATUS_SUCCESS static_cast<USBD_STATUS>(0x00000000L)
#define USBD_STATUS_PENDING static_cast<USBD_STATUS>(0x40000000L)
#define USBD_STATUS_CRC static_cast<USBD_STATUS>(0xC0000001L)
#define USBD_STATUS_BTSTUFF static_cast<USBD_STATUS>(0xC0000002L)
#define USBD_STATUS_DATA_TOGGLE_MISMATCH static_cast<USBD_STATUS>(0xC0000003L)
#define USBD_STATUS_STALL_PID static_cast<USBD_STATUS>(0xC0000004L)
#define USBD_STATUS_DEV_NOT_RESPONDING static_cast<USBD_STATUS>(0xC0000005L)
#define USBD_STATUS_PID_CHECK_FAILURE static_cast<USBD_STATUS>(0xC0000006L)
#define USBD_STATUS_UNEXPECTED_PID static_cast<USBD_STATUS>(0xC0000007L)
#define USBD_STATUS_DATA_OVERRUN static_cast<USBD_STATUS>(0xC0000008L)
#define USBD_STATUS_DATA_UNDERRUN static_cast<USBD_STATUS>(0xC0000009L)
#define USBD_STATUS_BUFFER_OVERRUN static_cast<USBD_STATUS>(0xC000000CL)
#define USBD_STATUS_BUFFER_UNDERRUN static_cast<USBD_STATUS>(0xC000000DL)
#define USBD_STATUS_NOT_ACCESSED static_cast<USBD_STATUS>(0xC000000FL)
#define USBD_STATUS_FIFO static_cast<USBD_STATUS>(0xC0000010L)
#define USBD_STATUS_XACT_ERROR static_cast<USBD_STATUS>(0xC0000011L)
#define USBD_STATUS_BABBLE_DETECTED static_cast<USBD_STATUS>(0xC0000012L)
#define USBD_STATUS_DATA_BUFFER_ERROR static_cast<USBD_STATUS>(0xC0000013L)
#define USBD_STATUS_ENDPOINT_HALTED static_cast<USBD_STATUS>(0xC0000030L)
#define USBD_STATUS_INVALID_URB_FUNCTION static_cast<USBD_STATUS>(0x80000200L)
#define USBD_STATUS_INVALID_PARAMETER static_cast<USBD_STATUS>(0x80000300L)
#define USBD_STATUS_ERROR_BUSY static_cast<USBD_STATUS>(0x80000400L)
#define USBD_STATUS_INVALID_PIPE_HANDLE static_cast<USBD_STATUS>(0x80000600L)
#define USBD_STATUS_NO_BANDWIDTH static_cast<USBD_STATUS>(0x80000700L)
#define USBD_STATUS_INTERNAL_HC_ERROR static_cast<USBD_STATUS>(0x80000800L)
#define USBD_STATUS_ERROR_SHORT_TRANSFER static_cast<USBD_STATUS>(0x80000900L)
// The bus returns this for an isochronous request whose explicit start frame is 1024 or more
// frames away from the current frame, on either side (see USBD_ISO_START_FRAME_RANGE).
#define USBD_STATUS_BAD_START_FRAME static_cast<USBD_STATUS>(0xC0000A00L)
#define USBD_STATUS_ISOCH_REQUEST_FAILED static_cast<USBD_STATUS>(0xC0000B00L)
#define USBD_STATUS_NOT_SUPPORTED static_cast<USBD_STATUS>(0xC0000E00L)
#define USBD_STATUS_INSUFFICIENT_RESOURCES static_cast<USBD_STATUS>(0xC0001000L)
#define USBD_STATUS_SET_CONFIG_FAILED static_cast<USBD_STATUS>(0xC0002000L)
#define USBD_STATUS_BUFFER_TOO_SMALL static_cast<USBD_STATUS>(0xC0003000L)
#define USBD_STATUS_INTERFACE_NOT_FOUND static_cast<USBD_STATUS>(0xC0004000L)
#define USBD_STATUS_TIMEOUT static_cast<USBD_STATUS>(0xC0006000L)
#define USBD_STATUS_DEVICE_GONE static_cast<USBD_STATUS>(0xC0007000L)
// Cancel, abort and timeout all complete with this code. Only Transfer::timedOut tells a timeout
// apart.
#define USBD_STATUS_CANCELED static_cast<USBD_STATUS>(0xC0010000L)
// These are per-packet isochronous statuses. The bus sets NOT_ACCESSED_BY_HW on the packets of
// refused or ended transfers, and NOT_ACCESSED_LATE on packets whose microframe had already passed
// when the transfer arrived.
#define USBD_STATUS_ISO_NOT_ACCESSED_BY_HW static_cast<USBD_STATUS>(0xC0020000L)
#define USBD_STATUS_ISO_TD_ERROR static_cast<USBD_STATUS>(0xC0030000L)
#define USBD_STATUS_ISO_NA_LATE_USBPORT static_cast<USBD_STATUS>(0xC0040000L)
#define USBD_STATUS_ISO_NOT_ACCESSED_LATE static_cast<USBD_STATUS>(0xC0050000L)

// --- Descriptors ------------------------------------------------------------------------------

#define USB_DEVICE_DESCRIPTOR_TYPE 0x01
// These values go in bDescriptorType and in the high byte of a GET_DESCRIPTOR request's wValue.
#define USB_CONFIGURATION_DESCRIPTOR_TYPE 0x02
#define USB_STRING_DESCRIPTOR_TYPE 0x03
#define USB_INTERFACE_DESCRIPTOR_TYPE 0x04
#define USB_ENDPOINT_DESCRIPTOR_TYPE 0x05
#define USB_DEVICE_QUALIFIER_DESCRIPTOR_TYPE 0x06
#define USB_OTHER_SPEED_CONFIGURATION_DESCRIPTOR_TYPE 0x07
#define USB_INTERFACE_ASSOCIATION_DESCRIPTOR_TYPE 0x0B

// Bit 7 of an endpoint address is the direction and bits 0-3 are the number. For example, 0x81 is
// IN endpoint 1 and 0x02 is OUT endpoint 2. Number 0, with either direction bit, is the default
// control pipe.
#define USB_ENDPOINT_DIRECTION_MASK 0x80
#define USB_ENDPOINT_ADDRESS_MASK 0x0F
// The IN test yields 0 or 0x80 rather than a bool, so compare it with zero, not with true. The OUT
// test yields a bool through the negation.
#define USB_ENDPOINT_DIRECTION_OUT(address) (!((address)&USB_ENDPOINT_DIRECTION_MASK))
#define USB_ENDPOINT_DIRECTION_IN(address) ((address)&USB_ENDPOINT_DIRECTION_MASK)

// These apply to the low two bits of an endpoint descriptor's bmAttributes. Their values equal the
// EndpointType enumerators; for example, bmAttributes 0x05 masks to 0x01, isochronous.
#define USB_ENDPOINT_TYPE_MASK 0x03
#define USB_ENDPOINT_TYPE_CONTROL 0x00
#define USB_ENDPOINT_TYPE_ISOCHRONOUS 0x01
#define USB_ENDPOINT_TYPE_BULK 0x02
#define USB_ENDPOINT_TYPE_INTERRUPT 0x03

// In USB 2.0 bit 7 of a configuration's bmAttributes must be set, so a self-powered device reports
// 0xC0.
#define USB_CONFIG_BUS_POWERED 0x80
#define USB_CONFIG_SELF_POWERED 0x40

#pragma pack(push, 1)

// Every descriptor opens with these two bytes. A configuration blob can therefore be walked by
// stepping bLength bytes at a time and checking bDescriptorType at each step.
struct USB_COMMON_DESCRIPTOR {
    UCHAR bLength;
    UCHAR bDescriptorType;
};

// One-byte packing makes this match the 18 bytes on the wire: bcdUSB sits at offset 2 and idVendor
// at offset 8. Multi-byte fields arrive little-endian, which x64 reads directly.
struct USB_DEVICE_DESCRIPTOR {
    UCHAR bLength;
    UCHAR bDescriptorType;
    USHORT bcdUSB;
    UCHAR bDeviceClass;
    UCHAR bDeviceSubClass;
    UCHAR bDeviceProtocol;
    UCHAR bMaxPacketSize0;
    USHORT idVendor;
    USHORT idProduct;
    USHORT bcdDevice;
    UCHAR iManufacturer;
    UCHAR iProduct;
    UCHAR iSerialNumber;
    UCHAR bNumConfigurations;
};

// Holds the device-level fields for the other speed of a device that can run at high speed. It has
// no vendor or product ids and is 10 bytes long.
struct USB_DEVICE_QUALIFIER_DESCRIPTOR {
    UCHAR bLength;
    UCHAR bDescriptorType;
    USHORT bcdUSB;
    UCHAR bDeviceClass;
    UCHAR bDeviceSubClass;
    UCHAR bDeviceProtocol;
    UCHAR bMaxPacketSize0;
    UCHAR bNumConfigurations;
    UCHAR bReserved;
};

// wTotalLength counts this descriptor plus every interface, endpoint and other descriptor that
// follows it. A reader therefore fetches 9 bytes first, then wTotalLength bytes. MaxPower is in 2
// mA units, so 50 means 100 mA.
struct USB_CONFIGURATION_DESCRIPTOR {
    UCHAR bLength;
    UCHAR bDescriptorType;
    USHORT wTotalLength;
    UCHAR bNumInterfaces;
    UCHAR bConfigurationValue;
    UCHAR iConfiguration;
    UCHAR bmAttributes;
    UCHAR MaxPower;
};

// Groups bInterfaceCount consecutive interfaces, starting at bFirstInterface, into one function.
// For example, first 0 and count 2 cover interfaces 0 and 1.
struct USB_INTERFACE_ASSOCIATION_DESCRIPTOR {
    UCHAR bLength;
    UCHAR bDescriptorType;
    UCHAR bFirstInterface;
    UCHAR bInterfaceCount;
    UCHAR bFunctionClass;
    UCHAR bFunctionSubClass;
    UCHAR bFunctionProtocol;
    UCHAR iFunction;
};

// Each alternate setting has one of these, so the same bInterfaceNumber repeats with different
// bAlternateSetting values. Each is followed by its bNumEndpoints endpoint descriptors, which
// never include endpoint 0.
struct USB_INTERFACE_DESCRIPTOR {
    UCHAR bLength;
    UCHAR bDescriptorType;
    UCHAR bInterfaceNumber;
    UCHAR bAlternateSetting;
    UCHAR bNumEndpoints;
    UCHAR bInterfaceClass;
    UCHAR bInterfaceSubClass;
    UCHAR bInterfaceProtocol;
    UCHAR iInterface;
};

// In wMaxPacketSize, bits 0-10 are the packet size and bits 11-12 are extra transactions per
// microframe for high-speed periodic endpoints. For example, 0x1400 means 1024-byte packets with
// two extra transactions, 3072 bytes per microframe. For high-speed periodic endpoints bInterval
// is an exponent: 4 means 2^3 = 8 microframes.
struct USB_ENDPOINT_DESCRIPTOR {
    UCHAR bLength;
    UCHAR bDescriptorType;
    UCHAR bEndpointAddress;
    UCHAR bmAttributes;
    USHORT wMaxPacketSize;
    UCHAR bInterval;
};

// The one-element array stands for a variable run of UTF-16LE characters with no terminator. There
// are (bLength - 2) / 2 of them, so bLength 10 gives 4 characters.
struct USB_STRING_DESCRIPTOR {
    UCHAR bLength;
    UCHAR bDescriptorType;
    WCHAR bString[1];
};

// --- Setup packet -----------------------------------------------------------------------------

#define BMREQUEST_HOST_TO_DEVICE 0
// These are field values, not masks. Direction shifts to bit 7, type to bits 5-6, and recipient
// goes in bits 0-4. For example, device-to-host, vendor, interface is 0x80 | 2<<5 | 1 = 0xC1.
// Host-to-device, standard, endpoint is 0x02.
#define BMREQUEST_DEVICE_TO_HOST 1
#define BMREQUEST_STANDARD 0
#define BMREQUEST_CLASS 1
#define BMREQUEST_VENDOR 2
#define BMREQUEST_TO_DEVICE 0
#define BMREQUEST_TO_INTERFACE 1
#define BMREQUEST_TO_ENDPOINT 2
#define BMREQUEST_TO_OTHER 3

// wValue and wIndex mean different things per request. For GET_DESCRIPTOR, wValue carries the type
// in its high byte and the index in its low byte, and wIndex carries the language id for strings.
#define USB_REQUEST_GET_STATUS 0x00
#define USB_REQUEST_CLEAR_FEATURE 0x01
#define USB_REQUEST_SET_FEATURE 0x03
#define USB_REQUEST_SET_ADDRESS 0x05
#define USB_REQUEST_GET_DESCRIPTOR 0x06
#define USB_REQUEST_SET_DESCRIPTOR 0x07
#define USB_REQUEST_GET_CONFIGURATION 0x08
#define USB_REQUEST_SET_CONFIGURATION 0x09
#define USB_REQUEST_GET_INTERFACE 0x0A
#define USB_REQUEST_SET_INTERFACE 0x0B
#define USB_REQUEST_SYNC_FRAME 0x0C

// These are wValue selectors for SET_FEATURE and CLEAR_FEATURE. ENDPOINT_STALL goes to an endpoint
// recipient with the endpoint address in wIndex; REMOTE_WAKEUP goes to the device.
#define USB_FEATURE_ENDPOINT_STALL 0x0000
#define USB_FEATURE_REMOTE_WAKEUP 0x0001

// The eight bytes that open every control transfer.
struct USB_DEFAULT_PIPE_SETUP_PACKET {
    UCHAR bmRequestType;  // bit 7 direction (1 = device to host), bits 5-6 type, bits 0-4 recipient
    UCHAR bRequest;
    USHORT wValue;
    USHORT wIndex;
    // For IN, this is the most the device may return, and it can return less. The bus refuses a
    // control transfer whose wLength exceeds its Transfer length.
    USHORT wLength;
};

#pragma pack(pop)

// These pin the packed sizes to the standard wire lengths; a failure means the one-byte packing
// was lost.
static_assert(sizeof(USB_DEVICE_DESCRIPTOR) == 18);
static_assert(sizeof(USB_DEVICE_QUALIFIER_DESCRIPTOR) == 10);
static_assert(sizeof(USB_CONFIGURATION_DESCRIPTOR) == 9);
static_assert(sizeof(USB_INTERFACE_DESCRIPTOR) == 9);
static_assert(sizeof(USB_ENDPOINT_DESCRIPTOR) == 7);
static_assert(sizeof(USB_INTERFACE_ASSOCIATION_DESCRIPTOR) == 8);
static_assert(sizeof(USB_DEFAULT_PIPE_SETUP_PACKET) == 8);

// --- URBs -------------------------------------------------------------------------------------

#define URB_FUNCTION_SELECT_CONFIGURATION 0x0000
// Hdr.Function carries one of these codes and selects which member of the _URB union is valid.
#define URB_FUNCTION_SELECT_INTERFACE 0x0001
#define URB_FUNCTION_ABORT_PIPE 0x0002
#define URB_FUNCTION_GET_CURRENT_FRAME_NUMBER 0x0007
#define URB_FUNCTION_CONTROL_TRANSFER 0x0008
#define URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER 0x0009
#define URB_FUNCTION_ISOCH_TRANSFER 0x000A
#define URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE 0x000B
#define URB_FUNCTION_SET_DESCRIPTOR_TO_DEVICE 0x000C
#define URB_FUNCTION_SET_FEATURE_TO_DEVICE 0x000D
#define URB_FUNCTION_SET_FEATURE_TO_INTERFACE 0x000E
#define URB_FUNCTION_SET_FEATURE_TO_ENDPOINT 0x000F
#define URB_FUNCTION_CLEAR_FEATURE_TO_DEVICE 0x0010
#define URB_FUNCTION_CLEAR_FEATURE_TO_INTERFACE 0x0011
#define URB_FUNCTION_CLEAR_FEATURE_TO_ENDPOINT 0x0012
#define URB_FUNCTION_GET_STATUS_FROM_DEVICE 0x0013
#define URB_FUNCTION_GET_STATUS_FROM_INTERFACE 0x0014
#define URB_FUNCTION_GET_STATUS_FROM_ENDPOINT 0x0015
#define URB_FUNCTION_VENDOR_DEVICE 0x0017
#define URB_FUNCTION_VENDOR_INTERFACE 0x0018
#define URB_FUNCTION_VENDOR_ENDPOINT 0x0019
#define URB_FUNCTION_CLASS_DEVICE 0x001A
#define URB_FUNCTION_CLASS_INTERFACE 0x001B
#define URB_FUNCTION_CLASS_ENDPOINT 0x001C
#define URB_FUNCTION_SYNC_RESET_PIPE_AND_CLEAR_STALL 0x001E
// This alias has the same value, 0x1E, so a switch on Function cannot list both names as separate
// cases.
#define URB_FUNCTION_RESET_PIPE URB_FUNCTION_SYNC_RESET_PIPE_AND_CLEAR_STALL
#define URB_FUNCTION_CLASS_OTHER 0x001F
#define URB_FUNCTION_VENDOR_OTHER 0x0020
#define URB_FUNCTION_GET_STATUS_FROM_OTHER 0x0021
#define URB_FUNCTION_GET_DESCRIPTOR_FROM_ENDPOINT 0x0024
#define URB_FUNCTION_GET_CONFIGURATION 0x0026
#define URB_FUNCTION_GET_INTERFACE 0x0027
#define URB_FUNCTION_GET_DESCRIPTOR_FROM_INTERFACE 0x0028
#define URB_FUNCTION_SYNC_RESET_PIPE 0x0030
#define URB_FUNCTION_SYNC_CLEAR_STALL 0x0031

// In TransferFlags, bit 0 is the direction (IN = 1). SHORT_TRANSFER_OK accepts an IN transfer that
// fills less than the buffer. ASAP ignores StartFrame. DEFAULT_PIPE_TRANSFER sends to the default
// pipe rather than PipeHandle.
#define USBD_TRANSFER_DIRECTION_OUT 0
#define USBD_TRANSFER_DIRECTION_IN 1
#define USBD_TRANSFER_DIRECTION_FLAG 0x00000001
#define USBD_SHORT_TRANSFER_OK 0x00000002
#define USBD_START_ISO_TRANSFER_ASAP 0x00000004
#define USBD_DEFAULT_PIPE_TRANSFER 0x00000008

// Furthest ahead of the current frame an isochronous request may start.
#define USBD_ISO_START_FRAME_RANGE 1024

// Length is the size of the whole URB in bytes (GET_ISO_URB_SIZE for isochronous). Function picks
// the union member, and Status is written on completion. On x64 this is 24 bytes, with four bytes
// of padding after UsbdFlags.
struct _URB_HEADER {
    USHORT Length;
    USHORT Function;
    USBD_STATUS Status;
    PVOID UsbdDeviceHandle;
    ULONG UsbdFlags;
};

// Sixty-four bytes (eight pointers) reserved for the host controller. It puts each URB's
// type-specific fields at offset 128 or later.
struct _URB_HCD_AREA {
    PVOID Reserved8[8];
};

// Forward declaration so each UrbLink can point to an _URB before the union is defined.
struct _URB;

// The URB structs lie outside the one-byte packing and use natural x64 alignment, which is why the
// asserts at the end pin their offsets. Index and DescriptorType land at 130 and 131, after the
// hca block and Reserved1.
struct _URB_CONTROL_DESCRIPTOR_REQUEST {
    struct _URB_HEADER Hdr;
    PVOID Reserved;
    ULONG Reserved0;
    ULONG TransferBufferLength;
    PVOID TransferBuffer;
    PMDL TransferBufferMDL;
    struct _URB* UrbLink;
    struct _URB_HCD_AREA hca;
    USHORT Reserved1;
    UCHAR Index;
    UCHAR DescriptorType;
    USHORT LanguageId;
    USHORT Reserved2;
};

// RequestTypeReservedBits sits at offset 128 and Request at 129, followed by the two-byte Value
// and Index.
struct _URB_CONTROL_VENDOR_OR_CLASS_REQUEST {
    struct _URB_HEADER Hdr;
    PVOID Reserved;
    ULONG TransferFlags;
    ULONG TransferBufferLength;
    PVOID TransferBuffer;
    PMDL TransferBufferMDL;
    struct _URB* UrbLink;
    struct _URB_HCD_AREA hca;
    UCHAR RequestTypeReservedBits;
    UCHAR Request;
    USHORT Value;
    USHORT Index;
    USHORT Reserved1;
};

// SetupPacket holds the raw eight bytes in the same layout as USB_DEFAULT_PIPE_SETUP_PACKET, which
// the asserts also fix at 8 bytes.
struct _URB_CONTROL_TRANSFER {
    struct _URB_HEADER Hdr;
    USBD_PIPE_HANDLE PipeHandle;
    ULONG TransferFlags;
    ULONG TransferBufferLength;
    PVOID TransferBuffer;
    PMDL TransferBufferMDL;
    struct _URB* UrbLink;
    struct _URB_HCD_AREA hca;
    UCHAR SetupPacket[8];
};

struct _URB_BULK_OR_INTERRUPT_TRANSFER {
    struct _URB_HEADER Hdr;
    USBD_PIPE_HANDLE PipeHandle;
    ULONG TransferFlags;
    ULONG TransferBufferLength;
    PVOID TransferBuffer;
    PMDL TransferBufferMDL;
    struct _URB* UrbLink;
    struct _URB_HCD_AREA hca;
};

// Each entry is 12 bytes. Status is the packet's own result, separate from the URB header's
// status.
struct USBD_ISO_PACKET_DESCRIPTOR {
    ULONG Offset;  // from the start of the transfer buffer
    ULONG Length;  // IN: bytes received; OUT: bytes to send
    USBD_STATUS Status;
};
using PUSBD_ISO_PACKET_DESCRIPTOR = USBD_ISO_PACKET_DESCRIPTOR*;

// IsoPacket[1] stands for NumberOfPackets entries that follow in the same allocation. StartFrame
// is a 32-bit frame number, and ErrorCount counts failed packets.
struct _URB_ISOCH_TRANSFER {
    struct _URB_HEADER Hdr;
    USBD_PIPE_HANDLE PipeHandle;
    ULONG TransferFlags;
    ULONG TransferBufferLength;
    PVOID TransferBuffer;
    PMDL TransferBufferMDL;
    struct _URB* UrbLink;
    struct _URB_HCD_AREA hca;
    ULONG StartFrame;
    ULONG NumberOfPackets;
    ULONG ErrorCount;
    USBD_ISO_PACKET_DESCRIPTOR IsoPacket[1];
};

struct _URB_PIPE_REQUEST {
    struct _URB_HEADER Hdr;
    USBD_PIPE_HANDLE PipeHandle;
    ULONG Reserved;
};

// FrameNumber is written back with the bus's 32-bit frame number.
struct _URB_GET_CURRENT_FRAME_NUMBER {
    struct _URB_HEADER Hdr;
    ULONG FrameNumber;
};

// Every member begins with _URB_HEADER, so Function can be read through UrbHeader before choosing
// a member.
typedef struct _URB {
    union {
        struct _URB_HEADER UrbHeader;
        struct _URB_PIPE_REQUEST UrbPipeRequest;
        struct _URB_GET_CURRENT_FRAME_NUMBER UrbGetCurrentFrameNumber;
        struct _URB_CONTROL_TRANSFER UrbControlTransfer;
        struct _URB_BULK_OR_INTERRUPT_TRANSFER UrbBulkOrInterruptTransfer;
        struct _URB_ISOCH_TRANSFER UrbIsochronousTransfer;
        struct _URB_CONTROL_DESCRIPTOR_REQUEST UrbControlDescriptorRequest;
        struct _URB_CONTROL_VENDOR_OR_CLASS_REQUEST UrbControlVendorClassRequest;
    };
} URB, *PURB;

// The struct already holds one descriptor, so only packets - 1 more are added. For example, 8
// packets give 152 + 7 × 12 = 236 bytes.
#define GET_ISO_URB_SIZE(packets) \
    (sizeof(struct _URB_ISOCH_TRANSFER) + ((packets)-1) * sizeof(USBD_ISO_PACKET_DESCRIPTOR))

// These fix the x64 layout. For example, IsoPacket begins at 140, right after the three ULONGs
// that follow the 64-byte hca block at 64.
static_assert(sizeof(_URB_HEADER) == 24);
static_assert(sizeof(USBD_ISO_PACKET_DESCRIPTOR) == 12);
static_assert(offsetof(_URB_ISOCH_TRANSFER, PipeHandle) == 24);
static_assert(offsetof(_URB_ISOCH_TRANSFER, TransferFlags) == 32);
static_assert(offsetof(_URB_ISOCH_TRANSFER, TransferBufferLength) == 36);
static_assert(offsetof(_URB_ISOCH_TRANSFER, TransferBufferMDL) == 48);
static_assert(offsetof(_URB_ISOCH_TRANSFER, StartFrame) == 128);
static_assert(offsetof(_URB_ISOCH_TRANSFER, NumberOfPackets) == 132);
static_assert(offsetof(_URB_ISOCH_TRANSFER, ErrorCount) == 136);
static_assert(offsetof(_URB_ISOCH_TRANSFER, IsoPacket) == 140);
static_assert(sizeof(_URB_ISOCH_TRANSFER) == 152);
static_assert(sizeof(_URB_CONTROL_DESCRIPTOR_REQUEST) == 136);
static_assert(offsetof(_URB_CONTROL_DESCRIPTOR_REQUEST, Index) == 130);
static_assert(offsetof(_URB_CONTROL_DESCRIPTOR_REQUEST, LanguageId) == 132);
static_assert(sizeof(_URB_CONTROL_VENDOR_OR_CLASS_REQUEST) == 136);
static_assert(offsetof(_URB_CONTROL_VENDOR_OR_CLASS_REQUEST, Request) == 129);
static_assert(sizeof(_URB_CONTROL_TRANSFER) == 136);
static_assert(sizeof(_URB_BULK_OR_INTERRUPT_TRANSFER) == 128);
