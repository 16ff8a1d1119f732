// The Korvane Velmo: ten channels each way, its clock entity, and the vendor request it expects
// whenever it is powered up.
#pragma once

#include "usb_audio_class_device.h"

class VelmoDevice : public USBAudioClassDevice {
public:
    static constexpr UCHAR kClockEntity = 40;
    static constexpr ULONG kChannels = 10;

    NTSTATUS deviceD0Entry(WDF_POWER_DEVICE_STATE previousState) override;

private:
    void sendStartupRequest();
};
