// One isochronous transfer as the sample formats see it: the request's slice of the data block and
// the URB's packet table. The request queue fills it from an entry; the formats never look further.
#pragma once

#include <wdf/kernel_types.h>

// One packet descriptor, laid out as the USB stack's isochronous packet record.
struct IsocPacket {
    ULONG offset;  // from the start of the transfer buffer
    ULONG length;  // bytes to send, or bytes received
    LONG status;   // USBD status: negative is an error
};
static_assert(sizeof(IsocPacket) == 12);

struct IsocTransfer {
    UCHAR* buffer = nullptr;   // the request's slice of the data block
    ULONG bufferSize = 0;      // bytes in the slice
    ULONG packetSize = 0;      // the most bytes one packet may hold; 0: only the slice bounds it
    ULONG transferLength = 0;  // the URB's transfer buffer length
    ULONG startFrame = 0;      // the URB's start frame, for messages
    ULONG packetCount = 0;
    const IsocPacket* packets = nullptr;
    // Packets whose length or offset reached past their packet or the slice, cut back by the
    // formats. The device (or a faulty peer) decides packet lengths, so they are never trusted.
    ULONG clampedPackets = 0;

    // The bytes a packet may really use at `offset`, counted when they fall short of `length`.
    ULONG usableLength(ULONG64 offset, ULONG length) {
        ULONG limit = offset < bufferSize ? bufferSize - static_cast<ULONG>(offset) : 0;
        if (packetSize != 0 && packetSize < limit) limit = packetSize;
        if (length <= limit) return length;
        ++clampedPackets;
        return limit;
    }

    // The transfer length held to the slice, counted when it claims more.
    ULONG usableTransferLength() {
        if (transferLength <= bufferSize) return transferLength;
        ++clampedPackets;
        return bufferSize;
    }
};
