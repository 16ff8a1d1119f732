// Descriptors and control requests of the device, as the host sees them through the bus.
#include "device_fixture.h"

#include <usb/configuration.h>

#include <velmo_ids.h>

#include <cstring>
#include <ostream>

namespace hv::device::test {
namespace {

using Requests = DeviceFixture;

TEST_F(Requests, DeviceDescriptorCarriesTheProductIdentity) {
    auto d = bus.deviceDescriptor(address);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->idVendor, velmo::kVendorId);
    EXPECT_EQ(d->idProduct, velmo::kProductId);
    EXPECT_EQ(d->bcdUSB, 0x0200);
    EXPECT_EQ(d->bMaxPacketSize0, 64);
    ASSERT_NE(d->iSerialNumber, 0);
    // The serial number for any language id.
    for (std::uint16_t language : {0x0409, 0x0407, 0x0000}) {
        auto s = control(0x80, USB_REQUEST_GET_DESCRIPTOR, USB_STRING_DESCRIPTOR_TYPE << 8 | d->iSerialNumber,
                         language, {}, 255);
        ASSERT_EQ(s.status, USBD_STATUS_SUCCESS);
        std::u16string text;
        for (std::size_t i = 2; i + 1 < s.data.size(); i += 2)
            text += char16_t(s.data[i] | s.data[i + 1] << 8);
        EXPECT_EQ(text, VelmoLayout{}.serialNumber);
    }
    auto languages = control(0x80, USB_REQUEST_GET_DESCRIPTOR, USB_STRING_DESCRIPTOR_TYPE << 8, 0, {}, 255);
    EXPECT_EQ(languages.data, (std::vector<std::uint8_t>{4, 3, 0x09, 0x04}));
    EXPECT_EQ(
        control(0x80, USB_REQUEST_GET_DESCRIPTOR, USB_STRING_DESCRIPTOR_TYPE << 8 | 9, 0x409, {}, 255).status,
        USBD_STATUS_STALL_PID);
}

// Where each endpoint sits in a parsed configuration: "interface/alternate" or "".
std::string whereIs(const usb::ConfigurationInfo& c, std::uint8_t endpoint,
                    std::uint8_t* interval = nullptr) {
    for (auto& i : c.interfaces)
        for (auto& s : i.settings)
            for (auto& e : s.endpoints)
                if (e.address == endpoint) {
                    if (interval) *interval = e.bInterval;
                    return std::to_string(i.number) + "/" + std::to_string(s.descriptor.bAlternateSetting);
                }
    return "";
}

struct LayoutCase {
    const char* name;
    VelmoLayout layout;
    const char* interrupt;
    const char* feedback;
    std::uint8_t feedbackInterval;
    const char* midiIn;
    const char* midiOut;
    std::uint8_t dfuInterface;  // 0: none
};

// The case's name in gtest's result lines, not the bytes of the whole record.
void PrintTo(const LayoutCase& c, std::ostream* out) {
    *out << c.name;
}

class Layouts : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(Layouts, ConfigurationHasTheInterfacesAndEndpointsOfItsLayout) {
    const auto& c = GetParam();
    auto bytes = velmoConfiguration(c.layout);
    // Well formed: every descriptor at least 2 bytes, the lengths add up to wTotalLength.
    ASSERT_EQ(bytes[2] | bytes[3] << 8, static_cast<int>(bytes.size()));
    std::size_t at = 0;
    while (at < bytes.size()) {
        ASSERT_GE(bytes[at], 2);
        at += bytes[at];
    }
    EXPECT_EQ(at, bytes.size());

    auto config = usb::parseConfiguration(bytes);
    ASSERT_TRUE(config);
    EXPECT_EQ(config->descriptor.bNumInterfaces, config->interfaces.size());
    EXPECT_EQ(whereIs(*config, kAudioOutEndpoint), "1/1");
    EXPECT_EQ(whereIs(*config, kAudioInEndpoint), "2/1");
    EXPECT_EQ(whereIs(*config, kInterruptEndpoint), c.interrupt);
    std::uint8_t interval = 0;
    EXPECT_EQ(whereIs(*config, kFeedbackEndpoint, &interval), c.feedback);
    EXPECT_EQ(interval, c.feedbackInterval);
    EXPECT_EQ(whereIs(*config, kMidiInEndpoint), c.midiIn);
    EXPECT_EQ(whereIs(*config, kMidiOutEndpoint), c.midiOut);
    auto* audioOut = config->interface(1)->setting(1);
    EXPECT_EQ(audioOut->endpoints[0].maxPacketSize, kIsoMaxPacket);
    EXPECT_EQ(audioOut->endpoints[0].type, usb::EndpointType::Isochronous);
    EXPECT_TRUE(config->interface(1)->setting(0)->endpoints.empty());

    // The firmware-update interface, followed by its functional descriptor.
    bool found = false;
    for (std::size_t p = 0; p + 9 < bytes.size(); p += bytes[p]) {
        if (bytes[p + 1] == USB_INTERFACE_DESCRIPTOR_TYPE && bytes[p + 5] == 0xFE) {
            found = true;
            EXPECT_EQ(bytes[p + 2], c.dfuInterface);
            EXPECT_EQ(bytes[p + 6], 1);  // subclass
            EXPECT_EQ(bytes[p + 7], 1);  // run-time protocol
            std::size_t next = p + bytes[p];
            EXPECT_EQ(bytes[next + 1], 0x21);
            EXPECT_GE(bytes[next], 7);
        }
    }
    EXPECT_EQ(found, c.dfuInterface != 0);
}

VelmoLayout with(auto change) {
    VelmoLayout l;
    change(l);
    return l;
}

INSTANTIATE_TEST_SUITE_P(
    Variants, Layouts,
    ::testing::Values(LayoutCase{"product", {}, "0/0", "1/1", 4, "3/0", "3/0", 4},
                      LayoutCase{"no_interrupt_endpoint",
                                 with([](VelmoLayout& l) { l.interruptEndpoint = false; }), "", "1/1", 4,
                                 "3/0", "3/0", 4},
                      LayoutCase{"slow_feedback", with([](VelmoLayout& l) { l.feedbackInterval = 5; }), "0/0",
                                 "1/1", 5, "3/0", "3/0", 4},
                      LayoutCase{"no_feedback", with([](VelmoLayout& l) { l.feedbackEndpoint = false; }),
                                 "0/0", "", 0, "3/0", "3/0", 4},
                      LayoutCase{"midi_on_interface_4", with([](VelmoLayout& l) { l.midiInterface = 4; }),
                                 "0/0", "1/1", 4, "4/0", "4/0", 3},
                      LayoutCase{"no_midi_bulk_in", with([](VelmoLayout& l) { l.midiBulkIn = false; }), "0/0",
                                 "1/1", 4, "", "3/0", 4},
                      LayoutCase{"no_dfu", with([](VelmoLayout& l) { l.dfuInterface = false; }), "0/0", "1/1",
                                 4, "3/0", "3/0", 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DeviceWithoutSerial, HasNoSerialString) {
    VelmoLayout layout;
    layout.serialNumber.clear();
    EXPECT_EQ(velmoDeviceDescriptor(layout, false).iSerialNumber, 0);
    EXPECT_TRUE(velmoString(layout, kSerialString).empty());
}

TEST_F(Requests, SamplingFrequencyControlOnClockEntity40) {
    configure(false);
    auto cur = [&] { return control(0xA1, 1, 0x0100, kClockEntity << 8, {}, 4); };
    auto rate = [](const ControlReply& r) {
        return r.data[0] | r.data[1] << 8 | r.data[2] << 16 | r.data[3] << 24;
    };
    EXPECT_EQ(rate(cur()), 48000);
    for (std::uint32_t r : {44100u, 88200u, 96000u, 192000u, 48000u}) {
        EXPECT_EQ(setRate(r), USBD_STATUS_SUCCESS) << r;
        EXPECT_EQ(rate(cur()), static_cast<int>(r));
    }
    EXPECT_EQ(setRate(22050), USBD_STATUS_STALL_PID);
    EXPECT_EQ(rate(cur()), 48000);
    // Another entity, a GET with the memory request code, a short data stage: stalled.
    EXPECT_EQ(control(0xA1, 1, 0x0100, 41 << 8, {}, 4).status, USBD_STATUS_STALL_PID);
    EXPECT_EQ(control(0xA1, 3, 0x0100, kClockEntity << 8, {}, 4).status, USBD_STATUS_STALL_PID);
    EXPECT_EQ(control(0x21, 1, 0x0100, kClockEntity << 8, {0x44, 0xAC}).status, USBD_STATUS_STALL_PID);

    auto range = control(0xA1, 2, 0x0100, kClockEntity << 8, {}, 256);
    ASSERT_EQ(range.status, USBD_STATUS_SUCCESS);
    ASSERT_EQ(range.data.size(), 2u + 5 * 12);
    EXPECT_EQ(range.data[0], 5);
    auto valid = control(0xA1, 1, 0x0200, kClockEntity << 8, {}, 1);
    EXPECT_EQ(valid.data, std::vector<std::uint8_t>{1});
}

TEST_F(Requests, RateChangeIsReportedOnTheInterruptEndpoint) {
    configure(false);
    std::vector<std::uint8_t> report(6);
    usb::Transfer t;
    t.endpoint = kInterruptEndpoint;
    t.buffer = report.data();
    t.length = 6;
    bool done = false;
    t.onComplete = [&](usb::Transfer&) { done = true; };
    bus.submit(address, t);
    clock.advanceBy(5 * usb::kFrameNanos);
    EXPECT_FALSE(done);
    ASSERT_EQ(setRate(96000), USBD_STATUS_SUCCESS);
    clock.advanceBy(usb::kFrameNanos);
    ASSERT_TRUE(done);
    EXPECT_EQ(report, (std::vector<std::uint8_t>{0x00, 0x01, 0x00, 0x01, 0x00, kClockEntity}));
}

struct VendorCase {
    const char* name;
    std::uint8_t type;
    std::uint8_t request;
    std::uint16_t value;
    std::uint16_t index;
    USBD_STATUS status;
};

void PrintTo(const VendorCase& c, std::ostream* out) {
    *out << c.name;
}

// bmRequestType's direction bit: the device answers with data.
constexpr std::uint8_t kDeviceToHost = 0x80;

class VendorRequests : public DeviceFixture, public ::testing::WithParamInterface<VendorCase> {};

TEST_P(VendorRequests, AreAnsweredOrStalled) {
    configure(false);
    const auto& c = GetParam();
    auto r = control(c.type, c.request, c.value, c.index, {}, c.type & kDeviceToHost ? 1 : 0);
    EXPECT_EQ(r.status, c.status);
    if (c.status == USBD_STATUS_SUCCESS && (c.type & kDeviceToHost)) {
        EXPECT_EQ(r.data.size(), 1u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, VendorRequests,
    ::testing::Values(VendorCase{"startup_announcement", 0x40, 0xB2, 1, 1, USBD_STATUS_SUCCESS},
                      VendorCase{"direct_thru_pair_0", 0xC0, 1, 0, 0x0003, USBD_STATUS_SUCCESS},
                      VendorCase{"direct_thru_startup_pair_3", 0xC0, 1, 0, 0x0109, USBD_STATUS_SUCCESS},
                      VendorCase{"even_selector", 0xC0, 1, 0, 0x0004, USBD_STATUS_STALL_PID},
                      VendorCase{"selector_past_pair_3", 0xC0, 2, 0, 0x000B, USBD_STATUS_STALL_PID},
                      VendorCase{"set_2", 0xC0, 2, 0, 0x0203, USBD_STATUS_STALL_PID},
                      VendorCase{"store_startup", 0x40, 16, 0, 0, USBD_STATUS_SUCCESS},
                      VendorCase{"feature_level", 0xC0, 179, 0, 2, USBD_STATUS_SUCCESS},
                      VendorCase{"feature_level_wrong_index", 0xC0, 179, 0, 1, USBD_STATUS_STALL_PID},
                      VendorCase{"unknown", 0xC0, 0x55, 0, 0, USBD_STATUS_STALL_PID},
                      VendorCase{"to_an_interface", 0xC1, 1, 0, 0x0003, USBD_STATUS_STALL_PID}),
    [](const auto& info) { return std::string(info.param.name); });

// The current settings change at once and are lost at power-down; the startup set the host edits
// is stored by request 16 alone, and an edit never stored is gone after a power cycle.
TEST_F(Requests, TheStoreKeepsTheEditedStartupSetAndNeverTheCurrentSettings) {
    configure(false);
    auto get = [&](std::uint8_t request, std::uint8_t set, std::uint8_t selector) {
        auto r = control(0xC0, request, 0, static_cast<std::uint16_t>(set << 8 | selector), {}, 1);
        EXPECT_EQ(r.status, USBD_STATUS_SUCCESS);
        return r.data.empty() ? -1 : r.data[0];
    };
    auto put = [&](std::uint8_t request, std::uint8_t set, std::uint8_t selector, std::uint8_t value) {
        return control(0x40, request, value, static_cast<std::uint16_t>(set << 8 | selector)).status;
    };
    EXPECT_EQ(put(kDirectThruRequest, 0, 5, 1), USBD_STATUS_SUCCESS);
    EXPECT_EQ(put(kSensitivityRequest, 0, 7, 0x81), USBD_STATUS_SUCCESS);  // passed unchanged
    EXPECT_EQ(put(kMulticoreRequest, 1, 9, 1), USBD_STATUS_SUCCESS);
    EXPECT_EQ(put(kSensitivityRequest, 1, 3, 1), USBD_STATUS_SUCCESS);
    EXPECT_EQ(get(kDirectThruRequest, 0, 5), 1);
    EXPECT_EQ(get(kDirectThruRequest, 0, 3), 0);
    EXPECT_EQ(get(kSensitivityRequest, 0, 7), 0x81);
    EXPECT_EQ(get(kMulticoreRequest, 1, 9), 1);  // the host reads back what it edits
    EXPECT_EQ(get(kMulticoreRequest, 0, 9), 0);
    EXPECT_EQ(get(kDirectThruRequest, 1, 5), 0);  // the current settings are apart
    const ChannelSettings current = device->state().current;
    EXPECT_EQ(device->state().startup, ChannelSettings{}) << "nothing stored before request 16";

    EXPECT_EQ(control(0x40, kStoreStartupRequest, 0, 0).status, USBD_STATUS_SUCCESS);
    ChannelSettings stored;
    stored.multicore[3] = true;
    stored.sensitivity[0] = 1;
    EXPECT_EQ(device->flash()->startup, stored);
    EXPECT_EQ(device->state().current, current);
    EXPECT_EQ(get(kMulticoreRequest, 1, 9), 1);

    // An edit after the store that is never stored.
    EXPECT_EQ(put(kDirectThruRequest, 1, 3, 1), USBD_STATUS_SUCCESS);
    EXPECT_EQ(device->flash()->startup, stored);

    // Power-up: the stored configuration is both the current settings and the startup set.
    auto flash = device->flash();
    bus.detach(address);
    auto again = std::make_shared<VelmoDevice>(flash);
    EXPECT_EQ(again->state().current, stored);
    EXPECT_EQ(again->state().startupEdit, stored);
    EXPECT_EQ(again->state().startup, stored);
}

TEST_F(Requests, MulticoreCableNeedsFeatureLevelTwo) {
    configure(false);
    device->setFeatureLevel(1);
    EXPECT_EQ(control(0xC0, kFeatureLevelRequest, 0, 2, {}, 1).data, std::vector<std::uint8_t>{1});
    EXPECT_EQ(control(0xC0, kMulticoreRequest, 0, 3, {}, 1).status, USBD_STATUS_STALL_PID);
    EXPECT_EQ(control(0x40, kMulticoreRequest, 1, 3).status, USBD_STATUS_STALL_PID);
    EXPECT_EQ(control(0xC0, kDirectThruRequest, 0, 3, {}, 1).status, USBD_STATUS_SUCCESS);
}

TEST_F(Requests, RequestLogKeepsOrderDataAndOutcome) {
    device->clearRequestLog();
    configure(false);
    control(0x40, kStartupRequest, 1, 1);
    setRate(44100);
    control(0xC0, 0x55, 0, 0, {}, 1);
    auto log = device->requestLog();
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[0].setup.bRequest, USB_REQUEST_SET_CONFIGURATION);
    EXPECT_EQ(log[1].setup.bRequest, kStartupRequest);
    EXPECT_EQ(log[2].setup.wIndex, kClockEntity << 8);
    EXPECT_EQ(log[2].data, (std::vector<std::uint8_t>{0x44, 0xAC, 0x00, 0x00}));
    EXPECT_TRUE(log[3].stalled);
    EXPECT_LT(log[0].microframe, log[3].microframe);
    EXPECT_EQ(device->state().startupRequests, 1u);
}

}  // namespace
}  // namespace hv::device::test
