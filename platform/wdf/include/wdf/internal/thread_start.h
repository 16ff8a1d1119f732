// How the host and the framework start their threads: through one starter, so that a test can
// make the system refuse a thread where it wants to see the refusal handled.
#pragma once

#include <functional>
#include <thread>

namespace hv::wdf {

// Starts a thread running `body`, as std::thread does: throws std::system_error when the system
// refuses one (no memory for its stack, the process's or the user's thread limit).
std::thread startThread(std::function<void()> body);

// A starter in place of std::thread's (tests); null restores std::thread's.
using ThreadStarter = std::function<std::thread(std::function<void()> body)>;
void setThreadStarter(ThreadStarter starter);

}  // namespace hv::wdf
