// A waiter that spins a moment before it sleeps tells the processor so between its looks.
#pragma once

namespace hostfs {

inline void CpuPause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

}  // namespace hostfs
