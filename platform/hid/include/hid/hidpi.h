// HID parsing of the HID stand-in: the capabilities of a collection from its preparsed data.
#pragma once

#include <win32/wintypes.h>

using NTSTATUS = LONG;
using USAGE = USHORT;
using PHIDP_PREPARSED_DATA = struct HIDP_PREPARSED_DATA*;

#define HIDP_STATUS_SUCCESS static_cast<NTSTATUS>(0x00110000)
#define HIDP_STATUS_INVALID_PREPARSED_DATA static_cast<NTSTATUS>(0xC0110001)

struct HIDP_CAPS {
    USAGE Usage;
    USAGE UsagePage;
    USHORT InputReportByteLength;
    USHORT OutputReportByteLength;
    USHORT FeatureReportByteLength;
    USHORT Reserved[17];
    USHORT NumberLinkCollectionNodes;
    USHORT NumberInputButtonCaps;
    USHORT NumberInputValueCaps;
    USHORT NumberInputDataIndices;
    USHORT NumberOutputButtonCaps;
    USHORT NumberOutputValueCaps;
    USHORT NumberOutputDataIndices;
    USHORT NumberFeatureButtonCaps;
    USHORT NumberFeatureValueCaps;
    USHORT NumberFeatureDataIndices;
};
using PHIDP_CAPS = HIDP_CAPS*;
static_assert(sizeof(HIDP_CAPS) == 64);

extern "C" {

NTSTATUS HidP_GetCaps(PHIDP_PREPARSED_DATA preparsedData, PHIDP_CAPS capabilities);

}  // extern "C"
