// The device sample formats: conversion between the bytes of an isochronous transfer and the
// per-channel sample rings. Decoders run on completed input transfers; encoders and silence
// fillers on output transfers before they are sent. Nothing here allocates.
//
// `channels` is the stream's channel count for the direction (even). The row layouts (Tarqo0,
// Tarqo2) run frames across packets and transfers: a call starts at a fixed position of the frame
// and the ring sample at the write (or read) position keeps a sample begun by the previous transfer.
// The interleaved layouts start a new frame with every packet and drop a frame a packet cuts off.
#pragma once

#include "audio_buffer.h"
#include "isoc_transfer.h"

#include <wdf/kernel_types.h>
#include <wdf/wdfusb.h>

class USBAudioFormat {
public:
    // Device-format codes of the stream format.
    static constexpr UCHAR kTarqo0 = 0;
    static constexpr UCHAR kTarqo2 = 2;
    static constexpr UCHAR kTarqo3 = 3;
    static constexpr UCHAR kPCM24 = 0x81;
    static constexpr UCHAR kPCM24Packed = 0x82;
    static constexpr UCHAR kNoFormat = 0xFF;

    // False when the ring is full at the start (its write position + 1 is its read position), when
    // a marker byte is wrong, or when the ring cannot hold `channels` channels. A transfer of
    // length 0 is accepted and changes nothing.
    static bool decodeTarqo0(ULONG channels, IsocTransfer& input, AudioBuffer& ring);
    static bool decodeTarqo2(ULONG channels, IsocTransfer& input, AudioBuffer& ring);
    static bool decodeTarqo3(ULONG channels, IsocTransfer& input, AudioBuffer& ring);
    static bool decodePCM24(ULONG channels, IsocTransfer& input, AudioBuffer& ring);
    static bool decodePCM24Packed(ULONG channels, IsocTransfer& input, AudioBuffer& ring);

    // False when the ring runs empty before a sample is begun, or cannot serve `channels` channels.
    // Frames already sent stay consumed.
    static bool encodeTarqo0(ULONG channels, IsocTransfer& output, AudioBuffer& ring);
    static bool encodeTarqo2(ULONG channels, IsocTransfer& output, AudioBuffer& ring);
    static bool encodeTarqo3(ULONG channels, IsocTransfer& output, AudioBuffer& ring);
    static bool encodePCM24(ULONG channels, IsocTransfer& output, AudioBuffer& ring);
    static bool encodePCM24Packed(ULONG channels, IsocTransfer& output, AudioBuffer& ring);

    // Silence with the markers the device expects.
    static void silenceTarqo2(ULONG channels, IsocTransfer& output);
    static void silenceTarqo3(ULONG channels, IsocTransfer& output);

    // By device-format code; a code without a codec fails, and its silence leaves the transfer as
    // it is. Silence of Tarqo0, PCM24 and PCM24Packed zeroes the transfer.
    static bool decode(UCHAR format, ULONG channels, IsocTransfer& input, AudioBuffer& ring);
    static bool encode(UCHAR format, ULONG channels, IsocTransfer& output, AudioBuffer& ring);
    static void silence(UCHAR format, ULONG channels, IsocTransfer& output);

    // An input transfer some of whose packets missed their microframe (status "not accessed, late")
    // or failed on the way (any error status), with the length of the frames of `frameBytes` they
    // should have held: silence in their place
    // in the ring, the packets between them decoded as transfers of their own.
    static bool decodeAcrossMissedPackets(UCHAR format, ULONG channels, ULONG frameBytes, IsocTransfer& input,
                                          AudioBuffer& ring);
};
