// The shared ring the ASIO driver allocates for its client requests, freed with the test.
#pragma once

#include <hvaudio_protocol.h>

#include <win32/windows.h>

#include <cstdint>

namespace HV::HWA2::test {

class ClientRing {
public:
    explicit ClientRing(std::uint64_t size)
        : header_(static_cast<SharedBufferHeader*>(
              VirtualAlloc(nullptr, static_cast<SIZE_T>(size), MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE))) {
        if (header_) header_->totalSize = static_cast<std::uint32_t>(size);
    }
    ~ClientRing() {
        if (header_) VirtualFree(header_, 0, MEM_RELEASE);
    }
    ClientRing(const ClientRing&) = delete;
    ClientRing& operator=(const ClientRing&) = delete;

    SharedBufferHeader* header() const { return header_; }

private:
    SharedBufferHeader* header_;
};

}  // namespace HV::HWA2::test
