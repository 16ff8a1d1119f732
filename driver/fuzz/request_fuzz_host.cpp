#include "request_fuzz_host.h"

#include <win32/internal/device_io.h>
#include <win32/internal/hv_root.h>
#include <win32/windows.h>

#include <hvaudio_guid.h>
#include <hvaudio_protocol.h>

#include <hvtest/device_interfaces.h>

#include <kclock/virtual_clock.h>
#include <wdfhost/host.h>

#include "support/kernel_probe.h"
#include "support/ring_client.h"
#include "support/velmo_bus.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <thread>

namespace drvfuzz {

namespace {

constexpr std::size_t kRuleCount = std::size(kControlCodeRules);

// The clock of the one running host, stepped by the thread that sends the requests.
std::atomic<hv::kclock::VirtualClock*> gClock{nullptr};

// One step while a host thread waits on the clock: to the next timer, or, with no timer set, by a
// few milliseconds, for a thread that only sleeps (a poll loop of KeDelayExecutionThread sets no timer,
// and would otherwise sleep for ever).
bool stepForWaiters() {
    hv::kclock::VirtualClock* clock = gClock.load();
    if (!clock || clock->waitingThreads() == 0) return false;
    const hv::kclock::Nanos due = clock->nextDue();
    clock->advanceTo(due >= 0 ? due : clock->now() + 10'000'000);
    return true;
}

// Requests that only read: an input that sent no other leaves the device's settings as they were.
bool onlyReads(std::uint32_t code) {
    static constexpr std::uint32_t kReads[] = {IOCTL_HVAUDIO_GET_LATENCY_INFO,
                                               IOCTL_HVAUDIO_GET_CHANNEL_COUNTS,
                                               IOCTL_HVAUDIO_GET_BUFFER_CONFIG,
                                               IOCTL_HVAUDIO_GET_NOTIFICATION,
                                               IOCTL_HVAUDIO_GET_STATUS,
                                               IOCTL_HVAUDIO_GET_DEVICE_BYTE,
                                               IOCTL_HVUSB_GET_DESCRIPTOR,
                                               IOCTL_HVUSB_GET_DRIVER_VERSION,
                                               IOCTL_HVUSB_DPC_LATENCY_GET_REPORT,
                                               IOCTL_HVUSB_GET_DFU_MODE,
                                               IOCTL_HVDFU_GET_INFO};
    return std::find(std::begin(kReads), std::end(kReads), code) != std::end(kReads);
}

std::uint32_t read32(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    std::uint32_t value = 0;
    if (at + 4 <= bytes.size()) std::memcpy(&value, bytes.data() + at, 4);
    return value;
}

std::uint64_t read64(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    std::uint64_t value = 0;
    if (at + 8 <= bytes.size()) std::memcpy(&value, bytes.data() + at, 8);
    return value;
}

// Reads the input front to back; past its end every byte is 0.
class Reader {
public:
    Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool done() const { return at_ >= size_; }
    std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
    std::uint16_t u16() { return static_cast<std::uint16_t>(byte() | (byte() << 8)); }
    std::uint32_t u32() { return u16() | (std::uint32_t{u16()} << 16); }
    std::vector<std::uint8_t> bytes(std::size_t count) {
        std::vector<std::uint8_t> out(count, 0);
        const std::size_t have = std::min(count, size_ - std::min(at_, size_));
        if (have) std::memcpy(out.data(), data_ + at_, have);
        at_ += count;
        return out;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

void put16(std::vector<std::uint8_t>& out, std::uint16_t value) {
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

}  // namespace

std::vector<std::uint8_t> encode(const std::vector<Operation>& operations) {
    std::vector<std::uint8_t> out;
    for (const Operation& op : operations) {
        out.push_back(op.selector);
        if (op.selector >= kFirstRawCode)
            for (int shift = 0; shift < 32; shift += 8)
                out.push_back(static_cast<std::uint8_t>(op.rawCode >> shift));
        out.push_back(op.from32Bit ? 1 : 0);
        put16(out, static_cast<std::uint16_t>(op.record.size()));
        put16(out, op.outputLength);
        out.insert(out.end(), op.record.begin(), op.record.end());
    }
    return out;
}

std::uint8_t selectorOf(std::uint32_t code) {
    for (std::size_t i = 0; i < kRuleCount; ++i)
        if (kControlCodeRules[i].code == code) return static_cast<std::uint8_t>(i);
    return 0;
}

// One caller: its handle on the device's interface and its client (events and ring).
struct Caller {
    bool as32Bit = false;
    HANDLE handle = INVALID_HANDLE_VALUE;
    std::unique_ptr<drvtest::RingClient> client;
};

struct RequestFuzzHost::State {
    std::string root;
    hv::kclock::VirtualClock clock;
    std::unique_ptr<hv::wdfhost::Host> host;
    drvtest::VelmoTestBus* bus = nullptr;
    int device = 0;
    std::array<Caller, 2> callers;
    std::uint32_t baselineRate = 0;
    BufferConfig baselineConfig{};
    std::size_t baselineBlocks = 0;
    bool haveBaseline = false;
    // Whether the input did more than read (settings, clients, time): the settings are put back.
    bool touched = true;
    std::u16string interfacePath;
    std::uint64_t requests = 0;

    bool waitUntil(const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            if (!stepForWaiters()) std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        return true;
    }

    bool startHost(std::string* error) {
        hv::wdfhost::HostOptions options;
        options.driverEntry = drvtest::linkedDriverEntry();
        options.controlSocket = false;
        options.clock = &clock;
        host = std::make_unique<hv::wdfhost::Host>(options);
        auto owned = std::make_unique<drvtest::VelmoTestBus>();
        bus = owned.get();
        host->setBus(std::move(owned));
        if (!host->start(error)) return false;
        gClock = &clock;
        drvtest::setRequestPump(stepForWaiters);
        touched = true;  // the settings the driver saved when it stopped may be other than the baseline
        return plug(error);
    }

    // Stops the host; what the driver still holds then is a leak.
    std::string stopHost() {
        for (Caller& caller : callers) close(caller);
        if (!waitUntil([&] { return bus->idle(); })) return "plugging and unplugging did not settle";
        host->stop();
        host.reset();
        bus = nullptr;
        drvtest::setRequestPump(nullptr);
        gClock = nullptr;
        const std::size_t blocks = hv::wdfhost::poolUsageOfTag("HVKC").liveBlocks;
        if (blocks != 0)
            return "the driver left " + std::to_string(blocks) + " pool blocks behind when it unloaded";
        if (hv::wdfhost::liveFrameworkObjects() != 0) return "framework objects outlived the driver";
        return {};
    }

    // Whether the host still has the one device it was given, working (a firmware-update request
    // may have sent it away, to come back as another device).
    bool deviceUnchanged() {
        if (!waitUntil([&] { return bus->idle(); })) return false;
        const auto devices = host->devices();
        return devices.size() == 1 && devices[0].number == device && devices[0].state == "working";
    }

    bool plug(std::string* error) {
        std::size_t index = 0;
        auto attached = bus->attach(hv::device::VelmoLayout{}, false, &index, error);
        if (!attached) return false;
        device = host->plug(attached, error);
        return device != 0;
    }

    bool open(Caller& caller) {
        close(caller);
        // The path is looked up again only when the device it names is gone.
        for (int attempt = 0; attempt < 2 && caller.handle == INVALID_HANDLE_VALUE; ++attempt) {
            if (attempt == 1 || interfacePath.empty()) {
                auto paths = hv::test::deviceInterfacePaths(GUID_DEVINTERFACE_HVAUDIO);
                if (paths.empty()) return false;
                interfacePath = paths[0];
            }
            hv::win32::setEmulated32BitProcess(caller.as32Bit);
            caller.handle = CreateFileW(interfacePath.c_str(), GENERIC_READ | GENERIC_WRITE,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_OVERLAPPED, nullptr);
            hv::win32::setEmulated32BitProcess(false);
        }
        if (caller.handle == INVALID_HANDLE_VALUE) return false;
        caller.client = std::make_unique<drvtest::RingClient>(caller.handle, caller.as32Bit);
        return true;
    }

    void close(Caller& caller) {
        caller.client.reset();
        if (caller.handle != INVALID_HANDLE_VALUE) CloseHandle(caller.handle);
        caller.handle = INVALID_HANDLE_VALUE;
    }

    drvtest::ClientReply send(Caller& caller, std::uint32_t code, const std::vector<std::uint8_t>& input,
                              std::uint32_t outputLength) {
        ++requests;
        return drvtest::sendRequest(caller.handle, code, input.empty() ? nullptr : input.data(),
                                    static_cast<std::uint32_t>(input.size()), outputLength);
    }

    // Lets device time pass in steps of the timers that fall due, so the streaming engine runs.
    void letTimePass(hv::kclock::Nanos span) {
        const hv::kclock::Nanos target = clock.now() + span;
        for (int steps = 0; steps < 10000; ++steps) {
            const hv::kclock::Nanos due = clock.nextDue();
            if (due < 0 || due > target) break;
            clock.advanceTo(std::max(due, clock.now()));
        }
        if (clock.now() < target) clock.advanceTo(target);
    }

    void perform(Caller& caller, std::uint8_t action, const std::vector<std::uint8_t>& record,
                 std::uint16_t outputLength) {
        if (action == kActionReopen) {
            open(caller);  // may fail: a device that restarted is not back yet
            return;
        }
        if (caller.handle == INVALID_HANDLE_VALUE) return;
        if (action != kActionTakeNotification) touched = true;
        drvtest::RingClient& client = *caller.client;
        switch (action) {
            case kActionRegister:
                client.registerClient();
                break;
            case kActionRegisterHandles:
                client.registerHandles(caller.as32Bit ? read32(record, 0) : read64(record, 0),
                                       caller.as32Bit ? read32(record, 4) : read64(record, 8));
                break;
            case kActionAllocateRing:
                client.allocateRing(client.currentShape(), record.size());
                break;
            case kActionMapRing:
                if (client.ring()) {
                    client.mapRange(outputLength ? outputLength : client.ringBytes(),
                                    reinterpret_cast<std::uintptr_t>(client.ring()));
                }
                break;
            case kActionMapAddress:
                client.mapRange(read32(record, 0), caller.as32Bit ? read32(record, 4) : read64(record, 4));
                break;
            case kActionUnmap:
                client.unmap();
                break;
            case kActionUnregister:
                client.unregisterClient();
                break;
            case kActionTakeNotification:
                client.takeNotification();
                break;
            case kActionStepClock:
                letTimePass(hv::kclock::Nanos{outputLength} * 100'000);
                break;
            case kActionWriteRing:
                // Only within the bytes the ring holds: the client owns that memory and may write
                // anything there, the driver must cope.
                if (client.ring() && !record.empty() && outputLength < client.ringBytes()) {
                    const std::size_t room = client.ringBytes() - outputLength;
                    std::memcpy(static_cast<std::uint8_t*>(client.ring()) + outputLength, record.data(),
                                std::min(room, record.size()));
                }
                break;
            default:
                break;
        }
        requests += 1;
    }

    // Closes both handles and puts the device's settings back; a device that left is plugged again.
    // The 64-bit caller's handle is open again afterwards: it made the checks, and the next input
    // starts with it (an open and a close fewer per input).
    std::string reset() {
        for (Caller& caller : callers) close(caller);
        if (!deviceUnchanged()) {
            // A fresh host with a fresh device; the old one's memory must be all gone.
            std::string fault = stopHost();
            if (!fault.empty()) return fault;
            if (!startHost(&fault)) return "the host did not start again: " + fault;
        }
        Caller& admin = callers[0];
        if (!open(admin)) return "the device's interface does not open";
        if (touched) restoreSettings(admin);
        letTimePass(5'000'000);
        return checkPool();
    }

    void restoreSettings(Caller& admin) {
        touched = false;
        send(admin, IOCTL_HVUSB_DPC_LATENCY_STOP, {}, 0);
        if (haveBaseline) {
            // Setting a rate reconfigures the device, which takes a while: only when it changed.
            const drvtest::ClientReply latency =
                send(admin, IOCTL_HVAUDIO_GET_LATENCY_INFO, {}, sizeof(LatencyInfo));
            if (latency.status != 0 || std::memcmp(latency.output.data(), &baselineRate, 4) != 0) {
                std::vector<std::uint8_t> rate(4);
                std::memcpy(rate.data(), &baselineRate, 4);
                send(admin, IOCTL_HVAUDIO_SET_SAMPLE_RATE, rate, 0);
            }
            const drvtest::ClientReply config =
                send(admin, IOCTL_HVAUDIO_GET_BUFFER_CONFIG, {}, sizeof(BufferConfig));
            if (config.status != 0 ||
                std::memcmp(config.output.data(), &baselineConfig, sizeof baselineConfig) != 0) {
                std::vector<std::uint8_t> bytes(sizeof baselineConfig);
                std::memcpy(bytes.data(), &baselineConfig, sizeof baselineConfig);
                send(admin, IOCTL_HVAUDIO_SET_BUFFER_CONFIG, bytes, 0);
            }
            send(admin, IOCTL_HVAUDIO_RESET_ERROR_COUNTERS, {}, 0);
        }
    }

    // The driver's pool as it was after the first input's reset.
    std::string checkPool() {
        const std::size_t blocks = hv::wdfhost::poolUsageOfTag("HVKC").liveBlocks;
        if (!haveBaseline) {
            baselineBlocks = blocks;
            return {};
        }
        if (blocks != baselineBlocks) {
            return "the driver's pool holds " + std::to_string(blocks) + " blocks after the input, " +
                   std::to_string(baselineBlocks) + " before";
        }
        return {};
    }
};

RequestFuzzHost::RequestFuzzHost() : state_(std::make_unique<State>()) {
    state_->callers[1].as32Bit = true;
}

RequestFuzzHost::~RequestFuzzHost() {
    State& s = *state_;
    for (Caller& caller : s.callers) s.close(caller);
    if (s.host) s.stopHost();
    hv::wdfhost::captureDebugOutput(nullptr);
    if (!s.root.empty()) std::filesystem::remove_all(s.root);
}

bool RequestFuzzHost::start(std::string* error) {
    State& s = *state_;
    // In memory where there is such a place: the driver saves its settings to the registry at each
    // restart, and a write to disk there costs more than the rest of an input.
    std::string pattern = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
    pattern += "/hvvelmousb-fuzz-XXXXXX";
    if (!::mkdtemp(pattern.data())) {
        *error = "no temporary directory";
        return false;
    }
    s.root = pattern;
    ::setenv("HV_ROOT", s.root.c_str(), 1);
    hv::win32::resetHvRootForTests();
    // The driver's messages about refused requests are the expected answer here, not news.
    hv::wdfhost::captureDebugOutput([](const std::string&) {});
    if (!s.startHost(error)) return false;

    // The settings each input starts from, and the pool's blocks with no handle open.
    Caller& admin = s.callers[0];
    if (!s.open(admin)) {
        *error = "the device's interface does not open";
        return false;
    }
    drvtest::ClientReply latency = s.send(admin, IOCTL_HVAUDIO_GET_LATENCY_INFO, {}, sizeof(LatencyInfo));
    drvtest::ClientReply config = s.send(admin, IOCTL_HVAUDIO_GET_BUFFER_CONFIG, {}, sizeof(BufferConfig));
    if (latency.status != 0 || config.status != 0) {
        *error = "the device's settings cannot be read";
        return false;
    }
    std::memcpy(&s.baselineRate, latency.output.data(), 4);
    std::memcpy(&s.baselineConfig, config.output.data(), sizeof s.baselineConfig);
    *error = s.reset();
    s.haveBaseline = error->empty();
    if (s.haveBaseline) *error = s.reset();
    return error->empty();
}

std::string RequestFuzzHost::run(const std::uint8_t* data, std::size_t size) {
    State& s = *state_;
    for (Caller& caller : s.callers) {
        if (caller.handle != INVALID_HANDLE_VALUE || s.open(caller)) continue;
        // The last input's restart request may have sent the device away only after it ended (the
        // device leaves the bus a while after it answers): start again with a fresh host.
        std::string fault = s.stopHost();
        if (fault.empty() && !s.startHost(&fault)) fault = "the host did not start again: " + fault;
        if (!fault.empty()) return fault;
        for (Caller& again : s.callers)
            if (!s.open(again)) return "the device's interface does not open";
        break;
    }
    Reader in(data, size);
    for (int count = 0; !in.done() && count < 64; ++count) {
        const std::uint8_t selector = in.byte();
        std::uint32_t code = 0;
        if (selector >= kFirstRawCode)
            code = in.u32();
        else if (selector < kFirstAction)
            code = kControlCodeRules[selector % kRuleCount].code;
        Caller& caller = s.callers[in.byte() & 1];
        const std::size_t inputLength = in.u16() % kMaxLength;
        const auto outputLength = static_cast<std::uint16_t>(in.u16() % kMaxLength);
        const std::vector<std::uint8_t> record = in.bytes(inputLength);
        if (selector >= kFirstAction && selector < kFirstRawCode) {
            s.perform(caller, selector - kFirstAction, record, outputLength);
        } else if (caller.handle != INVALID_HANDLE_VALUE) {
            if (!onlyReads(code)) s.touched = true;
            drvtest::ClientReply reply = s.send(caller, code, record, outputLength);
            if (reply.information > outputLength && reply.status == 0)
                return "a request reported " + std::to_string(reply.information) +
                       " bytes into an output of " + std::to_string(outputLength);
        }
    }
    return s.reset();
}

std::uint64_t RequestFuzzHost::requestsSent() const {
    return state_->requests;
}

}  // namespace drvfuzz
