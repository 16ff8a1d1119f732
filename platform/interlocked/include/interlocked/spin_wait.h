// The processor's hint inside a spin-wait loop (YieldProcessor on Windows): it lets the core's
// other hardware thread run and keeps the loop from flooding the memory pipeline. C++ has no
// standard form of it, so this is the one place that names the instruction.
#pragma once

namespace hv::interlocked {

inline void spinWaitHint() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

}  // namespace hv::interlocked
