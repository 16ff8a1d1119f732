// Writes what crosses the bus as a pcap file in the Linux usbmon format (memory-mapped variant,
// link type 220), so that a protocol analyser decodes setup packets, descriptors and isochronous
// packets as it would for a capture taken on a Linux host.
#pragma once

#include <usb/transfer.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace hv::usb {

class CaptureWriter {
public:
    // Nullptr when the file cannot be created.
    static std::unique_ptr<CaptureWriter> create(const std::string& path, std::uint16_t busNumber);
    ~CaptureWriter();

    // A transfer handed to the bus ('S' record) and its completion ('C' record, or 'E' when it
    // was refused at submission). time is the bus clock's time.
    void submitted(const Transfer& transfer, kclock::Nanos time);
    void completed(const Transfer& transfer, kclock::Nanos time);

    std::uint64_t records() const { return records_; }

private:
    CaptureWriter(std::FILE* file, std::uint16_t busNumber);
    void write(const Transfer& transfer, char event, kclock::Nanos time);

    std::FILE* file_;
    std::uint16_t busNumber_;
    std::uint64_t records_ = 0;
};

}  // namespace hv::usb
