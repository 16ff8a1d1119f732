// A streaming client's side of the protocol, as the ASIO driver takes it: two auto-reset events of
// its own, a ring in VirtualAlloc memory whose header it writes, and the client requests. Used by
// the tests in their own process and by the client program they start and kill.
#pragma once

#include <win32/windows.h>

#include <hvaudio_protocol.h>

#include <cstdint>
#include <vector>

namespace drvtest {

// One request on an overlapped handle, waited for: its NTSTATUS and the bytes it returned.
struct ClientReply {
    std::uint32_t status = 0;
    std::uint32_t information = 0;
    std::vector<std::uint8_t> output;
};
// What a waiting request runs in the test's process, where the driver's clock only moves when the
// test steps it: true when it moved the clock. None in a process of its own.
using RequestPump = bool (*)();
void setRequestPump(RequestPump pump);
// One turn of the pump; false when there is none or it did nothing.
bool pumpRequests();

ClientReply sendRequest(HANDLE device, std::uint32_t code, const void* input = nullptr,
                        std::uint32_t inputLength = 0, std::uint32_t outputLength = 0);

class RingClient {
public:
    // `device` is an open handle (not owned); `as32Bit`: the handle presents a 32-bit process.
    explicit RingClient(HANDLE device, bool as32Bit = false);
    ~RingClient();
    RingClient(const RingClient&) = delete;
    RingClient& operator=(const RingClient&) = delete;

    // IOCTL_HVAUDIO_REGISTER_CLIENT with the client's own two events, or with any two handles.
    std::uint32_t registerClient();
    std::uint32_t registerHandles(std::uint64_t notification, std::uint64_t period);
    std::uint32_t unregisterClient();

    // The ring size the driver's settings ask for, from IOCTL_HVAUDIO_GET_BUFFER_CONFIG and
    // IOCTL_HVAUDIO_GET_CHANNEL_COUNTS.
    struct Shape {
        std::uint32_t bufferSize = 0;
        std::uint32_t numInputs = 0;
        std::uint32_t numOutputs = 0;
        std::uint32_t bytes() const {
            return static_cast<std::uint32_t>(sharedBufferSize(bufferSize, numInputs, numOutputs));
        }
    };
    Shape currentShape() const;

    // A fresh ring of `blockBytes` committed bytes (the shape's size when 0) whose header states
    // the shape, all channels wanted, counters 0; placed at `at` when given. False when the
    // memory cannot be had.
    bool allocateRing(const Shape& shape, std::size_t blockBytes = 0, void* at = nullptr);
    void freeRing();
    SharedBufferHeader& header() { return *static_cast<SharedBufferHeader*>(ring_); }
    void* ring() const { return ring_; }
    std::uint32_t ringBytes() const { return shape_.bytes(); }

    // IOCTL_HVAUDIO_MAP_CLIENT_BUFFER of the ring (its stated size), or of any size and address.
    std::uint32_t map();
    std::uint32_t mapRange(std::uint32_t size, std::uint64_t address);
    std::uint32_t unmap();
    // IOCTL_HVAUDIO_GET_NOTIFICATION: the code read (or ~0u when the request failed).
    std::uint32_t takeNotification();

    // Whether the event is set within `milliseconds` (auto-reset: seeing it clears it). The driver
    // sets it after it completed the request that changed a setting, so a client waits for it.
    bool notified(DWORD milliseconds = 5000) const {
        return WaitForSingleObject(notification_, milliseconds) == WAIT_OBJECT_0;
    }
    bool periodSignalled() const { return WaitForSingleObject(period_, 0) == WAIT_OBJECT_0; }

    HANDLE notificationEvent() const { return notification_; }
    HANDLE periodEvent() const { return period_; }

private:
    HANDLE device_;
    bool as32Bit_;
    HANDLE notification_;
    HANDLE period_;
    void* ring_ = nullptr;
    Shape shape_;
};

}  // namespace drvtest
