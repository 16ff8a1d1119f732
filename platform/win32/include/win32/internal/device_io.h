// Internal parts of device I/O: the published interfaces as this process finds them, the 32-bit
// process emulation that tests use, and a test's seam in the completion of overlapped requests.
#pragma once

#include <win32/wintypes.h>

#include <string>
#include <vector>

namespace hv::win32 {

struct PublishedInterface {
    std::u16string path;  // "\\?\usb#vid_...#{guid}"
    GUID classGuid{};
    std::string socketPath;  // the host's socket for this interface
};

// The interfaces published under $HV_ROOT/run now, in the order the host published them.
std::vector<PublishedInterface> publishedInterfaces();

// Reads one entry file; false when it is not a well-formed entry.
bool readInterfaceEntry(const std::string& entryPath, PublishedInterface* out);

// Handles opened from now on present this process to the driver as a 32-bit process (so the
// driver sees its 32-bit request layouts), as on 64-bit Windows under WOW64. For tests.
void setEmulated32BitProcess(bool emulated);
bool emulated32BitProcess();

// A test's seam in the completion of an overlapped request, which the completing thread makes in
// one step: called on that thread once the reply is in with the step still to make (Begun) and once
// it is made (Finished), and on a thread about to wait for the completion of a record whose request
// is in flight (Awaited). Null (the default) calls nothing.
enum class CompletionStep { Begun, Finished, Awaited };
using CompletionSeam = void (*)(const OVERLAPPED* overlapped, CompletionStep step);
void setCompletionSeam(CompletionSeam seam);

// Text of a GUID in braces, lower case, and the reverse (false for malformed text).
std::u16string guidToText(const GUID& guid);
bool guidFromText(std::u16string_view text, GUID* guid);

}  // namespace hv::win32
