// Typed forms of the kernel's pointer operations, for the context members that hold an object: the
// kernel's routines take PVOID slots, and each call site would otherwise cast both ways.
#pragma once

#include <wdf/kernel.h>

template <class T>
T* readPointerAcquire(T* const volatile& slot) {
    return static_cast<T*>(ReadPointerAcquire(reinterpret_cast<PVOID const volatile*>(&slot)));
}

template <class T>
void writePointerRelease(T* volatile& slot, T* value) {
    WritePointerRelease(reinterpret_cast<PVOID volatile*>(&slot), value);
}

// Full barriers, for a hand-over both sides of which must see each other's write.
template <class T>
T* readPointerFenced(T* volatile& slot) {
    return static_cast<T*>(
        InterlockedCompareExchangePointer(reinterpret_cast<PVOID volatile*>(&slot), nullptr, nullptr));
}

template <class T>
T* exchangePointer(T* volatile& slot, T* value) {
    return static_cast<T*>(InterlockedExchangePointer(reinterpret_cast<PVOID volatile*>(&slot), value));
}

// The value found; the exchange happened when it equals `comparand`.
template <class T>
T* compareExchangePointer(T* volatile& slot, T* exchange, T* comparand) {
    return static_cast<T*>(
        InterlockedCompareExchangePointer(reinterpret_cast<PVOID volatile*>(&slot), exchange, comparand));
}
