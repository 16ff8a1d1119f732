// Makes the framework's request reuse fail, for tests of the paths that must then build a request
// anew. The test program puts its own WdfRequestReuse in front of the framework's (symbol
// interposition); unarmed, it passes every call through.
#pragma once

namespace drvtest {

// The next `count` calls of WdfRequestReuse fail (0 turns it off).
void failRequestReuse(int count);
// Calls of WdfRequestReuse that failed because of failRequestReuse.
int failedRequestReuses();

}  // namespace drvtest
