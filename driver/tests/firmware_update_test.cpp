// Firmware update through the driver with the device model: a whole image through the firmware
// loader, and a Velmo that a maker request sends into firmware-update mode and back, with what the
// driver offers the device in each personality.
#include "support/driver_host.h"
#include "support/protocol_records.h"
#include "support/velmo_bus.h"

#include <device/velmo_device.h>

namespace drvtest {
namespace {

constexpr std::uint8_t kDfuDownloadIdle = 5;
constexpr std::uint8_t kDfuIdle = 2;

class FirmwareUpdate : public DriverHostTest {
protected:
    void SetUp() override {
        DriverHostTest::SetUp();
        ASSERT_TRUE(startHost());
    }
    // The device has left the bus and come back as another device with an interface of its own;
    // time runs on while nothing else happens, so that it comes back.
    bool waitForInterfaceOtherThan(const std::u16string& previous) {
        return waitUntil([&] {
            auto paths = interfacePaths();
            if (bus().idle() && paths.size() == 1 && paths[0] != previous) return true;
            if (bus().idle() && clock().nextDue() >= 0) clock().advanceTo(clock().nextDue());
            return false;
        });
    }
};

std::vector<std::uint8_t> image(std::size_t size) {
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 31 + 7);
    return bytes;
}

// A download record for one block: its length in the header, the data behind, 516 bytes at least.
std::vector<std::uint8_t> block(std::uint16_t number, const std::vector<std::uint8_t>& data) {
    std::vector<std::uint8_t> out;
    out.reserve(std::max(4 + data.size(), sizeof(DFUDownloadRequest)));
    put16(out, number);
    put16(out, static_cast<std::uint16_t>(data.size()));
    out.insert(out.end(), data.begin(), data.end());
    if (out.size() < sizeof(DFUDownloadRequest)) out.resize(sizeof(DFUDownloadRequest), 0xEE);
    return out;
}

TEST_F(FirmwareUpdate, AnImageGoesThroughTheLoaderAndComesBack) {
    const int device = plugVelmo({}, true);
    ASSERT_NE(device, 0);
    HANDLE handle = openDevice();
    auto loader = bus().dfuVelmo();
    ASSERT_TRUE(loader);

    const std::vector<std::uint8_t> firmware = image(512 + 200);
    const std::vector<std::uint8_t> first(firmware.begin(), firmware.begin() + 512);
    const std::vector<std::uint8_t> second(firmware.begin() + 512, firmware.end());
    ASSERT_EQ(ioctl(handle, IOCTL_HVDFU_DOWNLOAD, block(0, first)).status, status::kSuccess);
    EXPECT_EQ(ioctl(handle, IOCTL_HVDFU_GET_STATUS, {}, 6).output[4], kDfuDownloadIdle);
    ASSERT_EQ(ioctl(handle, IOCTL_HVDFU_DOWNLOAD, block(1, second)).status, status::kSuccess);
    EXPECT_EQ(ioctl(handle, IOCTL_HVDFU_GET_STATUS, {}, 6).output[4], kDfuDownloadIdle);
    // The empty block ends the download; the status request after it manifests the image.
    ASSERT_EQ(ioctl(handle, IOCTL_HVDFU_DOWNLOAD, block(2, {})).status, status::kSuccess);
    Reply manifested = ioctl(handle, IOCTL_HVDFU_GET_STATUS, {}, 6);
    EXPECT_EQ(manifested.output, (std::vector<std::uint8_t>{0, 0, 0, 0, kDfuIdle, 0}));
    {
        std::lock_guard guard(loader->flash()->lock);
        EXPECT_EQ(loader->flash()->firmware, firmware);
        EXPECT_EQ(loader->flash()->firmwareUpdates, 1u);
    }
    // Each download went out with exactly the block's bytes, to the DFU interface (0).
    std::vector<std::uint16_t> lengths;
    for (const auto& r : loader->requestLog()) {
        if (r.setup.bmRequestType == 0x21 && r.setup.bRequest == 1) {
            lengths.push_back(r.setup.wLength);
            EXPECT_EQ(r.setup.wIndex, 0);
            EXPECT_EQ(r.data.size(), r.setup.wLength);
        }
    }
    EXPECT_EQ(lengths, (std::vector<std::uint16_t>{512, 200, 0}));

    // Upload reads it back block by block; a short block is the last.
    Reply up0 = ioctl(handle, IOCTL_HVDFU_UPLOAD, bytes({0, 0}), 512);
    Reply up1 = ioctl(handle, IOCTL_HVDFU_UPLOAD, bytes({1, 0}), 512);
    EXPECT_EQ(up0.information, 512u);
    EXPECT_EQ(up0.output, first);
    ASSERT_EQ(up1.information, 200u);
    EXPECT_EQ(std::vector<std::uint8_t>(up1.output.begin(), up1.output.begin() + 200), second);
    EXPECT_EQ(ioctl(handle, IOCTL_HVDFU_GET_STATE, {}, 1).output[0], kDfuIdle);
}

TEST_F(FirmwareUpdate, AMakerRequestSendsTheVelmoIntoDfuModeAndAnotherBringsItBack) {
    std::size_t index = 0;
    int device = plugVelmo({}, false, nullptr, &index);
    ASSERT_NE(device, 0);
    const std::u16string runtimePath = interfacePaths().at(0);
    HANDLE handle = openDevice();
    EXPECT_EQ(ioctl(handle, IOCTL_HVDFU_GET_INFO, {}, 7).output,
              (std::vector<std::uint8_t>{1, 0x0F, 0xE8, 0x03, 0, 2, 1}));
    EXPECT_EQ(bus().velmo(index)->state().startupRequests, 1u);

    // The device leaves the bus before it answers; the request still succeeds. It comes back as
    // the firmware loader a moment later.
    EXPECT_EQ(statusText(ioctl(handle, IOCTL_HVDFU_VENDOR_REQUEST_F0).status), statusText(status::kSuccess));
    CloseHandle(handle);
    handles_.clear();
    ASSERT_TRUE(waitForInterfaceOtherThan(runtimePath));
    EXPECT_NE(interfacePaths().at(0).find(u"pid_0a11"), std::u16string::npos);
    device = host().devices().back().number;
    handle = openDevice();

    // In DFU mode: the flag, the loader's info, no audio codes, no child device, no announcement.
    EXPECT_EQ(ioctl(handle, IOCTL_HVUSB_GET_DFU_MODE, {}, 4).output, le32(1));
    EXPECT_EQ(ioctl(handle, IOCTL_HVDFU_GET_INFO, {}, 7).output,
              (std::vector<std::uint8_t>{2, 0x0F, 0xE8, 0x03, 0, 2, 2}));
    for (std::uint32_t code :
         {IOCTL_HVAUDIO_GET_BUFFER_CONFIG, IOCTL_HVAUDIO_CLASS_GET_REQUEST, IOCTL_HVAUDIO_RESERVED})
        EXPECT_EQ(statusText(ioctl(handle, code, bytes({1, 40, 1, 0}), 12).status),
                  statusText(status::kInvalidDeviceRequest));
    EXPECT_EQ(host().childCount(device), 0u);
    auto loader = bus().dfuVelmo();
    ASSERT_TRUE(loader);
    for (const auto& r : loader->requestLog())
        EXPECT_NE(r.setup.bRequest, 0xB2) << "no start-up request in DFU mode";
    EXPECT_EQ(loader->dfuState(), hv::device::DfuState::Idle);

    // The loader restarts into the run-time firmware on 0xF1 and the audio codes are back.
    const std::u16string loaderPath = interfacePaths().at(0);
    EXPECT_EQ(statusText(ioctl(handle, IOCTL_HVDFU_VENDOR_REQUEST_F1).status), statusText(status::kSuccess));
    CloseHandle(handle);
    handles_.clear();
    ASSERT_TRUE(waitForInterfaceOtherThan(loaderPath));
    handle = openDevice();
    EXPECT_EQ(ioctl(handle, IOCTL_HVUSB_GET_DFU_MODE, {}, 4).output, le32(0));
    EXPECT_EQ(ioctl(handle, IOCTL_HVAUDIO_GET_BUFFER_CONFIG, {}, 12).output, bufferConfig(6, 256, 3));
}

}  // namespace
}  // namespace drvtest
