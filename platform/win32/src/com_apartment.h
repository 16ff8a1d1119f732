#pragma once

namespace hv::win32 {

// Whether the calling thread may use COM: it initialised it, or some thread of the process is in
// the multithreaded apartment (which every thread then joins implicitly).
bool comUsableOnThisThread();

}  // namespace hv::win32
