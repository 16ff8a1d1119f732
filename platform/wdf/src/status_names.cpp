/*
 * Maps NTSTATUS values to their symbolic names for log and error messages. ntStatusName knows a
 * fixed set of codes and returns null for any other value. ntStatusText falls back to the value in
 * hexadecimal, so its callers always get printable text.
 */
#include <wdf/ntstatus.h>

#include <cstdio>

namespace hv::wdf {

// Returns a string literal, so the pointer stays valid for the whole program; null means the value
// is not in the table.
const char* ntStatusName(NTSTATUS status) {
    // Switching on the unsigned value lets the cases be written as the usual hexadecimal codes.
    // Error codes have the top bit set and would be negative as NTSTATUS.
    switch (static_cast<std::uint32_t>(status)) {
        // Cases are grouped by the severity in the top bits: 0x0 is success, 0x8 is warning and
        // 0xC is error. The order of the cases has no effect on the lookup.
        case 0x00000000u:
            return "STATUS_SUCCESS";
        case 0x00000102u:
            return "STATUS_TIMEOUT";
        case 0x00000103u:
            return "STATUS_PENDING";
        case 0x00000104u:
            return "STATUS_REPARSE";
        case 0x00000105u:
            return "STATUS_MORE_ENTRIES";
        // This is a warning, not an error, so NT_ERROR is false for it and request completion
        // still copies data for it.
        case 0x80000005u:
            return "STATUS_BUFFER_OVERFLOW";
        case 0x80000011u:
            return "STATUS_DEVICE_BUSY";
        case 0x8000001Au:
            return "STATUS_NO_MORE_ENTRIES";
        case 0xC0000001u:
            return "STATUS_UNSUCCESSFUL";
        case 0xC0000002u:
            return "STATUS_NOT_IMPLEMENTED";
        case 0xC0000003u:
            return "STATUS_INVALID_INFO_CLASS";
        case 0xC0000004u:
            return "STATUS_INFO_LENGTH_MISMATCH";
        case 0xC0000005u:
            return "STATUS_ACCESS_VIOLATION";
        case 0xC0000008u:
            return "STATUS_INVALID_HANDLE";
        case 0xC000000Du:
            return "STATUS_INVALID_PARAMETER";
        case 0xC000000Eu:
            return "STATUS_NO_SUCH_DEVICE";
        case 0xC000000Fu:
            return "STATUS_NO_SUCH_FILE";
        case 0xC0000010u:
            return "STATUS_INVALID_DEVICE_REQUEST";
        case 0xC0000016u:
            return "STATUS_MORE_PROCESSING_REQUIRED";
        case 0xC0000017u:
            return "STATUS_NO_MEMORY";
        case 0xC0000022u:
            return "STATUS_ACCESS_DENIED";
        case 0xC0000023u:
            return "STATUS_BUFFER_TOO_SMALL";
        case 0xC0000024u:
            return "STATUS_OBJECT_TYPE_MISMATCH";
        case 0xC0000030u:
            return "STATUS_INVALID_PARAMETER_MIX";
        case 0xC0000033u:
            return "STATUS_OBJECT_NAME_INVALID";
        case 0xC0000034u:
            return "STATUS_OBJECT_NAME_NOT_FOUND";
        case 0xC0000035u:
            return "STATUS_OBJECT_NAME_COLLISION";
        case 0xC000003Cu:
            return "STATUS_DATA_OVERRUN";
        case 0xC000003Du:
            return "STATUS_DATA_LATE_ERROR";
        case 0xC000003Eu:
            return "STATUS_DATA_ERROR";
        case 0xC0000043u:
            return "STATUS_SHARING_VIOLATION";
        case 0xC0000056u:
            return "STATUS_DELETE_PENDING";
        case 0xC0000076u:
            return "STATUS_INVALID_SUB_AUTHORITY";
        case 0xC0000077u:
            return "STATUS_INVALID_ACL";
        case 0xC0000078u:
            return "STATUS_INVALID_SID";
        case 0xC0000079u:
            return "STATUS_INVALID_SECURITY_DESCR";
        case 0xC000009Au:
            return "STATUS_INSUFFICIENT_RESOURCES";
        case 0xC000009Cu:
            return "STATUS_DEVICE_DATA_ERROR";
        case 0xC000009Du:
            return "STATUS_DEVICE_NOT_CONNECTED";
        case 0xC000009Eu:
            return "STATUS_DEVICE_POWER_FAILURE";
        case 0xC00000A3u:
            return "STATUS_DEVICE_NOT_READY";
        case 0xC00000B5u:
            return "STATUS_IO_TIMEOUT";
        case 0xC00000BBu:
            return "STATUS_NOT_SUPPORTED";
        case 0xC00000D0u:
            return "STATUS_REQUEST_NOT_ACCEPTED";
        case 0xC00000E5u:
            return "STATUS_INTERNAL_ERROR";
        case 0xC00000E8u:
            return "STATUS_INVALID_USER_BUFFER";
        case 0xC00000EFu:
            return "STATUS_INVALID_PARAMETER_1";
        case 0xC00000F0u:
            return "STATUS_INVALID_PARAMETER_2";
        case 0xC00000F1u:
            return "STATUS_INVALID_PARAMETER_3";
        case 0xC0000120u:
            return "STATUS_CANCELLED";
        case 0xC0000184u:
            return "STATUS_INVALID_DEVICE_STATE";
        case 0xC0000189u:
            return "STATUS_TOO_LATE";
        case 0xC0000206u:
            return "STATUS_INVALID_BUFFER_SIZE";
        case 0xC000020Eu:
            return "STATUS_TOO_MANY_NODES";
        case 0xC0000225u:
            return "STATUS_NOT_FOUND";
        case 0xC0000240u:
            return "STATUS_REQUEST_ABORTED";
        case 0xC00002B6u:
            return "STATUS_DEVICE_REMOVED";
        case 0xC0000141u:
            return "STATUS_INVALID_ADDRESS";
        case 0xC00000C0u:
            return "STATUS_DEVICE_DOES_NOT_EXIST";
        case 0xC0000128u:
            return "STATUS_FILE_CLOSED";
        case 0xC0000369u:
            return "STATUS_INVALID_DEVICE_OBJECT_PARAMETER";
        // Any code that is not listed, even a valid one, falls through to null rather than to a
        // generic name.
        default:
            return nullptr;
    }
}

// Never returns null: it gives either a known name or the value formatted into a per-thread
// buffer.
const char* ntStatusText(NTSTATUS status) {
    if (const char* name = ntStatusName(status)) return name;
    // The buffer is thread-local, so concurrent callers do not share it. The text stays valid only
    // until the same thread formats another unknown value.
    thread_local char buffer[16];
    // 0x%08X needs 10 characters plus the terminator, which fits in the 16 bytes; for example, a
    // value of -1 prints as 0xFFFFFFFF.
    std::snprintf(buffer, sizeof buffer, "0x%08X", static_cast<unsigned>(status));
    return buffer;
}

}  // namespace hv::wdf
