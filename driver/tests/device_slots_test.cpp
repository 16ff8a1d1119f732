// The virtual operations of the device chain keep their fixed slot order.
#include "usb_audio_class_device.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// The vtable index of a virtual member function: a pointer to one holds 1 + its byte offset.
template <class Member>
std::size_t slotOf(Member member) {
    static_assert(sizeof(Member) == 2 * sizeof(void*));
    std::uintptr_t raw;
    std::memcpy(&raw, &member, sizeof raw);
    EXPECT_EQ(raw % sizeof(void*), 1u) << "not a virtual function";
    return (raw - 1) / sizeof(void*);
}

TEST(DeviceSlots, OperationsKeepTheirOrder) {
    // The destructor takes the first slot (two entries of the table here).
    using D = USBAudioClassDevice;
    const std::size_t slots[] = {
        slotOf(&D::init),
        slotOf(&D::prepareHardware),
        slotOf(&D::releaseHardware),
        slotOf(&D::deviceD0Entry),
        slotOf(&D::deviceD0Exit),
        slotOf(&D::initRequestAttributes),
        slotOf(&D::initFileObjectAttributes),
        slotOf(&D::ioDeviceControl),
        slotOf(&D::ioCanceledOnQueue),
        slotOf(&D::getInterfaceGuid),
        slotOf(&D::fileCreate),
        slotOf(&D::fileCleanup),
        slotOf(&D::fileClose),
        slotOf(&D::selfManagedIoInit),
        slotOf(&D::selfManagedIoSuspend),
        slotOf(&D::selfManagedIoRestart),
        slotOf(&D::selfManagedIoFlush),
        slotOf(&D::selfManagedIoCleanup),
        slotOf(&D::onContinuousReaderData),
        slotOf(&D::startAudioStreamingOnDevice),
        slotOf(&D::stopAudioStreamingOnDevice),
        slotOf(&D::exchangeKSClientAudio),
    };
    for (std::size_t i = 0; i < std::size(slots); ++i) EXPECT_EQ(slots[i], i + 2) << "operation of slot " << i + 1;
}

}  // namespace
