#include "request_lengths.h"

#include <hvaudio_protocol.h>

#include <cstdint>

namespace {

// A length beyond 32 bits meets an AtLeast rule and no Exact one, as its full value would.
std::uint32_t lengthOf(size_t length) {
    return length > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(length);
}

// The status of a length that falls short. The framework's own is what its buffer retrieval
// answers for that length, so it is asked.
NTSTATUS shortLengthStatus(WDFREQUEST request, ShortLengthStatus status, bool output, size_t minimum) {
    switch (status) {
        case ShortLengthStatus::InvalidParameter:
            return STATUS_INVALID_PARAMETER;
        case ShortLengthStatus::Framework: {
            PVOID buffer;
            const NTSTATUS retrieved =
                output ? WdfRequestRetrieveOutputBuffer(request, minimum, &buffer, nullptr)
                       : WdfRequestRetrieveInputBuffer(request, minimum, &buffer, nullptr);
            return NT_SUCCESS(retrieved) ? STATUS_BUFFER_TOO_SMALL : retrieved;
        }
        case ShortLengthStatus::BufferTooSmall:
        case ShortLengthStatus::None:
            break;
    }
    return STATUS_BUFFER_TOO_SMALL;
}

}  // namespace

bool requestLengthsFit(WDFREQUEST request, ULONG ioControlCode, size_t outputBufferLength,
                       size_t inputBufferLength) {
    const ControlCodeRule* rule = findControlCodeRule(ioControlCode);
    if (!rule) return true;
    const bool caller32 = WdfRequestIsFrom32BitProcess(request);
    if (!inputLengthFits(*rule, lengthOf(inputBufferLength), caller32)) {
        const size_t minimum = caller32 ? rule->inputBytes32 : rule->inputBytes;
        WdfRequestComplete(request, shortLengthStatus(request, rule->inputStatus, false, minimum));
        return false;
    }
    if (!outputLengthFits(*rule, lengthOf(outputBufferLength))) {
        WdfRequestComplete(request, shortLengthStatus(request, rule->outputStatus, true, rule->outputBytes));
        return false;
    }
    return true;
}
