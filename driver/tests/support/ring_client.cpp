#include "ring_client.h"

#include <atomic>
#include <cstring>

namespace drvtest {

namespace {
std::atomic<RequestPump> gPump{nullptr};
}  // namespace

void setRequestPump(RequestPump pump) {
    gPump = pump;
}

bool pumpRequests() {
    RequestPump pump = gPump.load();
    return pump && pump();
}

ClientReply sendRequest(HANDLE device, std::uint32_t code, const void* input, std::uint32_t inputLength,
                        std::uint32_t outputLength) {
    ClientReply reply;
    reply.output.assign(outputLength, 0);
    std::vector<std::uint8_t> in(static_cast<const std::uint8_t*>(input),
                                 static_cast<const std::uint8_t*>(input) + (input ? inputLength : 0));
    OVERLAPPED overlapped{};
    overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    DWORD returned = 0;
    if (!DeviceIoControl(device, code, in.empty() ? nullptr : in.data(), inputLength,
                         reply.output.empty() ? nullptr : reply.output.data(), outputLength, &returned,
                         &overlapped) &&
        GetLastError() != ERROR_IO_PENDING) {
        CloseHandle(overlapped.hEvent);
        reply.status = 0xFFFFFFFF;
        return reply;
    }
    if (gPump.load()) {
        while (WaitForSingleObject(overlapped.hEvent, 0) != WAIT_OBJECT_0)
            if (!pumpRequests()) WaitForSingleObject(overlapped.hEvent, 1);
    }
    GetOverlappedResult(device, &overlapped, &returned, TRUE);
    CloseHandle(overlapped.hEvent);
    reply.status = static_cast<std::uint32_t>(overlapped.Internal);
    reply.information = static_cast<std::uint32_t>(overlapped.InternalHigh);
    return reply;
}

RingClient::RingClient(HANDLE device, bool as32Bit)
    : device_(device),
      as32Bit_(as32Bit),
      notification_(CreateEventW(nullptr, FALSE, FALSE, nullptr)),
      period_(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}

RingClient::~RingClient() {
    freeRing();
    CloseHandle(notification_);
    CloseHandle(period_);
}

std::uint32_t RingClient::registerClient() {
    return registerHandles(reinterpret_cast<std::uintptr_t>(notification_),
                           reinterpret_cast<std::uintptr_t>(period_));
}

std::uint32_t RingClient::registerHandles(std::uint64_t notification, std::uint64_t period) {
    if (as32Bit_) {
        RegisterClientRequest32 request{static_cast<std::uint32_t>(notification),
                                        static_cast<std::uint32_t>(period)};
        return sendRequest(device_, IOCTL_HVAUDIO_REGISTER_CLIENT, &request, sizeof request).status;
    }
    RegisterClientRequest request{notification, period};
    return sendRequest(device_, IOCTL_HVAUDIO_REGISTER_CLIENT, &request, sizeof request).status;
}

std::uint32_t RingClient::unregisterClient() {
    return sendRequest(device_, IOCTL_HVAUDIO_UNREGISTER_CLIENT).status;
}

RingClient::Shape RingClient::currentShape() const {
    Shape shape;
    ClientReply config =
        sendRequest(device_, IOCTL_HVAUDIO_GET_BUFFER_CONFIG, nullptr, 0, sizeof(BufferConfig));
    ClientReply counts =
        sendRequest(device_, IOCTL_HVAUDIO_GET_CHANNEL_COUNTS, nullptr, 0, sizeof(ChannelCounts));
    if (config.status != 0 || counts.status != 0) return shape;
    BufferConfig c;
    ChannelCounts n;
    std::memcpy(&c, config.output.data(), sizeof c);
    std::memcpy(&n, counts.output.data(), sizeof n);
    return Shape{c.bufferSize, n.numInputs, n.numOutputs};
}

bool RingClient::allocateRing(const Shape& shape, std::size_t blockBytes, void* at) {
    freeRing();
    shape_ = shape;
    const std::size_t bytes = blockBytes ? blockBytes : shape.bytes();
    ring_ = VirtualAlloc(at, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (!ring_) return false;
    if (bytes >= sizeof(SharedBufferHeader)) {
        header() = SharedBufferHeader{shape.bytes(),
                                      shape.bufferSize,
                                      shape.numInputs,
                                      shape.numOutputs,
                                      0xFFFFFFFF,
                                      0,
                                      0xFFFFFFFF,
                                      0,
                                      0,
                                      0};
    }
    return true;
}

void RingClient::freeRing() {
    if (ring_) VirtualFree(ring_, 0, MEM_RELEASE);
    ring_ = nullptr;
}

std::uint32_t RingClient::map() {
    return mapRange(ringBytes(), reinterpret_cast<std::uintptr_t>(ring_));
}

std::uint32_t RingClient::mapRange(std::uint32_t size, std::uint64_t address) {
    if (as32Bit_) {
        MapClientBufferRequest32 request{size, static_cast<std::uint32_t>(address)};
        return sendRequest(device_, IOCTL_HVAUDIO_MAP_CLIENT_BUFFER, &request, sizeof request).status;
    }
    MapClientBufferRequest request{size, address};
    return sendRequest(device_, IOCTL_HVAUDIO_MAP_CLIENT_BUFFER, &request, sizeof request).status;
}

std::uint32_t RingClient::unmap() {
    return sendRequest(device_, IOCTL_HVAUDIO_UNMAP_CLIENT_BUFFER).status;
}

std::uint32_t RingClient::takeNotification() {
    ClientReply reply = sendRequest(device_, IOCTL_HVAUDIO_GET_NOTIFICATION, nullptr, 0, 4);
    if (reply.status != 0 || reply.information != 4) return 0xFFFFFFFF;
    std::uint32_t code;
    std::memcpy(&code, reply.output.data(), sizeof code);
    return code;
}

}  // namespace drvtest
