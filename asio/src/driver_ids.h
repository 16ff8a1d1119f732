// The identity of the ASIO driver: its class id (one value for the registration, the factory
// table and the driver's query interface) and the names under which it is registered.
#pragma once

#include <win32/wintypes.h>

// {A336DCAE-6D86-458D-B0FF-FBBA0DE27443}
inline constexpr CLSID CLSID_HvVelmoAsio = {
    0xA336DCAE, 0x6D86, 0x458D, {0xB0, 0xFF, 0xFB, 0xBA, 0x0D, 0xE2, 0x74, 0x43}};

inline constexpr char kDriverName[] = "Korvane Velmo";        // the ASIO driver list's subkey
inline constexpr char kClassDescription[] = "Korvane Velmo";  // the class key's default value
inline constexpr char kThreadingModel[] = "Apartment";
inline constexpr char kFactoryName[] = "HVASIO";
