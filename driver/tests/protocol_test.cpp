// The protocol as the driver compiles it (kernel base types).
#include <wdf/kernel_types.h>

#include <hvaudio_protocol.h>

#include <gtest/gtest.h>

#include <cstring>
#include <set>

// The codes as user-mode programs have always sent them.
static_assert(IOCTL_HVAUDIO_REGISTER_CLIENT == 0x80872400);
static_assert(IOCTL_HVAUDIO_UNREGISTER_CLIENT == 0x80872404);
static_assert(IOCTL_HVAUDIO_GET_LATENCY_INFO == 0x80872408);
static_assert(IOCTL_HVAUDIO_GET_CHANNEL_COUNTS == 0x8087240C);
static_assert(IOCTL_HVAUDIO_SET_SAMPLE_RATE == 0x80872440);
static_assert(IOCTL_HVAUDIO_GET_BUFFER_CONFIG == 0x80872444);
static_assert(IOCTL_HVAUDIO_SET_BUFFER_CONFIG == 0x80872448);
static_assert(IOCTL_HVAUDIO_GET_NOTIFICATION == 0x80872450);
static_assert(IOCTL_HVAUDIO_GET_STATUS == 0x80872454);
static_assert(IOCTL_HVAUDIO_RESET_ERROR_COUNTERS == 0x80872458);
static_assert(IOCTL_HVAUDIO_MAP_CLIENT_BUFFER == 0x80872480);
static_assert(IOCTL_HVAUDIO_UNMAP_CLIENT_BUFFER == 0x80872484);
static_assert(IOCTL_HVAUDIO_CLASS_GET_REQUEST == 0x808724C0);
static_assert(IOCTL_HVAUDIO_CLASS_SET_REQUEST == 0x808724C4);
static_assert(IOCTL_HVAUDIO_GET_DEVICE_BYTE == 0x808724C8);
static_assert(IOCTL_HVAUDIO_RESERVED == 0x808724CC);
static_assert(IOCTL_HVUSB_GET_DESCRIPTOR == 0x80892004);
static_assert(IOCTL_HVUSB_CONTROL_TRANSFER == 0x80892014);
static_assert(IOCTL_HVUSB_GET_DRIVER_VERSION == 0x80892804);
static_assert(IOCTL_HVUSB_DPC_LATENCY_START == 0x80892844);
static_assert(IOCTL_HVUSB_DPC_LATENCY_STOP == 0x80892848);
static_assert(IOCTL_HVUSB_DPC_LATENCY_GET_REPORT == 0x8089284C);
static_assert(IOCTL_HVUSB_DPC_LATENCY_RESET == 0x80892850);
static_assert(IOCTL_HVUSB_GET_DFU_MODE == 0x80892884);
static_assert(IOCTL_HVDFU_GET_INFO == 0x80862400);
static_assert(IOCTL_HVDFU_VENDOR_REQUEST_F2 == 0x80862404);
static_assert(IOCTL_HVDFU_DOWNLOAD == 0x80862408);
static_assert(IOCTL_HVDFU_UPLOAD == 0x8086240C);
static_assert(IOCTL_HVDFU_GET_STATUS == 0x80862410);
static_assert(IOCTL_HVDFU_CLEAR_STATUS == 0x80862414);
static_assert(IOCTL_HVDFU_GET_STATE == 0x80862418);
static_assert(IOCTL_HVDFU_ABORT == 0x8086241C);
static_assert(IOCTL_HVDFU_VENDOR_REQUEST_F3 == 0x80862420);
static_assert(IOCTL_HVDFU_VENDOR_REQUEST_F0 == 0x80862424);
static_assert(IOCTL_HVDFU_VENDOR_REQUEST_F1 == 0x80862428);

// The ring of a 10-in/10-out client at 256 frames.
static_assert(sharedBufferSize(256, 10, 10) == 81960);

namespace {

TEST(Protocol, EveryCodeIsBufferedAnyAccessInItsFamilyAndKnownOnce) {
    std::set<std::uint32_t> seen;
    for (const auto& rule : kControlCodeRules) {
        SCOPED_TRACE(rule.name);
        EXPECT_TRUE(seen.insert(rule.code).second);
        EXPECT_EQ(rule.code & 3, kControlMethodBuffered);
        EXPECT_EQ(rule.code >> 14 & 3, kControlAnyAccess);
        const std::string name = rule.name;
        const std::uint32_t family = name.starts_with("IOCTL_HVAUDIO_") ? kHvAudioDeviceType
                                     : name.starts_with("IOCTL_HVUSB_") ? kHvUsbDeviceType
                                                                        : kHvDfuDeviceType;
        EXPECT_EQ(controlCodeDeviceType(rule.code), family);
        EXPECT_EQ(makeControlCode(family, controlCodeFunction(rule.code)), rule.code);
        EXPECT_EQ(findControlCodeRule(rule.code), &rule);
    }
    EXPECT_EQ(seen.size(), 35u);
    EXPECT_EQ(findControlCodeRule(makeControlCode(kHvAudioDeviceType, 0x913)), nullptr);
    EXPECT_EQ(findControlCodeRule(makeControlCode(kHvUsbDeviceType, 0x802)), nullptr);
    EXPECT_EQ(findControlCodeRule(makeControlCode(kHvDfuDeviceType, 0x90B)), nullptr);
}

TEST(Protocol, InputLengthRulesFollowTheCallersWidth) {
    struct Case {
        std::uint32_t code;
        std::uint32_t length;
        bool caller32;
        bool fits;
    } cases[] = {
        {IOCTL_HVAUDIO_REGISTER_CLIENT, 16, false, true},
        {IOCTL_HVAUDIO_REGISTER_CLIENT, 8, false, false},
        {IOCTL_HVAUDIO_REGISTER_CLIENT, 8, true, true},
        {IOCTL_HVAUDIO_REGISTER_CLIENT, 16, true, false},
        {IOCTL_HVAUDIO_MAP_CLIENT_BUFFER, 12, false, true},
        {IOCTL_HVAUDIO_MAP_CLIENT_BUFFER, 16, false, false},
        {IOCTL_HVAUDIO_MAP_CLIENT_BUFFER, 8, true, true},
        {IOCTL_HVAUDIO_SET_SAMPLE_RATE, 4, false, true},
        {IOCTL_HVAUDIO_SET_SAMPLE_RATE, 8, false, false},
        {IOCTL_HVAUDIO_SET_BUFFER_CONFIG, 12, true, true},
        {IOCTL_HVAUDIO_SET_BUFFER_CONFIG, 11, false, false},
        {IOCTL_HVAUDIO_RESET_ERROR_COUNTERS, 0, false, true},
        {IOCTL_HVAUDIO_RESET_ERROR_COUNTERS, 4, false, true},
        {IOCTL_HVAUDIO_RESET_ERROR_COUNTERS, 2, false, false},
        {IOCTL_HVAUDIO_CLASS_SET_REQUEST, 5, false, false},
        {IOCTL_HVAUDIO_CLASS_SET_REQUEST, 300, false, true},
        {IOCTL_HVDFU_DOWNLOAD, 515, false, false},
        {IOCTL_HVDFU_DOWNLOAD, 516, false, true},
        {IOCTL_HVUSB_CONTROL_TRANSFER, 15, false, false},
        {IOCTL_HVAUDIO_GET_STATUS, 1000, false, true},
    };
    for (const auto& c : cases) {
        const auto* rule = findControlCodeRule(c.code);
        ASSERT_NE(rule, nullptr);
        EXPECT_EQ(inputLengthFits(*rule, c.length, c.caller32), c.fits)
            << rule->name << " with " << c.length << (c.caller32 ? " bytes from 32-bit" : " bytes");
    }
}

TEST(Protocol, OutputLengthRulesAndTheirStatuses) {
    struct Case {
        std::uint32_t code;
        std::uint32_t shortest;
        ShortLengthStatus status;
    } cases[] = {
        {IOCTL_HVAUDIO_GET_LATENCY_INFO, 16, ShortLengthStatus::BufferTooSmall},
        {IOCTL_HVAUDIO_GET_CHANNEL_COUNTS, 32, ShortLengthStatus::BufferTooSmall},
        {IOCTL_HVAUDIO_GET_BUFFER_CONFIG, 12, ShortLengthStatus::BufferTooSmall},
        {IOCTL_HVAUDIO_GET_NOTIFICATION, 4, ShortLengthStatus::BufferTooSmall},
        {IOCTL_HVAUDIO_GET_STATUS, 28, ShortLengthStatus::BufferTooSmall},
        {IOCTL_HVAUDIO_CLASS_GET_REQUEST, 6, ShortLengthStatus::BufferTooSmall},
        {IOCTL_HVAUDIO_GET_DEVICE_BYTE, 1, ShortLengthStatus::BufferTooSmall},
        {IOCTL_HVUSB_GET_DRIVER_VERSION, 12, ShortLengthStatus::Framework},
        {IOCTL_HVUSB_DPC_LATENCY_GET_REPORT, 40, ShortLengthStatus::BufferTooSmall},
        {IOCTL_HVUSB_GET_DFU_MODE, 4, ShortLengthStatus::Framework},
        {IOCTL_HVDFU_GET_INFO, 6, ShortLengthStatus::BufferTooSmall},
        {IOCTL_HVDFU_UPLOAD, 64, ShortLengthStatus::BufferTooSmall},
        {IOCTL_HVDFU_GET_STATUS, 6, ShortLengthStatus::BufferTooSmall},
        {IOCTL_HVDFU_GET_STATE, 1, ShortLengthStatus::BufferTooSmall},
    };
    for (const auto& c : cases) {
        const auto* rule = findControlCodeRule(c.code);
        ASSERT_NE(rule, nullptr);
        SCOPED_TRACE(rule->name);
        EXPECT_TRUE(outputLengthFits(*rule, c.shortest));
        EXPECT_FALSE(outputLengthFits(*rule, c.shortest - 1));
        EXPECT_EQ(rule->outputStatus, c.status);
    }
    // A rate change answers with the new latencies only when they fit.
    EXPECT_EQ(setSampleRateReplyLength(0), 0u);
    EXPECT_EQ(setSampleRateReplyLength(15), 0u);
    EXPECT_EQ(setSampleRateReplyLength(64), 16u);
}

TEST(Protocol, ReplySizesThatDependOnTheOutputLength) {
    // One byte holds the data room of a class GET: 261 output bytes offer 256, which reads as 0.
    EXPECT_EQ(classGetDataRoom(6), 1);
    EXPECT_EQ(classGetDataRoom(260), 255);
    EXPECT_EQ(classGetDataRoom(261), 0);

    EXPECT_EQ(dpcLatencyReportCount(40, true), 1u);
    EXPECT_EQ(dpcLatencyReportLength(1), 40u);
    EXPECT_EQ(dpcLatencyReportCount(200, true), 20u);
    EXPECT_EQ(dpcLatencyReportLength(20), 192u);
    EXPECT_EQ(dpcLatencyReportCount(1000, true), 20u);
    EXPECT_EQ(dpcLatencyReportCount(200, false), 0u);
    EXPECT_EQ(dpcLatencyReportLength(0), 40u);
}

TEST(Protocol, ThirtyTwoBitHandlesAndAddressesWidenWithTheirSign) {
    EXPECT_EQ(widenFrom32(0x00001234u), 0x0000000000001234ull);
    EXPECT_EQ(widenFrom32(0x7FFFFFFFu), 0x000000007FFFFFFFull);
    EXPECT_EQ(widenFrom32(0x80000000u), 0xFFFFFFFF80000000ull);
    EXPECT_EQ(widenFrom32(0xFFFFFFFFu), 0xFFFFFFFFFFFFFFFFull);
}

TEST(Protocol, PackedRecordsReadFromTheirWireBytes) {
    const unsigned char control[16] = {1, 2, 0, 0, 0, 1, 0, 0, 0, 0x81, 0x34, 0x12, 0x02, 0x00, 0x40, 0x00};
    // Packed fields are read by value (+), never bound to a reference.
    ControlTransferRequest request;
    std::memcpy(&request, control, sizeof request);
    EXPECT_EQ(+request.directionIn, 1);
    EXPECT_EQ(+request.kind, kControlTransferVendor);
    EXPECT_EQ(+request.recipient, kRecipientInterface);
    EXPECT_EQ(+request.bRequest, 0x81);
    EXPECT_EQ(+request.wValue, 0x1234);
    EXPECT_EQ(+request.wIndex, 2);
    EXPECT_EQ(+request.wLength, 64);

    const unsigned char map[12] = {0x28, 0x40, 0x01, 0x00, 0x00, 0x10, 0x32, 0x54, 0x76, 0x98, 0x00, 0x00};
    MapClientBufferRequest mapRequest;
    std::memcpy(&mapRequest, map, sizeof mapRequest);
    EXPECT_EQ(+mapRequest.size, 0x14028u);
    EXPECT_EQ(+mapRequest.address, 0x987654321000ull);

    unsigned char version[12];
    std::memcpy(version, &kDriverVersionReply, sizeof version);
    const unsigned char expected[12] = {2, 0, 4, 2, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(version, expected, sizeof version), 0);
}

TEST(Protocol, SharedRingSizesAndOffsetsNeverWrap) {
    // Sample f of channel c of period P: 40 + ((P mod 4) x (in + out) + c) x bufferSize + f) x 4.
    EXPECT_EQ(sharedBufferSampleOffset(1, 0, 0, 256, 10, 10), 40u + 20 * 256 * 4);
    EXPECT_EQ(sharedBufferSampleOffset(7, 12, 5, 256, 10, 10), 40u + ((3 * 20 + 12) * 256 + 5) * 4);
    EXPECT_EQ(sharedBufferSampleOffset(4, 0, 0, 256, 10, 10), 40u);
    // Smaller periods get more slots, a power of two holding at least 1024 frames, so that one
    // USB buffer's worth of periods never laps the client.
    struct Slots {
        std::uint32_t bufferSize, slots;
    } const slots[] = {{0, 4},   {1, 1024}, {32, 32}, {48, 32}, {64, 16}, {96, 16},
                       {128, 8}, {192, 8},  {256, 4}, {512, 4}, {4096, 4}};
    for (const Slots& s : slots) EXPECT_EQ(sharedBufferPeriodSlots(s.bufferSize), s.slots) << s.bufferSize;
    EXPECT_EQ(sharedBufferSize(32, 10, 10), 40u + 32 * 32 * 20 * 4);
    EXPECT_EQ(sharedBufferSampleOffset(33, 1, 2, 32, 10, 10), 40u + ((1 * 20 + 1) * 32 + 2) * 4);
    EXPECT_EQ(sharedBufferSampleOffset(0xFFFFFFFFu, 0, 0, 32, 10, 10), 40u + 31 * 20 * 32 * 4)
        << "the slot follows on across the counter's wrap";
    // Sizes a 32-bit word could not hold come out whole.
    EXPECT_EQ(sharedBufferSize(0x10000000u, 16, 16), 40ull + 16ull * 0x10000000u * 32);
    EXPECT_EQ(sharedBufferSize(0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu), UINT64_MAX);
}

}  // namespace
