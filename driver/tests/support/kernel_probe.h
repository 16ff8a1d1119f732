// The kernel side of the driver tests, behind plain types, so that test files that act as user-mode
// clients (Win32 headers) can reach into the driver linked into the test: entry points of test
// variants of the driver, the driver's debug switches, the timer resolution, and the class objects
// behind framework devices.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace drvtest {

// Entry points for HostOptions::driverEntry. The product driver as linked into this test, and
// variants whose devices differ in one respect.
void* linkedDriverEntry();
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

// The pipes the audio-class layer found at prepare hardware.
struct DevicePipes {
    bool controlIn = false;
    bool audioIn = false;
    bool audioOut = false;
    bool feedback = false;
    bool midiIn = false;
    bool midiOut = false;
    std::uint32_t midiOutPacketsPerTransfer = 0;
    bool pipesRunning = false;
};
DevicePipes pipesOf(void* frameworkDevice);
// The request queues of the streaming pipes as initUSBAudioStreaming made them (all 0 for a
// pipe without one).
struct StreamingQueue {
    std::uint32_t requests = 0;
    std::uint32_t packetSize = 0;
    std::uint32_t packetsPerRequest = 0;
    std::uint32_t transferFlags = 0;
    bool operator==(const StreamingQueue&) const = default;
};
struct StreamingQueues {
    StreamingQueue input;
    StreamingQueue output;
    StreamingQueue feedback;
};
StreamingQueues streamingQueuesOf(void* frameworkDevice);
// The USB layer's serial number (UTF-16) and the DFU layer's mode and flag.
std::u16string serialNumberOf(void* frameworkDevice);
std::uint32_t dfuModeOf(void* frameworkDevice);

// The streaming engine's state as the engine will set it: the four error counters, the state word,
// the panic flag and the registered clients.
void setErrorCounters(void* frameworkDevice, std::uint32_t inputUsb, std::uint32_t outputUsb,
                      std::uint32_t inputData, std::uint32_t underruns);
void setEngineState(void* frameworkDevice, std::int32_t streamingState, bool panic,
                    std::int32_t registeredClients);
void setPanicTickCount(void* frameworkDevice, std::int32_t ticks);
std::int32_t panicTickCount(void* frameworkDevice);
// Stops the panic-recovery timer; true when it was armed.
bool stopPanicTimer(void* frameworkDevice);
// What the engine does first at each stream start: the rate to the device. An NTSTATUS.
std::uint32_t startStreamOnDevice(void* frameworkDevice, std::uint32_t sampleRate);
// Whether the engine's state word says starting or running.
bool streamingOf(void* frameworkDevice);
// Takes the streaming engine's lock from the calling thread, so that a stream start or stop waits
// before it touches the state word, until the lock is let go again.
void holdEngineLock(void* frameworkDevice);
void releaseEngineLock(void* frameworkDevice);
// Threads that wait for the streaming engine's lock now.
int engineLockWaiters(void* frameworkDevice);

// Values (REG_DWORD) of a device instance's driver key in the machine registry.
void setDriverKeyValue(const std::u16string& instanceId, const std::u16string& name, std::uint32_t value);
void removeDriverKeyValue(const std::u16string& instanceId, const std::u16string& name);
std::optional<std::uint32_t> driverKeyValue(const std::u16string& instanceId, const std::u16string& name);

// Live blocks of the driver's pool tag ("HVKC"), and failures of its next `count` allocations.
std::size_t driverPoolBlocks();
void failDriverAllocations(std::size_t count);

// Calls the linked DriverEntry once more, as a second load would; its NTSTATUS.
std::uint32_t enterLinkedDriverAgain();

}  // namespace drvtest
