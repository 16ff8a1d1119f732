// The short status names of the driver's messages.
#include "status_names.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(StatusNames, TheNamedStatusesAndNothingElse) {
    struct Named {
        std::uint32_t value;
        const char* name;
    };
    const Named named[] = {
        {0x00000102, "TIMEOUT"},
        {0x8000001A, "NO_MORE_ENTRIES"},
        {0xC0000001, "UNSUCCESSFUL"},
        {0xC0000002, "NOT_IMPLEMENTED"},
        {0xC0000008, "INVALID_HANDLE"},
        {0xC000000D, "INVALID_PARAMETER"},
        {0xC000000E, "NO_SUCH_DEVICE"},
        {0xC000000F, "NO_SUCH_FILE"},
        {0xC0000010, "INVALID_DEVICE_REQUEST"},
        {0xC0000017, "NO_MEMORY"},
        {0xC0000022, "ACCESS_DENIED"},
        {0xC0000023, "BUFFER_TOO_SMALL"},
        {0xC0000030, "INVALID_PARAMETER_MIX"},
        {0xC000003C, "DATA_OVERRUN"},
        {0xC000003D, "DATA_LATE_ERROR"},
        {0xC000003E, "DATA_ERROR"},
        {0xC0000076, "INVALID_SUB_AUTHORITY"},
        {0xC0000077, "INVALID_ACL"},
        {0xC0000078, "INVALID_SID"},
        {0xC0000079, "INVALID_SECURITY_DESCR"},
        {0xC000009A, "INSUFFICIENT_RESOURCES"},
        {0xC000009C, "DEVICE_DATA_ERROR"},
        {0xC000009D, "DEVICE_NOT_CONNECTED"},
        {0xC000009E, "DEVICE_POWER_FAILURE"},
        {0xC00000B5, "IO_TIMEOUT"},
        {0xC00000BB, "NOT_SUPPORTED"},
        {0xC00000E8, "INVALID_USER_BUFFER"},
        {0xC0000120, "CANCELLED"},
        {0xC0000189, "TOO_LATE"},
        {0xC0000225, "NOT_FOUND"},
        {0xC0000240, "REQUEST_ABORTED"},
    };
    for (const Named& n : named)
        EXPECT_EQ(std::string(getStatusName(static_cast<NTSTATUS>(n.value))), n.name);

    // Statuses the kernel knows by name but the messages do not.
    for (std::uint32_t other : {0x00000000u, 0x00000103u, 0xC0000184u, 0xC0000206u, 0xC0000005u, 0x12345678u})
        EXPECT_EQ(std::string(getStatusName(static_cast<NTSTATUS>(other))), "?") << std::hex << other;
}

}  // namespace
