#include "status_names.h"

#include <cstring>

namespace {

// The statuses a message may name; every other value reads "?". The names are the kernel's own
// without their "STATUS_" prefix.
constexpr NTSTATUS kNamedStatuses[] = {
    STATUS_TIMEOUT,
    STATUS_NO_MORE_ENTRIES,
    STATUS_UNSUCCESSFUL,
    STATUS_NOT_IMPLEMENTED,
    STATUS_INVALID_HANDLE,
    STATUS_INVALID_PARAMETER,
    STATUS_NO_SUCH_DEVICE,
    STATUS_NO_SUCH_FILE,
    STATUS_INVALID_DEVICE_REQUEST,
    STATUS_NO_MEMORY,
    STATUS_ACCESS_DENIED,
    STATUS_BUFFER_TOO_SMALL,
    STATUS_INVALID_PARAMETER_MIX,
    STATUS_DATA_OVERRUN,
    STATUS_DATA_LATE_ERROR,
    STATUS_DATA_ERROR,
    STATUS_INVALID_SUB_AUTHORITY,
    STATUS_INVALID_ACL,
    STATUS_INVALID_SID,
    STATUS_INVALID_SECURITY_DESCR,
    STATUS_INSUFFICIENT_RESOURCES,
    STATUS_DEVICE_DATA_ERROR,
    STATUS_DEVICE_NOT_CONNECTED,
    STATUS_DEVICE_POWER_FAILURE,
    STATUS_IO_TIMEOUT,
    STATUS_NOT_SUPPORTED,
    STATUS_INVALID_USER_BUFFER,
    STATUS_CANCELLED,
    STATUS_TOO_LATE,
    STATUS_NOT_FOUND,
    STATUS_REQUEST_ABORTED,
};

constexpr char kStatusPrefix[] = "STATUS_";

}  // namespace

const char* getStatusName(NTSTATUS status) {
    for (NTSTATUS named : kNamedStatuses) {
        if (named != status) continue;
        const char* name = hv::wdf::ntStatusName(status);
        if (name && std::strncmp(name, kStatusPrefix, sizeof kStatusPrefix - 1) == 0)
            return name + sizeof kStatusPrefix - 1;
        break;
    }
    return "?";
}
