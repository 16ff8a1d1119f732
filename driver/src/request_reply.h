// Completing a request with one fixed-size record as its output.
#pragma once

#include <wdf/wdf.h>

#include <cstring>

// A request whose output buffer is smaller than the record fails with the framework's status.
template <class Record>
void completeWithRecord(WDFREQUEST request, const Record& record) {
    PVOID buffer;
    NTSTATUS status = WdfRequestRetrieveOutputBuffer(request, sizeof record, &buffer, nullptr);
    if (!NT_SUCCESS(status)) return WdfRequestComplete(request, status);
    std::memcpy(buffer, &record, sizeof record);
    WdfRequestCompleteWithInformation(request, STATUS_SUCCESS, sizeof record);
}
