// Writes a capture of typical traffic with the test device: enumeration, configuration, a vendor
// request, bulk both ways and isochronous both ways. The capture test decodes it with tshark.
#include "fake_function.h"

#include <usb/bus.h>

#include <kclock/virtual_clock.h>

#include <hvtest/help_option.h>

#include <cstdio>

using namespace hv::usb;
using namespace hv::usb::test;

// The run helper drives every transfer to completion before the next one starts, so the capture
// holds each exchange as a separate, sequential block.
int main(int argc, char** argv) {
    if (hv::test::answeredHelp(
            argc, argv,
            "usage: usb_capture_sample <capture.pcap>\n"
            "A test-only program: writes a capture of typical traffic of the simulated USB bus.\n"))
        return 0;
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s capture.pcap\n", argv[0]);
        return 2;
    }
    hv::kclock::VirtualClock clock;
    Bus bus(clock);
    // Capture starts before the device is attached, so the enumeration traffic is also recorded; a
    // capture that cannot be started ends the program with status 1.
    if (!bus.startCapture(argv[1])) return 1;
    auto device = std::make_shared<FakeFunction>();
    std::uint8_t address = bus.attach(device);
    // Submits t and steps the clock one microframe at a time until its completion fires; done
    // lives on this frame, which works only because the loop waits for it.
    auto run = [&](Transfer& t) {
        bool done = false;
        t.onComplete = [&](Transfer&) { done = true; };
        bus.submit(address, t);
        while (!done) clock.advanceBy(kMicroframeNanos);
    };
    Transfer setConfig;
    setConfig.setup = {0x00, USB_REQUEST_SET_CONFIGURATION, 1, 0, 0};
    run(setConfig);
    Transfer setInterface;
    // Selects alternate setting 1 of interface 1, the setting that has the streaming endpoints, so
    // the isochronous transfers below can run.
    setInterface.setup = {0x01, USB_REQUEST_SET_INTERFACE, 1, 1, 0};
    run(setInterface);

    std::uint8_t vendor[4];
    Transfer vendorIn;
    // The fake answers a vendor IN with bRequest bytes counting up from wValue, here 0x41, 0x42
    // and 0x43.
    vendorIn.setup = {0xC0, 3, 0x41, 0, 4};
    vendorIn.buffer = vendor;
    vendorIn.length = 4;
    run(vendorIn);

    std::uint8_t outData[5] = {0xDE, 0xAD, 0xBE, 0xEF, 0x01};
    Transfer bulkOut;
    bulkOut.endpoint = kBulkOut;
    bulkOut.buffer = outData;
    bulkOut.length = 5;
    run(bulkOut);

    std::uint8_t inData[64];
    // Queued before the IN is submitted; with an empty queue the fake NAKs the IN.
    device->send({0xCA, 0xFE});
    Transfer bulkIn;
    bulkIn.endpoint = kBulkIn;
    bulkIn.buffer = inData;
    bulkIn.length = 64;
    run(bulkIn);

    USBD_ISO_PACKET_DESCRIPTOR packets[8];
    std::uint8_t isoData[8 * 64];
    // Eight packets fill one frame; at 6 bytes each the lengths sum to the 48 set below, and
    // packet 2's byte 3 is 0x23.
    for (std::uint32_t i = 0; i < 8; ++i) {
        packets[i] = {i * 6, 6, 0};
        for (int b = 0; b < 6; ++b) isoData[i * 6 + b] = static_cast<std::uint8_t>(0x10 * i + b);
    }
    Transfer isoOut;
    isoOut.endpoint = kIsoOut;
    isoOut.buffer = isoData;
    isoOut.length = 48;
    isoOut.packets = packets;
    isoOut.packetCount = 8;
    // Two frames ahead, so even the first packet's microframe is still to come at submission.
    isoOut.startFrame = bus.currentFrame() + 2;
    run(isoOut);

    USBD_ISO_PACKET_DESCRIPTOR inPackets[8];
    std::uint8_t isoIn[8 * 64];
    // Offsets 64 apart with zero lengths; the bus fills each length, here 12 bytes each from
    // isoInBytes.
    for (std::uint32_t i = 0; i < 8; ++i) inPackets[i] = {i * 64, 0, 0};
    device->isoInBytes = 12;
    Transfer isoInTransfer;
    isoInTransfer.endpoint = kIsoIn;
    isoInTransfer.buffer = isoIn;
    isoInTransfer.length = sizeof isoIn;
    isoInTransfer.packets = inPackets;
    isoInTransfer.packetCount = 8;
    isoInTransfer.asap = true;
    run(isoInTransfer);
    bus.stopCapture();
    return 0;
}
