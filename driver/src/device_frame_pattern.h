// How many frames the device clocks in each microframe, read off the lengths of the input packets.
// Where the rate is not a whole number of frames per microframe (44.1 kHz: 5 or 6), the device
// counts them from a phase of its own, which no request states. Each packet that comes narrows the
// phases it can have; once narrowed, the frames of a packet that never came are known exactly, so
// the silence put in its place is as long as what the device clocked and no frame moves.
#pragma once

#include <wdf/wdf.h>

class DeviceFramePattern {
public:
    // A new stream at this rate: its phase is not known yet.
    void reset(ULONG sampleRate);
    // The packet of `microframe` came with these frames.
    void observe(ULONG64 microframe, ULONG frames);
    // The packet of `microframe` never came: the frames the device clocked in it.
    ULONG missed(ULONG64 microframe);

private:
    // Microframes between two packets that are still bridged by counting through them; a longer
    // gap, or a packet older than the last, forgets the phase.
    static constexpr ULONG64 kLongestGap = 8000;

    void catchUp(ULONG64 microframe);
    void forget();
    // The frames of the next microframe, from the middle of the phases still possible.
    ULONG guess();
    // Keeps the phases at which a microframe carries `frames` and moves them on by one microframe.
    void narrowAndStep(ULONG frames);

    // Phases are fractions of a frame in 1/8000 (a microframe's share of a second), so one
    // microframe adds exactly `rate_` and a frame is 8000: phases in [low_, high_] are those
    // every packet since the phase was last forgotten agrees with.
    ULONG rate_ = 0;
    ULONG low_ = 0;
    ULONG high_ = 0;
    ULONG64 next_ = 0;  // the microframe the next packet should have
    bool following_ = false;
};
