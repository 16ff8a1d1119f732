// The stream settings under a host with a Korvane Velmo: buffer configurations normalized against
// the current rate, rate changes, what a change resets and what every request saves, the status and
// the counter reset, and the settings in the device's driver key across plugging.
#include "support/driver_host.h"
#include "support/kernel_probe.h"
#include "support/protocol_records.h"

#include <atomic>
#include <map>
#include <optional>
#include <thread>

namespace drvtest {
namespace {

struct Config {
    std::int32_t preset;
    std::uint32_t size;
    std::uint32_t usbMs;
    bool operator==(const Config&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Config& c) {
    return out << "{" << c.preset << ", " << c.size << ", " << c.usbMs << "}";
}

std::uint32_t word(const Reply& reply, std::size_t at) {
    std::uint32_t value = 0;
    if (reply.output.size() >= at + 4) std::memcpy(&value, &reply.output[at], 4);
    return value;
}

std::u16string instanceIdOf(const std::u16string& serial) {
    return u"USB\\VID_31E2&PID_0A10\\" + serial;
}

class StreamSettings : public DriverHostTest {
protected:
    void start(const char* serial = "VELMO0001") {
        ASSERT_TRUE(startHost(HostSetup{linkedDriverEntry()}));
        device_ = plugDevice(serial);
        ASSERT_NE(device_, 0);
        handle_ = openDevice();
        ASSERT_NE(handle_, INVALID_HANDLE_VALUE);
    }
    void* frameworkDevice() { return host().frameworkDevice(device_); }
    // Closes the handle, unplugs the device and plugs it in again, opened anew.
    void replug(const char* serial) {
        CloseHandle(handle_);
        handles_.clear();
        ASSERT_TRUE(host().unplug(device_, nullptr));
        ASSERT_TRUE(host().waitForRemovals(std::chrono::seconds(10)));
        device_ = plugDevice(serial);
        handle_ = openDevice();
    }

    Config config(HANDLE handle = nullptr) {
        Reply reply = ioctl(handle ? handle : handle_, IOCTL_HVAUDIO_GET_BUFFER_CONFIG, {}, 12);
        EXPECT_EQ(reply.status, status::kSuccess);
        return {static_cast<std::int32_t>(word(reply, 0)), word(reply, 4), word(reply, 8)};
    }
    std::uint32_t rate() { return word(ioctl(handle_, IOCTL_HVAUDIO_GET_LATENCY_INFO, {}, 16), 0); }
    std::uint32_t setConfig(Config c, HANDLE handle = nullptr) {
        return ioctl(handle ? handle : handle_, IOCTL_HVAUDIO_SET_BUFFER_CONFIG,
                     bufferConfig(c.preset, c.size, c.usbMs))
            .status;
    }
    std::uint32_t setRate(std::uint32_t rate, HANDLE handle = nullptr) {
        return ioctl(handle ? handle : handle_, IOCTL_HVAUDIO_SET_SAMPLE_RATE, le32(rate)).status;
    }
    std::vector<std::uint32_t> counters() {
        Reply reply = ioctl(handle_, IOCTL_HVAUDIO_GET_STATUS, {}, 28);
        return {word(reply, 12), word(reply, 16), word(reply, 20), word(reply, 24)};
    }
    // What the driver key holds once the last settings request is through (a set request saves
    // after it completes; a read waits for it).
    std::optional<std::uint32_t> stored(const char16_t* name, const char16_t* serial = u"VELMO0001") {
        config();
        return driverKeyValue(instanceIdOf(serial), name);
    }

    int device_ = 0;
    HANDLE handle_ = INVALID_HANDLE_VALUE;
};

const std::vector<std::uint32_t> kSomeErrors = {1, 2, 3, 4};
const std::vector<std::uint32_t> kNoErrors = {0, 0, 0, 0};

TEST_F(StreamSettings, BufferConfigurationsAreNormalizedAgainstTheCurrentRate) {
    start();
    struct Case {
        const char* what;
        std::uint32_t rate;
        Config sent;
        std::uint32_t status;
        Config result;
    } cases[] = {
        {"custom below the 48 kHz view", 48000, {-1, 20, 2}, status::kSuccess, {-1, 32, 2}},
        {"custom below the 96 kHz view", 96000, {-1, 20, 2}, status::kSuccess, {-1, 64, 2}},
        {"a preset's size is the table's", 44100, {3, 999, 0}, status::kSuccess, {3, 96, 1}},
        {"index 10 at 96 kHz", 96000, {10, 0, 3}, status::kSuccess, {10, 2048, 3}},
        {"index 9 at 96 kHz", 96000, {9, 0, 3}, status::kSuccess, {9, 1526, 3}},
        {"index 11 at 48 kHz is refused", 48000, {11, 1526, 3}, status::kInvalidParameterMix, {9, 768, 3}},
        {"a custom size is held to the largest preset",
         48000,
         {-1, 100000, 2},
         status::kSuccess,
         {-1, 4096, 2}},
        {"a custom size at the top of a word", 88200, {-1, 0xFFFFFFFF, 4}, status::kSuccess, {-1, 4096, 4}},
        {"5 ms of USB buffer is refused", 48000, {6, 256, 5}, status::kInvalidParameter, {-1, 4096, 4}},
        {"a negative preset other than -1", 48000, {-7, 256, 1}, status::kInvalidParameterMix, {-1, 4096, 4}},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(setRate(c.rate), status::kSuccess) << c.what;
        EXPECT_EQ(statusText(setConfig(c.sent)), statusText(c.status)) << c.what;
        EXPECT_EQ(config(), c.result) << c.what;
    }
}

TEST_F(StreamSettings, ARateChangeKeepsThePresetAndTakesItsSizeAtTheNewRate) {
    start();
    ASSERT_EQ(setRate(48000), status::kSuccess);
    EXPECT_EQ(config(), (Config{6, 256, 3}));
    Reply reply = ioctl(handle_, IOCTL_HVAUDIO_SET_SAMPLE_RATE, le32(96000), 16);
    EXPECT_EQ(reply.output, latencyInfo(96000, 512, 904, 572));
    EXPECT_EQ(config(), (Config{6, 512, 3}));

    // A custom size stays as it is.
    ASSERT_EQ(setConfig({-1, 300, 2}), status::kSuccess);
    ASSERT_EQ(setRate(44100), status::kSuccess);
    EXPECT_EQ(config(), (Config{-1, 300, 2}));
    EXPECT_EQ(ioctl(handle_, IOCTL_HVAUDIO_GET_LATENCY_INFO, {}, 16).output,
              latencyInfo(44100, 300, 5 + 60 + 88 + 300, 60 + 176));
}

TEST_F(StreamSettings, ChangesResetTheCountersAndEveryValidRequestSaves) {
    start();
    auto errorsAgain = [&] { setErrorCounters(frameworkDevice(), 1, 2, 3, 4); };
    // The configuration a fresh device stores on its first request.
    ASSERT_EQ(setConfig({6, 256, 3}), status::kSuccess);
    EXPECT_EQ(stored(u"Version"), 2u);

    struct Case {
        const char* what;
        std::function<std::uint32_t()> send;
        bool resets;
        bool saves;
    } cases[] = {
        {"the same configuration",
         [&] {
             return setConfig({6, 999, 3});
         },
         false, true},
        {"another preset",
         [&] {
             return setConfig({7, 0, 3});
         },
         true, true},
        {"the same rate", [&] { return setRate(44100); }, false, true},
        {"another rate", [&] { return setRate(48000); }, true, true},
        {"a custom size",
         [&] {
             return setConfig({-1, 300, 3});
         },
         true, true},
        {"the same custom size",
         [&] {
             return setConfig({-1, 300, 3});
         },
         false, true},
        {"another custom size",
         [&] {
             return setConfig({-1, 301, 3});
         },
         true, true},
        {"another USB buffer",
         [&] {
             return setConfig({-1, 301, 4});
         },
         true, true},
        {"a refused configuration",
         [&] {
             return setConfig({12, 0, 3});
         },
         false, false},
        {"a refused rate", [&] { return setRate(192000); }, false, false},
    };
    for (const Case& c : cases) {
        errorsAgain();
        removeDriverKeyValue(instanceIdOf(u"VELMO0001"), u"Version");
        c.send();
        EXPECT_EQ(counters(), c.resets ? kNoErrors : kSomeErrors) << c.what;
        EXPECT_EQ(stored(u"Version").has_value(), c.saves) << c.what;
    }
}

TEST_F(StreamSettings, StatusShowsTheEngineOnlyWhileClientsAreRegistered) {
    start();
    struct Case {
        std::int32_t state;
        bool panic;
        std::int32_t clients;
        std::uint32_t processing;
    } cases[] = {
        {2, false, 0, 0}, {4, true, 0, 0},  {0, false, 2, 0}, {1, false, 1, 1},
        {2, false, 3, 1}, {4, false, 1, 0}, {4, true, 1, 2},  {2, true, 2, 2},
    };
    for (const Case& c : cases) {
        setEngineState(frameworkDevice(), c.state, c.panic, c.clients);
        setErrorCounters(frameworkDevice(), 5, 6, 7, 0xFFFFFFFF);
        Reply reply = ioctl(handle_, IOCTL_HVAUDIO_GET_STATUS, {}, 28);
        ASSERT_EQ(reply.information, 28u);
        EXPECT_EQ(word(reply, 0), 0u);
        EXPECT_EQ(word(reply, 4), c.processing) << c.state << "/" << c.panic << "/" << c.clients;
        EXPECT_EQ(word(reply, 8), std::uint32_t(c.clients));
        EXPECT_EQ(counters(), (std::vector<std::uint32_t>{5, 6, 7, 0xFFFFFFFF}));
    }
    setEngineState(frameworkDevice(), 0, false, 0);
}

TEST_F(StreamSettings, ResetClearsTheCountersItsMaskNames) {
    start();
    struct Case {
        std::optional<std::uint32_t> mask;
        std::vector<std::uint32_t> left;
    } cases[] = {
        {std::nullopt, {0, 0, 0, 0}}, {0, {0, 0, 0, 0}},          {1, {0, 2, 3, 4}},
        {0xA, {1, 0, 3, 0}},          {0x4, {1, 2, 0, 4}},        {0x100, {1, 2, 3, 4}},
        {0x1F0, {1, 2, 3, 4}},        {0xFFFFFFFF, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        setErrorCounters(frameworkDevice(), 1, 2, 3, 4);
        Reply reply = ioctl(handle_, IOCTL_HVAUDIO_RESET_ERROR_COUNTERS,
                            c.mask ? le32(*c.mask) : std::vector<std::uint8_t>{});
        EXPECT_EQ(reply.status, status::kSuccess);
        EXPECT_EQ(counters(), c.left) << (c.mask ? *c.mask : 0xDEAD);
    }
}

TEST_F(StreamSettings, ResetRearmsPanicRecoveryOnlyInPanic) {
    start();
    setPanicTickCount(frameworkDevice(), 20);
    ASSERT_EQ(ioctl(handle_, IOCTL_HVAUDIO_RESET_ERROR_COUNTERS, le32(0x100)).status, status::kSuccess);
    EXPECT_FALSE(stopPanicTimer(frameworkDevice())) << "no panic, no timer";
    EXPECT_EQ(panicTickCount(frameworkDevice()), 20);

    setEngineState(frameworkDevice(), 4, true, 1);
    ASSERT_EQ(ioctl(handle_, IOCTL_HVAUDIO_RESET_ERROR_COUNTERS, le32(0x101)).status, status::kSuccess);
    EXPECT_EQ(panicTickCount(frameworkDevice()), 0);
    EXPECT_TRUE(stopPanicTimer(frameworkDevice())) << "the recovery timer runs again";
    setEngineState(frameworkDevice(), 0, false, 0);
}

TEST_F(StreamSettings, StoredSettingsAreTakenWhereTheyAreInRange) {
    ASSERT_TRUE(startHost(HostSetup{linkedDriverEntry()}));
    using Values = std::map<std::u16string, std::uint32_t>;
    struct Case {
        const char* what;
        Values values;
        std::uint32_t rate;
        Config config;
    } cases[] = {
        {"nothing stored", {}, 44100, {6, 256, 3}},
        {"no Version: nothing is taken",
         {{u"SampleRate", 48000},
          {u"BufferSize", 500},
          {u"USBBufferMS", 2},
          {u"BufferSizePreset", 0xFFFFFFFF}},
         44100,
         {6, 256, 3}},
        {"a custom size stays custom",
         {{u"Version", 2},
          {u"SampleRate", 48000},
          {u"BufferSize", 500},
          {u"USBBufferMS", 2},
          {u"BufferSizePreset", 0xFFFFFFFF}},
         48000,
         {-1, 500, 2}},
        {"version 1 has no USB buffer",
         {{u"Version", 1},
          {u"SampleRate", 48000},
          {u"BufferSize", 500},
          {u"USBBufferMS", 2},
          {u"BufferSizePreset", 0xFFFFFFFF}},
         48000,
         {-1, 500, 3}},
        {"192 kHz is taken from storage",
         {{u"Version", 2}, {u"SampleRate", 192000}, {u"BufferSizePreset", 6}},
         192000,
         {6, 1024, 3}},
        {"an unknown rate is not",
         {{u"Version", 2}, {u"SampleRate", 22050}, {u"BufferSizePreset", 2}},
         44100,
         {2, 64, 3}},
        {"a size far beyond the presets",
         {{u"Version", 2}, {u"BufferSize", 70000}, {u"BufferSizePreset", 0xFFFFFFFF}},
         44100,
         {-1, 256, 3}},
        {"a size just beyond the largest preset",
         {{u"Version", 2}, {u"BufferSize", 4097}, {u"BufferSizePreset", 0xFFFFFFFF}},
         44100,
         {-1, 256, 3}},
        {"the largest preset's size",
         {{u"Version", 2}, {u"BufferSize", 4096}, {u"BufferSizePreset", 0xFFFFFFFF}},
         44100,
         {-1, 4096, 3}},
        {"a size below the smallest",
         {{u"Version", 2}, {u"BufferSize", 31}, {u"BufferSizePreset", 0xFFFFFFFF}},
         44100,
         {-1, 256, 3}},
        {"a USB buffer above 4 ms", {{u"Version", 2}, {u"USBBufferMS", 5}}, 44100, {6, 256, 3}},
        {"a USB buffer of 0 ms", {{u"Version", 2}, {u"USBBufferMS", 0}}, 44100, {6, 256, 3}},
        {"a preset's size comes from the table",
         {{u"Version", 2}, {u"BufferSize", 999}, {u"BufferSizePreset", 3}},
         44100,
         {3, 96, 3}},
        {"a preset beyond what requests may set",
         {{u"Version", 2}, {u"BufferSizePreset", 14}},
         44100,
         {14, 4096, 3}},
        {"a preset beyond the table", {{u"Version", 2}, {u"BufferSizePreset", 20}}, 44100, {14, 4096, 3}},
        {"a preset beyond the 192 kHz view",
         {{u"Version", 2}, {u"SampleRate", 192000}, {u"BufferSizePreset", 20}, {u"USBBufferMS", 1}},
         192000,
         {10, 4096, 1}},
    };
    int row = 0;
    for (const Case& c : cases) {
        const std::string serial = "ROW" + std::to_string(row++);
        const std::u16string serial16(serial.begin(), serial.end());
        for (const auto& [name, value] : c.values) setDriverKeyValue(instanceIdOf(serial16), name, value);
        const int device = plugDevice(serial.c_str());
        HANDLE handle = openDevice();
        ASSERT_NE(handle, INVALID_HANDLE_VALUE) << c.what;
        handle_ = handle;
        EXPECT_EQ(rate(), c.rate) << c.what;
        EXPECT_EQ(config(), c.config) << c.what;
        // The audio requests are as long as the USB buffer taken.
        EXPECT_EQ(streamingQueuesOf(host().frameworkDevice(device)).input.packetsPerRequest,
                  c.config.usbMs * 8)
            << c.what;
        CloseHandle(handle);
        handles_.clear();
        ASSERT_TRUE(host().unplug(device, nullptr));
        ASSERT_TRUE(host().waitForRemovals(std::chrono::seconds(10)));
        // Releasing the device stores what it had, in the current format.
        EXPECT_EQ(driverKeyValue(instanceIdOf(serial16), u"Version"), 2u) << c.what;
        EXPECT_EQ(driverKeyValue(instanceIdOf(serial16), u"SampleRate"), c.rate) << c.what;
        EXPECT_EQ(driverKeyValue(instanceIdOf(serial16), u"BufferSizePreset"), std::uint32_t(c.config.preset))
            << c.what;
    }
}

TEST_F(StreamSettings, SettingsSurviveUnpluggingAndPluggingAgain) {
    start("VLM2417A0042");
    ASSERT_EQ(setRate(96000), status::kSuccess);
    ASSERT_EQ(setConfig({-1, 300, 2}), status::kSuccess);
    const std::u16string serial = u"VLM2417A0042";
    EXPECT_EQ(stored(u"Version", serial.c_str()), 2u);
    EXPECT_EQ(stored(u"SampleRate", serial.c_str()), 96000u);
    EXPECT_EQ(stored(u"BufferSize", serial.c_str()), 300u);
    EXPECT_EQ(stored(u"BufferSizePreset", serial.c_str()), 0xFFFFFFFFu);
    EXPECT_EQ(stored(u"USBBufferMS", serial.c_str()), 2u);

    ASSERT_NO_FATAL_FAILURE(replug("VLM2417A0042"));
    EXPECT_EQ(rate(), 96000u);
    EXPECT_EQ(config(), (Config{-1, 300, 2}));

    // A preset comes back as the preset, with its size at the stored rate.
    ASSERT_EQ(setConfig({9, 0, 4}), status::kSuccess);
    ASSERT_NO_FATAL_FAILURE(replug("VLM2417A0042"));
    EXPECT_EQ(config(), (Config{9, 1526, 4}));
}

TEST_F(StreamSettings, ConcurrentSetRequestsEachTakeEffectAsAWhole) {
    start();
    HANDLE rates = openDevice();
    HANDLE configs = openDevice(true);
    std::atomic<int> running{2};
    std::thread rateThread([&] {
        for (int i = 0; i < 40; ++i) EXPECT_EQ(setRate(i % 2 ? 96000 : 48000, rates), status::kSuccess);
        --running;
    });
    std::thread configThread([&] {
        for (int i = 0; i < 40; ++i)
            EXPECT_EQ(setConfig(i % 2 ? Config{4, 0, 1} : Config{-1, 333, 2}, configs), status::kSuccess);
        --running;
    });
    // Meanwhile this thread reads: every reading is a whole configuration of either request.
    while (running > 0) {
        Config seen = config();
        EXPECT_TRUE(seen == (Config{-1, 333, 2}) || seen == (Config{4, 128, 1}) ||
                    seen == (Config{4, 256, 1}) || seen == (Config{6, 256, 3}) || seen == (Config{6, 512, 3}))
            << seen;
    }
    rateThread.join();
    configThread.join();
    // The last of them is what is stored: preset 4 is 256 frames at 96 kHz, whichever came last.
    EXPECT_EQ(rate(), 96000u);
    EXPECT_EQ(config(), (Config{4, 256, 1}));
    EXPECT_EQ(stored(u"SampleRate"), 96000u);
    EXPECT_EQ(stored(u"BufferSize"), 256u);
    EXPECT_EQ(stored(u"BufferSizePreset"), 4u);
    EXPECT_EQ(stored(u"USBBufferMS"), 1u);
}

}  // namespace
}  // namespace drvtest
