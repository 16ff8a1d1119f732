// Kernel statuses as Win32 errors, as RtlNtStatusToDosError maps them.
#include <win32/internal/ntstatus_error.h>
#include <win32/winerror.h>

namespace hv::win32 {

DWORD win32ErrorFromNtStatus(std::int32_t status) {
    switch (static_cast<std::uint32_t>(status)) {
        case 0x00000000u:
            return ERROR_SUCCESS;
        case 0x00000102u:
            return WAIT_TIMEOUT;  // STATUS_TIMEOUT
        case 0x00000103u:
            return ERROR_IO_PENDING;  // STATUS_PENDING
        case 0x80000005u:
            return ERROR_MORE_DATA;  // STATUS_BUFFER_OVERFLOW
        case 0x80000011u:
            return ERROR_BUSY;  // STATUS_DEVICE_BUSY
        case 0x8000001Au:
            return ERROR_NO_MORE_ITEMS;  // STATUS_NO_MORE_ENTRIES
        case 0xC0000001u:
            return ERROR_GEN_FAILURE;  // STATUS_UNSUCCESSFUL
        case 0xC0000002u:
            return ERROR_INVALID_FUNCTION;  // STATUS_NOT_IMPLEMENTED
        case 0xC0000005u:
            return ERROR_NOACCESS;  // STATUS_ACCESS_VIOLATION
        case 0xC0000008u:
            return ERROR_INVALID_HANDLE;  // STATUS_INVALID_HANDLE
        case 0xC000000Du:
            return ERROR_INVALID_PARAMETER;  // STATUS_INVALID_PARAMETER
        case 0xC000000Eu:
            return ERROR_FILE_NOT_FOUND;  // STATUS_NO_SUCH_DEVICE
        case 0xC000000Fu:
            return ERROR_FILE_NOT_FOUND;  // STATUS_NO_SUCH_FILE
        case 0xC0000010u:
            return ERROR_INVALID_FUNCTION;  // STATUS_INVALID_DEVICE_REQUEST
        case 0xC0000017u:
            return ERROR_NOT_ENOUGH_MEMORY;  // STATUS_NO_MEMORY
        case 0xC0000022u:
            return ERROR_ACCESS_DENIED;  // STATUS_ACCESS_DENIED
        case 0xC0000023u:
            return ERROR_INSUFFICIENT_BUFFER;  // STATUS_BUFFER_TOO_SMALL
        case 0xC0000024u:
            return ERROR_INVALID_HANDLE;  // STATUS_OBJECT_TYPE_MISMATCH
        case 0xC0000030u:
            return ERROR_INVALID_PARAMETER;  // STATUS_INVALID_PARAMETER_MIX
        case 0xC0000034u:
            return ERROR_FILE_NOT_FOUND;  // STATUS_OBJECT_NAME_NOT_FOUND
        case 0xC000003Eu:
            return ERROR_CRC;  // STATUS_DATA_ERROR
        case 0xC0000056u:
            return ERROR_ACCESS_DENIED;  // STATUS_DELETE_PENDING
        case 0xC000009Au:
            return ERROR_NO_SYSTEM_RESOURCES;  // STATUS_INSUFFICIENT_RESOURCES
        case 0xC000009Cu:
            return ERROR_CRC;  // STATUS_DEVICE_DATA_ERROR
        case 0xC000009Du:
            return ERROR_DEVICE_NOT_CONNECTED;  // STATUS_DEVICE_NOT_CONNECTED
        case 0xC00000A3u:
            return ERROR_NOT_READY;  // STATUS_DEVICE_NOT_READY
        case 0xC00000B5u:
            return ERROR_SEM_TIMEOUT;  // STATUS_IO_TIMEOUT
        case 0xC00000BBu:
            return ERROR_NOT_SUPPORTED;  // STATUS_NOT_SUPPORTED
        case 0xC00000C0u:
            return ERROR_FILE_NOT_FOUND;  // STATUS_DEVICE_DOES_NOT_EXIST
        case 0xC00000E8u:
            return ERROR_INVALID_USER_BUFFER;  // STATUS_INVALID_USER_BUFFER
        case 0xC0000120u:
            return ERROR_OPERATION_ABORTED;  // STATUS_CANCELLED
        case 0xC0000128u:
            return ERROR_INVALID_HANDLE;  // STATUS_FILE_CLOSED
        case 0xC0000184u:
            return ERROR_BAD_COMMAND;  // STATUS_INVALID_DEVICE_STATE
        case 0xC0000206u:
            return ERROR_INVALID_USER_BUFFER;  // STATUS_INVALID_BUFFER_SIZE
        case 0xC0000225u:
            return ERROR_NOT_FOUND;  // STATUS_NOT_FOUND
        case 0xC0000240u:
            return ERROR_REQUEST_ABORTED;  // STATUS_REQUEST_ABORTED
        case 0xC00002B6u:
            return ERROR_DEVICE_REMOVED;  // STATUS_DEVICE_REMOVED
        default:
            // Success and information codes pass as success; the rest have no Win32 form.
            return status >= 0 ? ERROR_SUCCESS : ERROR_MR_MID_NOT_FOUND;
    }
}

}  // namespace hv::win32
