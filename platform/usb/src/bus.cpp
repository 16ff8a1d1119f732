// The bus's public face: devices, time, submission, cancellation, faults and capture.
#include "bus_impl.h"

#include <algorithm>
#include <cstring>

namespace hv::usb {
namespace {

// Set around each completion routine and restored afterwards, so nested deliveries unwind
// correctly. abortEndpoint reads it to learn whether it runs inside that pipe's own routine.
thread_local const PipeState* tDeliveringPipe = nullptr;

// Maps each address with number 0, whether 0x00 or 0x80, to the single default-pipe key 0. Other
// endpoints keep the direction bit, so 0x01 and 0x81 are separate pipes.
std::uint8_t pipeKey(std::uint8_t endpoint) {
    return (endpoint & USB_ENDPOINT_ADDRESS_MASK) == 0 ? 0 : endpoint;
}

// With an interval of 8 or more microframes every packet starts its own frame, so any count
// passes. Otherwise the packets must span whole frames: interval 2 with 4 packets covers 8
// microframes and passes, while 3 packets cover 6 and fail.
bool frameAligned(std::uint32_t packets, std::uint32_t interval) {
    if (interval >= static_cast<std::uint32_t>(kMicroframesPerFrame)) return true;
    return (packets * interval) % kMicroframesPerFrame == 0;
}

// The bus handle given to a device. It holds only a weak pointer, so once the bus is gone each
// call does nothing and currentMicroframe returns 0.
class BusPort final : public Port {
public:
    BusPort(std::weak_ptr<Bus::Impl> bus, DeviceState* device) : bus_(std::move(bus)), device_(device) {}

    Microframe currentMicroframe() const override {
        auto bus = bus_.lock();
        return bus ? bus->microframeAt(bus->clock.now()) : 0;
    }

    // Sets the device's woken flag before asking for a tick at the current time, so the tick that
    // runs sees the flag.
    void wake() override {
        auto bus = bus_.lock();
        if (!bus) return;
        device_->woken.store(true);
        bus->requestTick(bus->clock.now());
    }

    void leaveBus(kclock::Nanos comeBackAfter, std::shared_ptr<Function> comeBackAs) override {
        auto bus = bus_.lock();
        if (!bus) return;
        // The address is copied now because the timer runs later, after the device may be gone.
        // The returning function is attached fresh after comeBackAfter and may get a different
        // address; attachLocked returning 0 means no attach notice.
        std::uint8_t address = device_->address;
        kclock::Nanos now = bus->clock.now();
        // Deferred: the device is usually inside a bus callback, under the bus's lock.
        bus->scheduleTimer(now, [address, comeBackAfter, comeBackAs](Bus::Impl& b) {
            std::vector<Completion> done;
            std::vector<std::uint8_t> departed;
            {
                std::lock_guard guard(b.lock);
                b.detachLocked(address, done, departed);
            }
            // Departing transfers are delivered before observers hear of the detach. Both happen
            // outside the lock.
            b.deliver(done);
            b.notify(departed, false);
            if (comeBackAs) {
                b.scheduleTimer(b.clock.now() + comeBackAfter, [comeBackAs](Bus::Impl& again) {
                    std::uint8_t newAddress;
                    {
                        std::lock_guard guard(again.lock);
                        newAddress = again.attachLocked(comeBackAs);
                    }
                    if (newAddress) again.notify({newAddress}, true);
                });
            }
        });
    }

private:
    std::weak_ptr<Bus::Impl> bus_;
    DeviceState* device_;
};

}  // namespace

std::unique_ptr<Port> makeBusPort(std::weak_ptr<Bus::Impl> bus, DeviceState* device) {
    return std::make_unique<BusPort>(std::move(bus), device);
}

// Looks up by pipeKey, so 0x80 finds the default pipe. Returns null for an unknown pipe or one
// marked inactive.
PipeState* DeviceState::activePipe(std::uint8_t endpoint) {
    auto it = pipes.find(pipeKey(endpoint));
    if (it == pipes.end() || !it->second.active) return nullptr;
    return &it->second;
}

// --- Impl basics ---------------------------------------------------------------------------------

Bus::Impl::Impl(kclock::Clock& c, Options o) : clock(c), options(o), origin(c.now()) {}

// Times before the origin clamp to 0. For example, with origin 1,000,000 ns and t 1,300,000 ns,
// the result is 300,000 / 125,000 = 2.
Microframe Bus::Impl::microframeAt(kclock::Nanos t) const {
    kclock::Nanos since = t - origin;
    return since < 0 ? 0 : since / kMicroframeNanos;
}

// Adds whole frames to options.firstFrame and wraps modulo 2^32. For example, firstFrame 100 and
// microframe 17 give frame 102.
std::uint32_t Bus::Impl::frameNumberOf(Microframe m) const {
    return options.firstFrame + static_cast<std::uint32_t>(m / kMicroframesPerFrame);
}

// Each live timer id is kept in timers so shutdown can cancel them all; after shutdown this
// returns 0. The callback drops its own id under timerLock before running, so a later cancelTimer
// for it does nothing. The callback runs outside timerLock, so it may schedule again.
kclock::TimerId Bus::Impl::scheduleTimer(kclock::Nanos due, std::function<void(Impl&)> callback) {
    std::lock_guard guard(timerLock);
    if (dead) return 0;
    auto weak = weak_from_this();
    // The id is known only after clock.schedule returns. The box lets the callback find it, even
    // when the callback fires on the clock's thread before the id is stored.
    auto idBox = std::make_shared<kclock::TimerId>(0);
    kclock::TimerId id = clock.schedule(due, [weak, idBox, callback = std::move(callback)] {
        auto self = weak.lock();
        if (!self) return;
        {
            std::lock_guard g(self->timerLock);
            if (self->dead) return;
            self->timers.erase(*idBox);
        }
        callback(*self);
    });
    *idBox = id;  // the callback reads it only under timerLock, which is held here
    timers.insert(id);
    return id;
}

// Id 0 means "no timer". The clock is told to cancel only an id still recorded, so a timer that
// has fired or been cancelled is not cancelled twice.
void Bus::Impl::cancelTimer(kclock::TimerId id) {
    if (!id) return;
    std::lock_guard guard(timerLock);
    if (timers.erase(id)) clock.cancel(id);
}

// On a real clock a future due time rounds up to the next frame boundary from the origin: with
// origin 0, 2.3 ms becomes 3 ms and 2 ms stays. An already-pending tick at or before due makes the
// request redundant. When the tick fires, it removes its own entry, then runs runTick outside
// timerLock.
void Bus::Impl::requestTick(kclock::Nanos due) {
    if (!clock.isVirtual()) {
        // The real clock wakes the bus at frame boundaries only (a prompt wake stays prompt).
        kclock::Nanos now = clock.now();
        if (due > now) {
            kclock::Nanos since = due - origin;
            due = origin + (since + kFrameNanos - 1) / kFrameNanos * kFrameNanos;
        }
    }
    std::lock_guard guard(timerLock);
    if (dead) return;
    if (!ticks.empty() && ticks.begin()->first <= due) return;
    auto weak = weak_from_this();
    kclock::TimerId id = clock.schedule(due, [weak, due] {
        auto self = weak.lock();
        if (!self) return;
        {
            std::lock_guard g(self->timerLock);
            if (self->dead) return;
            auto range = self->ticks.equal_range(due);
            if (range.first != range.second) {
                self->timers.erase(range.first->second);
                self->ticks.erase(range.first);
            }
        }
        self->runTick();
    });
    ticks.emplace(due, id);
    timers.insert(id);
}

void Bus::Impl::shutdown() {
    {
        std::lock_guard guard(timerLock);
        // Marking dead under timerLock refuses new timers and ticks, and makes callbacks already
        // queued return at once. After this, the clock is waited on before devices are detached.
        dead = true;
        for (auto id : timers) clock.cancel(id);
        timers.clear();
        ticks.clear();
    }
    clock.waitForCallbacks();
    std::vector<Completion> done;
    std::vector<std::uint8_t> departed;
    {
        std::lock_guard guard(lock);
        while (!devices.empty()) detachLocked(devices.begin()->first, done, departed);
        capture.reset();
    }
    deliver(done);
}

// --- Delivery ------------------------------------------------------------------------------------

void Bus::Impl::deliver(std::vector<Completion>& done) {
    // Completions run from each pipe's backlog in queued order, with one delivering thread per
    // pipe; entries of done serve only to find the pipes. The lock is dropped around each routine
    // so it may submit, cancel or abort. Each run lowers delivering and wakes deliveredSignal for
    // abortEndpoint.
    const std::thread::id self = std::this_thread::get_id();
    std::unique_lock guard(lock);
    for (const Completion& c : done) {
        PipeState& pipe = *c.pipe;
        // Another thread delivers the pipe's completions: it delivers these after its own.
        if (pipe.deliverer != std::thread::id() && pipe.deliverer != self) continue;
        // From inside one of the pipe's own routines (a cancel, an abort) the routine's caller
        // goes on with what is left once it returns.
        const bool outermost = pipe.deliverer != self;
        pipe.deliverer = self;
        while (!pipe.backlog.empty()) {
            // `done` keeps the pipe's device while the last of its completions goes.
            Completion next = std::move(pipe.backlog.front());
            pipe.backlog.pop_front();
            guard.unlock();
            const PipeState* previous = tDeliveringPipe;
            tDeliveringPipe = &pipe;
            if (next.transfer->onComplete) next.transfer->onComplete(*next.transfer);
            tDeliveringPipe = previous;
            guard.lock();
            --pipe.delivering;
            deliveredSignal.notify_all();
        }
        if (outermost) pipe.deliverer = std::thread::id();
    }
    guard.unlock();
    // Clearing done drops the owners it holds, which may release a detached device.
    done.clear();
}

// Observers are copied under the lock and called outside it, so one may add or remove observers or
// call the bus. Every observer hears each address in turn.
void Bus::Impl::notify(const std::vector<std::uint8_t>& addresses, bool attached) {
    if (addresses.empty()) return;
    std::vector<Observer> copy;
    {
        std::lock_guard guard(lock);
        for (auto& [id, observer] : observers) copy.push_back(observer);
    }
    for (auto address : addresses)
        for (auto& observer : copy) observer(address, attached);
}

// Only packets not yet serviced are marked, and each one adds to errorCount. For example, a cancel
// with 8 packets and nextPacket 3 marks packets 3 to 7 CANCELED and adds 5. Setting nextPacket to
// the end keeps them from being touched again.
void Bus::Impl::endPending(Transfer& t, USBD_STATUS status) {
    t.status = status;
    if (t.schedule.type == EndpointType::Isochronous && t.packets) {
        for (std::uint32_t i = t.schedule.nextPacket; i < t.packetCount; ++i) {
            t.packets[i].Status =
                status == USBD_STATUS_CANCELED ? USBD_STATUS_CANCELED : USBD_STATUS_ISO_NOT_ACCESSED_BY_HW;
            if (t.isIn()) t.packets[i].Length = 0;
            ++t.errorCount;
        }
        t.schedule.nextPacket = t.packetCount;
    }
}

// Callers hold the bus lock. The transfer leaves pending and its timeout timer is cancelled before
// the completion is queued, so no timer can fire for a transfer already on its way to completion.
void Bus::Impl::finish(DeviceState& device, PipeState& pipe, Transfer& t, std::vector<Completion>& done,
                       const std::shared_ptr<DeviceState>& owner) {
    (void)device;
    pending.erase(t.schedule.id);
    if (t.schedule.timeoutTimer) {
        cancelTimer(t.schedule.timeoutTimer);
        t.schedule.timeoutTimer = 0;
    }
    if (capture) capture->completed(t, clock.now());
    queueCompletionLocked({&t, owner, &pipe}, done);
}

// A pipe's completions take their place in its queue as they are found, under the bus's lock, so
// that they reach their routines in that order whichever thread delivers them.
void Bus::Impl::queueCompletionLocked(Completion c, std::vector<Completion>& done) {
    // delivering counts completions queued but not yet run; abortEndpoint waits for it to drop.
    ++c.pipe->delivering;
    c.pipe->backlog.push_back(c);
    done.push_back(std::move(c));
}

// Packets whose microframe is under way or over when their transfer arrives are not carried:
// the hardware keeps the bus's time whether or not the software that feeds it was on time. They
// are marked late at once, so a dispatch that runs behind cannot have them carried after all.
void Bus::Impl::missPassedPackets(Transfer& t, Microframe nowMf, kclock::Nanos now) {
    // Packet i falls in microframe firstMicroframe + i × interval. For example, with first 16,
    // interval 1 and nowMf 18, packets 0 to 2 are late and nextPacket becomes 3. If every packet
    // is late, the transfer is serviced at once as failed.
    auto& s = t.schedule;
    const bool in = t.isIn();
    while (s.nextPacket < t.packetCount &&
           s.firstMicroframe + Microframe(s.nextPacket) * s.interval <= nowMf) {
        auto& packet = t.packets[s.nextPacket++];
        packet.Status = USBD_STATUS_ISO_NOT_ACCESSED_LATE;
        if (in) packet.Length = 0;
        ++t.errorCount;
    }
    if (s.nextPacket == t.packetCount) {
        s.serviced = true;
        s.completeAt = now;
        t.status = USBD_STATUS_ISOCH_REQUEST_FAILED;
    }
}

// The new head of a non-isochronous queue may not be serviced before nowMf. Isochronous heads keep
// their own packet times.
void Bus::Impl::promoteHead(PipeState& pipe, Microframe nowMf) {
    if (pipe.queue.empty()) return;
    Transfer& head = *pipe.queue.front();
    if (head.schedule.type != EndpointType::Isochronous)
        head.schedule.serviceAt = std::max(head.schedule.serviceAt, nowMf);
}

// Queued transfers are ended with the given status. Refused ones already carry their status from
// refuse and only need finishing.
void Bus::Impl::cancelPipe(DeviceState& device, PipeState& pipe, USBD_STATUS status,
                           std::vector<Completion>& done, const std::shared_ptr<DeviceState>& owner) {
    while (!pipe.queue.empty()) {
        Transfer& t = *pipe.queue.front();
        pipe.queue.pop_front();
        endPending(t, status);
        finish(device, pipe, t, done, owner);
    }
    while (!pipe.refused.empty()) {
        Transfer& t = *pipe.refused.front();
        pipe.refused.pop_front();
        finish(device, pipe, t, done, owner);
    }
}

// Every packet is marked as not carried and counted as an error. The transfer is kept in pending
// and in the pipe's refused list rather than completed here, and submit asks for a tick at once.
void Bus::Impl::refuse(DeviceState* device, PipeState& pipe, Transfer& t, USBD_STATUS status) {
    (void)device;
    t.status = status;
    if (t.schedule.type == EndpointType::Isochronous && t.packets) {
        for (std::uint32_t i = 0; i < t.packetCount; ++i) {
            t.packets[i].Status = USBD_STATUS_ISO_NOT_ACCESSED_BY_HW;
            if (t.isIn()) t.packets[i].Length = 0;
        }
        t.errorCount = t.packetCount;
    }
    pending[t.schedule.id] = &t;
    pipe.refused.push_back(&t);
}

// Every fault whose filter matches counts the transfer against its skip; the first one with
// nothing left to skip hits it.
Fault Bus::Impl::matchFault(std::uint8_t address, const Transfer& t) {
    std::uint8_t key = pipeKey(t.endpoint);
    Fault hit;
    bool found = false;
    for (auto& entry : faults) {
        const Fault& f = entry.fault;
        if (entry.spent) continue;
        if (f.address && *f.address != address) continue;
        if (f.endpoint && pipeKey(*f.endpoint) != key) continue;
        if (f.request && (key != 0 || t.setup.bRequest != *f.request)) continue;
        if (entry.skipLeft > 0) {
            --entry.skipLeft;
            continue;
        }
        if (found) continue;
        found = true;
        hit = f;
        ++entry.hits;
        if (f.count != 0 && --entry.remaining == 0) entry.spent = true;
    }
    return hit;
}

// --- Bus -----------------------------------------------------------------------------------------

Bus::Bus(kclock::Clock& clock) : Bus(clock, Options{}) {}

// Impl lives in a shared_ptr because its timers and ports keep weak pointers taken from it.
Bus::Bus(kclock::Clock& clock, Options options) : impl_(std::make_shared<Impl>(clock, options)) {}

// shutdown completes every transfer still pending, so each onComplete runs before the bus is gone.
Bus::~Bus() {
    impl_->shutdown();
}

kclock::Clock& Bus::clock() const {
    return impl_->clock;
}
std::uint16_t Bus::busNumber() const {
    return impl_->options.busNumber;
}

std::uint32_t Bus::currentFrame() const {
    return impl_->frameNumberOf(currentMicroframe());
}
Microframe Bus::currentMicroframe() const {
    return impl_->microframeAt(impl_->clock.now());
}
kclock::Nanos Bus::timeOfMicroframe(Microframe m) const {
    return impl_->timeOf(m);
}

// Address 0 means the attach failed, and then no observer is told.
std::uint8_t Bus::attach(std::shared_ptr<Function> function) {
    std::uint8_t address;
    {
        std::lock_guard guard(impl_->lock);
        address = impl_->attachLocked(std::move(function));
    }
    if (address) impl_->notify({address}, true);
    return address;
}

void Bus::detach(std::uint8_t address) {
    std::vector<Completion> done;
    std::vector<std::uint8_t> departed;
    {
        std::lock_guard guard(impl_->lock);
        impl_->detachLocked(address, done, departed);
    }
    impl_->deliver(done);
    impl_->notify(departed, false);
}

std::vector<std::uint8_t> Bus::addresses() const {
    std::lock_guard guard(impl_->lock);
    std::vector<std::uint8_t> out;
    for (auto& [address, device] : impl_->devices) out.push_back(address);
    return out;
}

std::shared_ptr<Function> Bus::function(std::uint8_t address) const {
    std::lock_guard guard(impl_->lock);
    auto it = impl_->devices.find(address);
    return it == impl_->devices.end() ? nullptr : it->second->function;
}

int Bus::addObserver(Observer observer) {
    std::lock_guard guard(impl_->lock);
    int id = impl_->nextObserverId++;
    impl_->observers.emplace(id, std::move(observer));
    return id;
}

void Bus::removeObserver(int id) {
    std::lock_guard guard(impl_->lock);
    impl_->observers.erase(id);
}

std::optional<USB_DEVICE_DESCRIPTOR> Bus::deviceDescriptor(std::uint8_t address) const {
    std::lock_guard guard(impl_->lock);
    auto it = impl_->devices.find(address);
    if (it == impl_->devices.end()) return std::nullopt;
    return it->second->deviceDescriptor;
}

// An unknown address yields an empty vector.
std::vector<std::uint8_t> Bus::configurationDescriptor(std::uint8_t address) const {
    std::lock_guard guard(impl_->lock);
    auto it = impl_->devices.find(address);
    return it == impl_->devices.end() ? std::vector<std::uint8_t>{} : it->second->configurationBytes;
}

std::uint8_t Bus::configurationValue(std::uint8_t address) const {
    std::lock_guard guard(impl_->lock);
    auto it = impl_->devices.find(address);
    return it == impl_->devices.end() ? 0 : it->second->configurationValue;
}

std::optional<std::uint8_t> Bus::alternateSetting(std::uint8_t address, std::uint8_t interface) const {
    std::lock_guard guard(impl_->lock);
    auto it = impl_->devices.find(address);
    if (it == impl_->devices.end()) return std::nullopt;
    auto alt = it->second->alternates.find(interface);
    if (alt == it->second->alternates.end()) return std::nullopt;
    return alt->second;
}

std::optional<EndpointInfo> Bus::endpoint(std::uint8_t address, std::uint8_t endpointAddress) const {
    std::lock_guard guard(impl_->lock);
    auto it = impl_->devices.find(address);
    // The default pipe, key 0, is never reported here.
    if (it == impl_->devices.end() || pipeKey(endpointAddress) == 0) return std::nullopt;
    PipeState* pipe = it->second->activePipe(endpointAddress);
    if (!pipe) return std::nullopt;
    return pipe->info;
}

// Why a transfer cannot go on the pipe it names, or success: direction, buffer, a halted or
// aborting pipe, a control setup asking for more than the buffer holds.
USBD_STATUS Bus::Impl::refusalAtSubmit(const PipeState& pipe, std::uint8_t key, const Transfer& t) const {
    // The checks run in this order, so an IN transfer on an OUT pipe gets INVALID_PIPE_HANDLE even
    // when the pipe is halted. The default pipe skips the direction check, because its direction
    // comes from the setup packet, and a halt never blocks it. Resubmits during an abort are
    // refused with CANCELED.
    const bool directionOk =
        key == 0 || ((t.endpoint ^ pipe.info.address) & USB_ENDPOINT_DIRECTION_MASK) == 0;
    if (!directionOk) return USBD_STATUS_INVALID_PIPE_HANDLE;
    if (t.length > 0 && !t.buffer) return USBD_STATUS_INVALID_PARAMETER;
    if (pipe.halted && key != 0) return USBD_STATUS_ENDPOINT_HALTED;
    if (pipe.aborting) return USBD_STATUS_CANCELED;
    if (t.schedule.type == EndpointType::Control && t.setup.wLength > t.length)
        return USBD_STATUS_INVALID_PARAMETER;
    return USBD_STATUS_SUCCESS;
}

namespace {

// An isochronous transfer's packet table: a whole number of frames; OUT packets no longer than the
// endpoint takes and summing to the transfer; IN packets' offsets ascending within the buffer.
USBD_STATUS isochronousLayoutRefusal(const PipeState& pipe, const Transfer& t) {
    if (!t.packets || t.packetCount == 0 || t.packetCount > kMaxIsoPackets ||
        !frameAligned(t.packetCount, pipe.info.intervalMicroframes))
        return USBD_STATUS_INVALID_PARAMETER;
    if (!t.isIn()) {
        std::uint64_t sum = 0;
        for (std::uint32_t i = 0; i < t.packetCount; ++i) {
            const auto& packet = t.packets[i];
            sum += packet.Length;
            if (packet.Length > pipe.info.bytesPerMicroframe ||
                std::uint64_t(packet.Offset) + packet.Length > t.length)
                return USBD_STATUS_INVALID_PARAMETER;
        }
        return sum == t.length ? USBD_STATUS_SUCCESS : USBD_STATUS_INVALID_PARAMETER;
    }
    for (std::uint32_t i = 0; i < t.packetCount; ++i) {
        const std::uint32_t next = i + 1 < t.packetCount ? t.packets[i + 1].Offset : t.length;
        if (t.packets[i].Offset > next || next > t.length) return USBD_STATUS_INVALID_PARAMETER;
    }
    return USBD_STATUS_SUCCESS;
}

}  // namespace

USBD_STATUS Bus::Impl::placeIsochronous(PipeState& pipe, Transfer& t, Microframe nowMf, kclock::Nanos now) {
    t.schedule.interval = pipe.info.intervalMicroframes;
    USBD_STATUS refusal = isochronousLayoutRefusal(pipe, t);
    if (refusal != USBD_STATUS_SUCCESS) return refusal;
    const Microframe nowFrameStart = nowMf - nowMf % kMicroframesPerFrame;
    Microframe first;
    // For example, nowMf 21 puts the frame start at 16 and first at 24. A queued transfer at 24
    // with 8 packets of interval 1 ends at 32, so first moves to 32.
    if (t.asap) {
        // The frame after the current one, or after the last frame the pipe's queue takes.
        first = nowFrameStart + kMicroframesPerFrame;
        for (const Transfer* queued : pipe.queue) {
            const Microframe after = queued->schedule.firstMicroframe +
                                     Microframe(queued->packetCount) * queued->schedule.interval;
            first = std::max(
                first, (after + kMicroframesPerFrame - 1) / kMicroframesPerFrame * kMicroframesPerFrame);
        }
        t.startFrame = frameNumberOf(first);
    } else {
        // A start frame within the window on either side is taken, as a host controller takes it:
        // one whose first microframes have passed loses only the packets of those microframes.
        const auto delta = static_cast<std::int32_t>(t.startFrame - frameNumberOf(nowMf));
        if (delta <= -USBD_ISO_START_FRAME_RANGE || delta >= USBD_ISO_START_FRAME_RANGE)
            refusal = USBD_STATUS_BAD_START_FRAME;
        first = nowFrameStart + Microframe(delta) * kMicroframesPerFrame;
    }
    t.schedule.firstMicroframe = first;
    for (std::uint32_t i = 0; i < t.packetCount; ++i) {
        t.packets[i].Status = USBD_STATUS_PENDING;
        if (t.isIn()) t.packets[i].Length = 0;
    }
    // A bad start frame skips the late marking; refuse then overwrites every packet.
    if (refusal == USBD_STATUS_SUCCESS) missPassedPackets(t, nowMf, now);
    return refusal;
}

bool Bus::Impl::cancelQueued(Transfer& t, bool timedOut, std::vector<Completion>& done) {
    auto dev = devices.find(t.schedule.address);
    if (dev == devices.end()) return false;
    PipeState* pipe = dev->second->activePipe(t.endpoint);
    if (!pipe) return false;
    auto pos = std::find(pipe->queue.begin(), pipe->queue.end(), &t);
    // Returns false as well for an unknown device or pipe.
    if (pos == pipe->queue.end()) return false;  // refused: completes on its own at once
    const bool wasHead = pos == pipe->queue.begin();
    pipe->queue.erase(pos);
    if (timedOut) {
        // The timer that fired is already spent, so its id is dropped before finish.
        t.schedule.timeoutTimer = 0;
        t.timedOut = true;
    }
    endPending(t, USBD_STATUS_CANCELED);
    finish(*dev->second, *pipe, t, done, dev->second);
    if (wasHead) promoteHead(*pipe, microframeAt(clock.now()) + 1);
    return true;
}

void Bus::Impl::armTimeout(Transfer& t, kclock::Nanos now) {
    const std::uint64_t id = t.schedule.id;
    // The timer captures the id rather than the transfer and looks it up in pending, because the
    // transfer may have completed and been freed. Ids only grow, so a stale timer cannot hit a
    // later transfer. After a cancel, a tick is requested so the pipe's next transfer is serviced.
    t.schedule.timeoutTimer = scheduleTimer(now + t.timeout, [id](Impl& bus) {
        std::vector<Completion> done;
        {
            std::lock_guard guard(bus.lock);
            auto it = bus.pending.find(id);
            if (it == bus.pending.end() || !bus.cancelQueued(*it->second, true, done)) return;
        }
        bus.deliver(done);
        bus.requestTick(bus.clock.now());
    });
}

void Bus::submit(std::uint8_t address, Transfer& t) {
    auto& s = *impl_;
    // Results and schedule are reset first, so a completed Transfer can be submitted again.
    t.status = USBD_STATUS_PENDING;
    t.actualLength = 0;
    t.errorCount = 0;
    t.timedOut = false;
    t.schedule = Transfer::Schedule{};
    std::optional<kclock::Nanos> wake;
    {
        std::lock_guard guard(s.lock);
        t.schedule.id = s.nextId++;
        t.schedule.submitSequence = s.nextSequence++;
        t.schedule.address = address;
        const kclock::Nanos now = s.clock.now();
        const Microframe nowMf = s.microframeAt(now);

        auto found = s.devices.find(address);
        const std::uint8_t key = pipeKey(t.endpoint);
        PipeState* pipe = found == s.devices.end() ? nullptr : found->second->activePipe(key);
        if (!pipe) {
            if (s.capture) s.capture->submitted(t, now);
            // With no device, the transfer is refused as DEVICE_GONE; with a device but no pipe,
            // as INVALID_PIPE_HANDLE. Either way it goes on the shared orphanPipe, and capture
            // records it too.
            if (found == s.devices.end())
                s.refuse(nullptr, s.orphanPipe, t, USBD_STATUS_DEVICE_GONE);
            else
                s.refuse(found->second.get(), s.orphanPipe, t, USBD_STATUS_INVALID_PIPE_HANDLE);
            wake = now;
        } else {
            DeviceState& device = *found->second;
            t.schedule.type = key == 0 ? EndpointType::Control : pipe->info.type;
            // The fault is matched before the refusal checks, so refused transfers still count
            // against a fault's skip.
            t.schedule.fault = s.matchFault(address, t);
            if (s.capture) s.capture->submitted(t, now);

            USBD_STATUS refusal = s.refusalAtSubmit(*pipe, key, t);
            if (refusal == USBD_STATUS_SUCCESS) {
                if (t.schedule.type == EndpointType::Isochronous)
                    refusal = s.placeIsochronous(*pipe, t, nowMf, now);
                else
                    t.schedule.serviceAt = nowMf + 1;
            }

            if (refusal != USBD_STATUS_SUCCESS) {
                s.refuse(&device, *pipe, t, refusal);
                wake = now;
            } else {
                s.pending[t.schedule.id] = &t;
                pipe->queue.push_back(&t);
                wake = s.wakeFor(t, pipe->queue.size() == 1);
                if (t.timeout > 0) s.armTimeout(t, now);
            }
        }
    }
    s.deliveredSignal.notify_all();  // an abort in progress picks up what it must refuse
    if (wake) s.requestTick(*wake);
}

bool Bus::cancel(Transfer& t) {
    auto& s = *impl_;
    std::vector<Completion> done;
    {
        std::lock_guard guard(s.lock);
        auto it = s.pending.find(t.schedule.id);
        // The pending entry must be this very object. Refused or already-completed transfers
        // return false.
        if (it == s.pending.end() || it->second != &t || !s.cancelQueued(t, false, done)) return false;
    }
    s.deliver(done);
    s.requestTick(s.clock.now());
    return true;
}

void Bus::abortEndpoint(std::uint8_t address, std::uint8_t endpointAddress) {
    auto& s = *impl_;
    std::shared_ptr<DeviceState> device;
    PipeState* pipe = nullptr;
    std::unique_lock guard(s.lock);
    auto dev = s.devices.find(address);
    if (dev == s.devices.end()) return;
    device = dev->second;
    pipe = device->activePipe(endpointAddress);
    if (!pipe) return;
    // When this runs inside the pipe's own completion routine, that routine's delivery stays
    // counted until it returns, so the wait stops at 1 instead of 0. Holding device keeps it alive
    // while the lock is dropped. aborting makes resubmits refused; each pass cancels them,
    // delivers them, and waits for other threads' deliveries to finish.
    int own = tDeliveringPipe == pipe ? 1 : 0;
    ++pipe->aborting;
    for (;;) {
        // Completions may resubmit while we deliver: those are refused and picked up here too.
        std::vector<Completion> done;
        s.cancelPipe(*device, *pipe, USBD_STATUS_CANCELED, done, device);
        if (done.empty() && pipe->delivering <= own) break;
        guard.unlock();
        s.deliver(done);
        guard.lock();
        s.deliveredSignal.wait(
            guard, [&] { return pipe->delivering <= own || !pipe->queue.empty() || !pipe->refused.empty(); });
    }
    --pipe->aborting;
}

USBD_STATUS Bus::resetEndpoint(std::uint8_t address, std::uint8_t endpointAddress) {
    auto& s = *impl_;
    std::lock_guard guard(s.lock);
    auto dev = s.devices.find(address);
    if (dev == s.devices.end()) return USBD_STATUS_DEVICE_GONE;
    PipeState* pipe = dev->second->activePipe(endpointAddress);
    // The default pipe cannot be reset.
    if (!pipe || pipeKey(endpointAddress) == 0) return USBD_STATUS_INVALID_PIPE_HANDLE;
    pipe->halted = false;
    // Clears halted and sets lastServiced to -1.
    pipe->lastServiced = -1;
    if (pipe->info.type == EndpointType::Bulk || pipe->info.type == EndpointType::Interrupt) {
        // 0x02 is host-to-device, standard, endpoint recipient, with wIndex carrying the endpoint
        // address. The request is sent at once and its status returned. Isochronous pipes get no
        // request.
        USB_DEFAULT_PIPE_SETUP_PACKET clear{0x02, USB_REQUEST_CLEAR_FEATURE, USB_FEATURE_ENDPOINT_STALL,
                                            pipe->info.address, 0};
        USBD_STATUS status;
        s.controlNow(*dev->second, clear, nullptr, 0, status);
        return status;
    }
    return USBD_STATUS_SUCCESS;
}

std::size_t Bus::pendingTransfers() const {
    std::lock_guard guard(impl_->lock);
    return impl_->pending.size();
}

int Bus::addFault(const Fault& fault) {
    std::lock_guard guard(impl_->lock);
    int id = impl_->nextFaultId++;
    // The entry holds the id, a copy of the fault, skipLeft from skip, remaining from count, no
    // hits and not spent. Ids only grow.
    impl_->faults.push_back({id, fault, fault.skip, fault.count, 0, false});
    return id;
}

void Bus::removeFault(int id) {
    std::lock_guard guard(impl_->lock);
    std::erase_if(impl_->faults, [id](const Impl::FaultEntry& e) { return e.id == id; });
}

void Bus::clearFaults() {
    std::lock_guard guard(impl_->lock);
    impl_->faults.clear();
}

// An unknown id gives 0, the same as a fault never hit.
std::uint32_t Bus::faultHits(int id) const {
    std::lock_guard guard(impl_->lock);
    for (auto& e : impl_->faults)
        if (e.id == id) return e.hits;
    return 0;
}

bool Bus::startCapture(const std::string& path) {
    // The writer is created before the lock is taken, and it replaces any capture already running.
    auto writer = CaptureWriter::create(path, impl_->options.busNumber);
    if (!writer) return false;
    std::lock_guard guard(impl_->lock);
    impl_->capture = std::move(writer);
    return true;
}

void Bus::stopCapture() {
    std::lock_guard guard(impl_->lock);
    impl_->capture.reset();
}

}  // namespace hv::usb
