// The kernel side of the driver tests, behind plain types, so that test files that act as user-mode
// clients (Win32 headers) can reach into the driver linked into the test: entry points of test
// variants of the driver, the driver's debug switches, the timer resolution, and the class objects
// behind framework devices.
#pragma once

#include <cstddef>
#include <cstdint>

namespace drvtest {

// Entry points for HostOptions::driverEntry. The product driver as linked into this test, and
// variants whose devices differ in one respect.
void* linkedDriverEntry();
void* dfuModeDriverEntry();      // every device reports firmware-update mode once started
void* noInterfaceDriverEntry();  // the devices publish no interface

// The linked driver's debug level (messages print at 1 or more).
void setDriverDebugLevel(int level);

// The kernel's clock tick in 100-ns units, and the finest tick its timer hardware allows.
std::uint32_t timerResolution();
void setFinestTimerResolution(std::uint32_t finest100ns);

// What the linked driver's class object behind a framework device (WDFDEVICE) holds; false/0 when
// there is none.
bool hasDeviceObject(void* frameworkDevice);
bool hasDpcTimer(void* frameworkDevice);
bool hasDefaultQueue(void* frameworkDevice);
bool dpcTestRunning(void* frameworkDevice);

// Live blocks of the driver's pool tag ("HVKC"), and failures of its next `count` allocations.
std::size_t driverPoolBlocks();
void failDriverAllocations(std::size_t count);

// Calls the linked DriverEntry once more, as a second load would; its NTSTATUS.
std::uint32_t enterLinkedDriverAgain();

}  // namespace drvtest
