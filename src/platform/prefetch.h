// Asking the processor to fetch a cache line ahead of its use: walks over objects scattered in
// memory ask for the object a few steps ahead, so that it has arrived when its turn comes.
//
// A plain __builtin_prefetch inside a small helper lets GCC find the helper free of effects and
// drop every call of it before the helper is inlined (the binary then has no prefetch at all). On
// x86 the helpers are an asm statement, which is always kept; elsewhere __builtin_prefetch.
//
// Thread: any thread. Failure: none; the address is never read (a prefetch cannot fault), so any
// address will do, and null asks for nothing.
#pragma once

namespace platform {

// Asks for the line holding `address`, to be read.
inline void prefetch_line(const void* address)
{
    if (address == nullptr) return;
#if defined(__x86_64__) || defined(__i386__)
    asm volatile("prefetcht0 %0" : : "m"(*static_cast<const char*>(address)));
#else
    __builtin_prefetch(address);
#endif
}

}  // namespace platform
