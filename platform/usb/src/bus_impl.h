// The bus's inner state, shared by its source files.
#pragma once

#include <usb/bus.h>
#include <usb/capture.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <unordered_set>

namespace hv::usb {

struct DeviceState;
struct PipeState;

struct Completion {
    Transfer* transfer;
    std::shared_ptr<DeviceState> device;  // keeps the pipe alive while delivering
    PipeState* pipe;
};

struct PipeState {
    EndpointInfo info;
    std::deque<Transfer*> queue;    // pending, in submission order
    std::deque<Transfer*> refused;  // failed at submission; completed at the next dispatch
    Microframe lastServiced = -1;   // isochronous: the last microframe that carried a packet
    bool halted = false;
    bool active = true;  // in the selected configuration and alternate settings
    int aborting = 0;    // abortEndpoint running: new transfers are cancelled at once
    int delivering = 0;  // completions of this pipe running now or waiting in `backlog`
    // The thread delivering this pipe's completions now (none: no one), and the completions found
    // and not yet delivered, in the order they were found.
    std::thread::id deliverer;
    std::deque<Completion> backlog;
};

struct DeviceState {
    std::uint8_t address = 0;
    std::shared_ptr<Function> function;
    std::unique_ptr<Port> port;
    USB_DEVICE_DESCRIPTOR deviceDescriptor{};
    std::vector<std::uint8_t> configurationBytes;
    std::optional<ConfigurationInfo> configuration;
    std::uint8_t configurationValue = 0;
    std::map<std::uint8_t, std::uint8_t> alternates;  // interface -> alternate setting
    std::map<std::uint8_t, PipeState> pipes;          // endpoint address -> pipe; 0 = default pipe
    Microframe advancedTo = -1;
    std::atomic<bool> woken{false};
    bool gone = false;

    PipeState* activePipe(std::uint8_t endpoint);  // null when not in the active settings
};

std::unique_ptr<Port> makeBusPort(std::weak_ptr<Bus::Impl> bus, DeviceState* device);

struct Bus::Impl : std::enable_shared_from_this<Bus::Impl> {
    Impl(kclock::Clock& c, Options o);

    kclock::Clock& clock;
    Options options;
    kclock::Nanos origin;

    mutable std::mutex lock;  // everything below except the timer bookkeeping
    std::condition_variable deliveredSignal;
    std::map<std::uint8_t, std::shared_ptr<DeviceState>> devices;
    std::unordered_map<std::uint64_t, Transfer*> pending;
    std::deque<Transfer*> orphans;  // submitted to no device; completed at the next dispatch
    PipeState orphanPipe;
    std::uint64_t nextId = 1;
    std::uint64_t nextSequence = 1;

    struct FaultEntry {
        int id;
        Fault fault;
        std::uint32_t skipLeft;
        std::uint32_t remaining;  // 0 with fault.count 0: unlimited
        std::uint32_t hits;
        bool spent;  // kept after its last hit so its count stays readable
    };
    std::vector<FaultEntry> faults;
    int nextFaultId = 1;

    std::unique_ptr<CaptureWriter> capture;
    std::map<int, Observer> observers;
    int nextObserverId = 1;

    // Clock timers (ticks, time-outs, departures); a leaf lock, taken after `lock` when both.
    std::mutex timerLock;
    std::multimap<kclock::Nanos, kclock::TimerId> ticks;
    std::unordered_set<kclock::TimerId> timers;
    bool dead = false;

    // --- time ---
    Microframe microframeAt(kclock::Nanos t) const;
    kclock::Nanos timeOf(Microframe m) const { return origin + m * kMicroframeNanos; }
    std::uint32_t frameNumberOf(Microframe m) const;

    // --- timers ---
    kclock::TimerId scheduleTimer(kclock::Nanos due, std::function<void(Impl&)> callback);
    void cancelTimer(kclock::TimerId id);
    void requestTick(kclock::Nanos due);
    void shutdown();

    // --- the dispatch loop ---
    void runTick();
    void wakeDevices(Microframe nowMf);
    void service(Microframe nowMf, std::vector<Completion>& done, std::vector<std::uint8_t>& departed);
    void serviceIsoPacket(DeviceState& device, PipeState& pipe, Transfer& t, Microframe m,
                          std::vector<Completion>& done, std::vector<std::uint8_t>& departed);
    void serviceAsync(DeviceState& device, PipeState& pipe, Transfer& t, Microframe m,
                      std::vector<Completion>& done, std::vector<std::uint8_t>& departed);
    void collectCompleted(kclock::Nanos now, std::vector<Completion>& done);
    std::optional<kclock::Nanos> nextWake(kclock::Nanos now) const;
    std::optional<kclock::Nanos> wakeFor(const Transfer& t, bool head) const;

    // --- transfers ---
    USBD_STATUS refusalAtSubmit(const PipeState& pipe, std::uint8_t key, const Transfer& t) const;
    // Checks an isochronous transfer's packets and sets its first microframe; the refusal, if any.
    USBD_STATUS placeIsochronous(PipeState& pipe, Transfer& t, Microframe nowMf, kclock::Nanos now);
    void armTimeout(Transfer& t, kclock::Nanos now);
    // Takes a queued transfer off its pipe and completes it as cancelled; false when it is not queued.
    bool cancelQueued(Transfer& t, bool timedOut, std::vector<Completion>& done);
    void refuse(DeviceState* device, PipeState& pipe, Transfer& t, USBD_STATUS status);
    void finish(DeviceState& device, PipeState& pipe, Transfer& t, std::vector<Completion>& done,
                const std::shared_ptr<DeviceState>& owner);
    void endPending(Transfer& t, USBD_STATUS status);
    void missPassedPackets(Transfer& t, Microframe nowMf, kclock::Nanos now);
    void promoteHead(PipeState& pipe, Microframe nowMf);
    void cancelPipe(DeviceState& device, PipeState& pipe, USBD_STATUS status, std::vector<Completion>& done,
                    const std::shared_ptr<DeviceState>& owner);
    // Runs the completion routines of the pipes of `done`. A pipe's completions reach their routines
    // one at a time and in the order they were found, whichever thread delivers them: one held up
    // inside a routine (a CPU not run) holds up the rest of its pipe, not the other pipes nor the
    // bus's microframes; one held up before it delivers leaves its completions to the next thread.
    void deliver(std::vector<Completion>& done);
    // Queues a completion on its pipe (under `lock`) and notes it in `done` for the caller to deliver.
    void queueCompletionLocked(Completion c, std::vector<Completion>& done);
    void notify(const std::vector<std::uint8_t>& departed, bool attached);
    Fault matchFault(std::uint8_t address, const Transfer& t);

    // --- devices ---
    ControlResult controlNow(DeviceState& device, const USB_DEFAULT_PIPE_SETUP_PACKET& setup,
                             std::uint8_t* data, std::uint32_t length, USBD_STATUS& status);
    void trackStandardRequest(DeviceState& device, const USB_DEFAULT_PIPE_SETUP_PACKET& setup,
                              std::vector<Completion>& done);
    void applyConfiguration(DeviceState& device, std::uint8_t value, std::vector<Completion>& done);
    void applyAlternate(DeviceState& device, std::uint8_t interface, std::uint8_t alternate,
                        std::vector<Completion>& done);
    void detachLocked(std::uint8_t address, std::vector<Completion>& done,
                      std::vector<std::uint8_t>& departed);
    std::uint8_t attachLocked(std::shared_ptr<Function> function);
};

}  // namespace hv::usb
