// The host controller's dispatch loop: on each wake it carries every transaction of the
// microframes that have passed, in microframe order across all devices and endpoints, then
// completes what is due, in submission order per endpoint.
#include "bus_impl.h"

#include <algorithm>
#include <limits>

namespace hv::usb {
namespace {

// A sentinel above every real microframe. With no work anywhere the minimum stays kNever, which
// ends the service loop.
constexpr Microframe kNever = std::numeric_limits<Microframe>::max();
// How long a busy device may go without the bus running its microframes while a transfer of its
// own is due: it catches up at that wake, microframe by microframe, as if it had run on time.
constexpr kclock::Nanos kBusyCatchUpNanos = 8 * kFrameNanos;

Microframe isoPacketMicroframe(const Transfer& t, std::uint32_t packet) {
    // Packet k falls at firstMicroframe + k·interval. For example, first 100 and interval 2 put
    // packet 3 at 106.
    return t.schedule.firstMicroframe + Microframe(packet) * t.schedule.interval;
}

bool unanswered(const Transfer& t) {
    // A transfer with this fault is never scheduled and never produces a wake.
    return t.schedule.fault.kind == FaultKind::NoAnswer;
}

// The next microframe in which this transfer has something to carry, or kNever.
Microframe nextWork(const Transfer& t, bool head) {
    // Isochronous packets are due wherever the transfer sits in the queue. Other types run only at
    // the head and only when not waiting for a wake after a Nak.
    if (t.schedule.serviced || unanswered(t)) return kNever;
    if (t.schedule.type == EndpointType::Isochronous) return isoPacketMicroframe(t, t.schedule.nextPacket);
    if (!head || t.schedule.waitingForWake) return kNever;
    return t.schedule.serviceAt;
}

}  // namespace

// Under the lock it wakes NAKed heads, carries every past microframe, collects due completions and
// picks the next wake. Completions and departure notices are delivered only after the lock is
// released.
void Bus::Impl::runTick() {
    std::vector<Completion> done;
    std::vector<std::uint8_t> departed;
    std::optional<kclock::Nanos> wake;
    {
        std::lock_guard guard(lock);
        kclock::Nanos now = clock.now();
        Microframe nowMf = microframeAt(now);
        wakeDevices(nowMf);
        service(nowMf, done, departed);
        collectCompleted(now, done);
        wake = nextWake(now);
    }
    if (wake) requestTick(*wake);
    deliver(done);
    notify(departed, false);
}

void Bus::Impl::wakeDevices(Microframe nowMf) {
    for (auto& [address, device] : devices) {
        // exchange both reads and clears the device's wake flag, so each wake request is consumed
        // once.
        if (!device->woken.exchange(false)) continue;
        for (auto& [key, pipe] : device->pipes) {
            if (pipe.queue.empty()) continue;
            Transfer& head = *pipe.queue.front();
            if (head.schedule.waitingForWake) {
                head.schedule.waitingForWake = false;
                // A NAKed head is retried no earlier than the microframe after the wake. For
                // example, serviceAt 40 with nowMf 50 gives 51.
                head.schedule.serviceAt = std::max(head.schedule.serviceAt, nowMf + 1);
            }
        }
    }
}

// Each round finds the earliest microframe with work, runs every device up to it, then carries all
// work due in exactly that microframe. Servicing can create later work, such as the next iso
// packet or a completion that promotes a new head. The loop therefore repeats until the earliest
// work is not in the past.
void Bus::Impl::service(Microframe nowMf, std::vector<Completion>& done,
                        std::vector<std::uint8_t>& departed) {
    std::vector<std::shared_ptr<DeviceState>> snapshot;  // one allocation for all the microframes
    for (;;) {
        // The earliest microframe with work, over every device and endpoint.
        Microframe m = kNever;
        for (auto& [address, device] : devices)
            for (auto& [key, pipe] : device->pipes)
                for (std::size_t i = 0; i < pipe.queue.size(); ++i)
                    m = std::min(m, nextWork(*pipe.queue[i], i == 0));
        // nowMf itself is not over yet, so only microframes strictly before it are carried.
        if (m >= nowMf) break;

        // Snapshot: a fault may take a device off the bus while we go.
        snapshot.clear();
        for (auto& [address, device] : devices) snapshot.push_back(device);
        for (auto& device : snapshot) {
            // The advancedTo guard means advanceTo is only ever called with increasing
            // microframes.
            if (device->advancedTo < m) {
                device->function->advanceTo(m);
                device->advancedTo = m;
            }
        }
        // Periodic transfers first, then control and bulk, as a host controller schedules them.
        for (int pass = 0; pass < 2; ++pass) {
            for (auto& device : snapshot) {
                // A RemoveDevice fault can detach a device in the middle of a pass. The snapshot
                // keeps it alive, and `gone` stops any further work on it.
                if (device->gone) continue;
                for (auto& [key, pipe] : device->pipes) {
                    if (device->gone) break;
                    // Endpoint 0 always counts as asynchronous, whatever its recorded type.
                    bool periodic = key != 0 && (pipe.info.type == EndpointType::Isochronous ||
                                                 pipe.info.type == EndpointType::Interrupt);
                    if (periodic != (pass == 0)) continue;
                    for (std::size_t i = 0; i < pipe.queue.size() && !device->gone; ++i) {
                        Transfer& t = *pipe.queue[i];
                        // Only transfers due in exactly this microframe are carried; later ones
                        // are picked up in later rounds.
                        if (nextWork(t, i == 0) != m) continue;
                        if (t.schedule.type == EndpointType::Isochronous)
                            serviceIsoPacket(*device, pipe, t, m, done, departed);
                        else
                            serviceAsync(*device, pipe, t, m, done, departed);
                    }
                }
            }
        }
    }
    // Devices follow the bus's time even where nothing was carried.
    for (auto& [address, device] : devices) {
        // nowMf - 1 is the last finished microframe, so idle devices keep pace with the bus too.
        if (device->advancedTo < nowMf - 1) {
            device->function->advanceTo(nowMf - 1);
            device->advancedTo = nowMf - 1;
        }
    }
}

// Carries one packet of an isochronous transfer per call and marks the transfer serviced after its
// last packet. A halted pipe or a Stall fault fails every packet at once on the first one.
// RemoveDevice detaches the device at the middle packet, for example packet 4 of 8.
void Bus::Impl::serviceIsoPacket(DeviceState& device, PipeState& pipe, Transfer& t, Microframe m,
                                 std::vector<Completion>& done, std::vector<std::uint8_t>& departed) {
    auto& s = t.schedule;
    std::uint32_t index = s.nextPacket;
    bool in = t.isIn();
    auto finishAt = [&](Microframe last) {
        s.serviced = true;
        // Completion lands at the start of the microframe after the last packet, pushed back
        // further by a Late fault's delay.
        s.completeAt = timeOf(last + 1);
        if (s.fault.kind == FaultKind::Late)
            s.completeAt += Microframe(s.fault.delayMicroframes) * kMicroframeNanos;
    };

    if (index == 0 && (pipe.halted || s.fault.kind == FaultKind::Stall)) {
        USBD_STATUS status = pipe.halted ? USBD_STATUS_ENDPOINT_HALTED : USBD_STATUS_STALL_PID;
        pipe.halted = true;
        for (std::uint32_t i = 0; i < t.packetCount; ++i) {
            t.packets[i].Status = status;
            if (in) t.packets[i].Length = 0;
        }
        t.errorCount = t.packetCount;
        s.nextPacket = t.packetCount;
        t.status = status;
        finishAt(m);
        return;
    }
    if (s.fault.kind == FaultKind::RemoveDevice && index == t.packetCount / 2) {
        detachLocked(device.address, done, departed);
        return;
    }

    auto& packet = t.packets[index];
    // A pipe carries at most one packet per microframe. A second transfer due in a microframe
    // already used is marked late and moves nothing.
    if (m <= pipe.lastServiced) {
        packet.Status = USBD_STATUS_ISO_NOT_ACCESSED_LATE;
        if (in) packet.Length = 0;
        ++t.errorCount;
    } else {
        pipe.lastServiced = m;
        bool lost = s.fault.kind == FaultKind::PacketError &&
                    (s.fault.packet == kEveryPacket || s.fault.packet == index);
        if (in) {
            // A packet's room runs to the next packet's offset, or to the buffer end for the last
            // packet, capped at bytesPerMicroframe. Offsets 0 and 192 with 128 bytes per
            // microframe give room 128.
            std::uint32_t next = index + 1 < t.packetCount ? t.packets[index + 1].Offset : t.length;
            std::uint32_t room = std::min(pipe.info.bytesPerMicroframe, next - packet.Offset);
            std::uint32_t n = device.function->isoIn(pipe.info.address, m, {t.buffer + packet.Offset, room});
            n = std::min(n, room);
            if (s.fault.kind == FaultKind::ShortReply) n = std::min(n, s.fault.length);
            packet.Length = lost ? 0 : n;
        } else if (!lost) {
            device.function->isoOut(pipe.info.address, m, {t.buffer + packet.Offset, packet.Length});
        }
        if (lost) {
            packet.Status = s.fault.status;
            ++t.errorCount;
        } else {
            packet.Status = USBD_STATUS_SUCCESS;
            t.actualLength += packet.Length;
        }
    }
    s.nextPacket = index + 1;
    if (s.nextPacket == t.packetCount) {
        // The request fails only if every packet erred; 3 errors out of 8 packets still succeed.
        t.status = t.errorCount == t.packetCount ? USBD_STATUS_ISOCH_REQUEST_FAILED : USBD_STATUS_SUCCESS;
        finishAt(m);
    }
}

// Carries a control, bulk or interrupt transfer in one call. Faults are applied before the
// function is called. A Nak leaves the transfer at the head, waiting for a wake. Stall, halt and
// success each complete it at the start of the next microframe.
void Bus::Impl::serviceAsync(DeviceState& device, PipeState& pipe, Transfer& t, Microframe m,
                             std::vector<Completion>& done, std::vector<std::uint8_t>& departed) {
    auto& s = t.schedule;
    const Fault& fault = s.fault;
    bool in = t.isIn();
    auto complete = [&](USBD_STATUS status) {
        t.status = status;
        s.serviced = true;
        s.completeAt = timeOf(m + 1);
        if (fault.kind == FaultKind::Late)
            s.completeAt += Microframe(fault.delayMicroframes) * kMicroframeNanos;
    };

    if (fault.kind == FaultKind::RemoveDevice) {
        detachLocked(device.address, done, departed);
        return;
    }
    if (fault.kind == FaultKind::Stall) {
        // Stalling the default control pipe does not halt it; other pipes stay halted until a
        // CLEAR_FEATURE clears them.
        if (s.type != EndpointType::Control) pipe.halted = true;
        complete(USBD_STATUS_STALL_PID);
        return;
    }
    if (fault.kind == FaultKind::PacketError) {
        complete(fault.status);
        return;
    }

    if (s.type == EndpointType::Control) {
        std::uint32_t dataLength = std::min<std::uint32_t>(t.setup.wLength, t.length);
        std::span<const std::uint8_t> out;
        std::span<std::uint8_t> inData;
        if (in)
            inData = {t.buffer, dataLength};
        else
            out = {t.buffer, dataLength};
        ControlResult r = device.function->control(t.setup, out, inData);
        if (device.gone) return;  // cannot happen: departures are deferred
        if (r.handshake == Handshake::Nak) {
            s.waitingForWake = true;
            return;
        }
        if (r.handshake == Handshake::Stall) {
            complete(USBD_STATUS_STALL_PID);
            return;
        }
        t.actualLength = in ? std::min(r.length, dataLength) : dataLength;
        if (in && fault.kind == FaultKind::ShortReply)
            t.actualLength = std::min(t.actualLength, fault.length);
        complete(USBD_STATUS_SUCCESS);
        // Standard requests are mirrored only after success, so SET_CONFIGURATION or SET_INTERFACE
        // may cancel transfers into `done` here.
        trackStandardRequest(device, t.setup, done);
        return;
    }

    // A halted bulk or interrupt pipe fails every transfer without reaching the function.
    if (pipe.halted) {
        complete(USBD_STATUS_ENDPOINT_HALTED);
        return;
    }
    Handshake h;
    std::uint32_t moved = 0;
    if (in) {
        h = device.function->bulkIn(pipe.info.address, {t.buffer, t.length}, moved);
        moved = std::min(moved, t.length);
        if (fault.kind == FaultKind::ShortReply) moved = std::min(moved, fault.length);
    } else {
        h = device.function->bulkOut(pipe.info.address, {t.buffer, t.length});
        moved = t.length;
    }
    if (h == Handshake::Nak) {
        s.waitingForWake = true;
        return;
    }
    if (h == Handshake::Stall) {
        pipe.halted = true;
        complete(USBD_STATUS_STALL_PID);
        return;
    }
    t.actualLength = moved;
    complete(USBD_STATUS_SUCCESS);
}

// Refused transfers finish first, without a readiness check. After that only the head can
// complete, which keeps submission order per pipe. An OutOfOrder iso head waits until the one
// behind it is also ready, then completes after it. A newly exposed head is promoted once per
// pipe.
void Bus::Impl::collectCompleted(kclock::Nanos now, std::vector<Completion>& done) {
    Microframe nowMf = microframeAt(now);
    auto ready = [now](const Transfer& t) { return t.schedule.serviced && t.schedule.completeAt <= now; };
    for (auto& [address, device] : devices) {
        for (auto& [key, pipe] : device->pipes) {
            while (!pipe.refused.empty()) {
                Transfer& t = *pipe.refused.front();
                pipe.refused.pop_front();
                finish(*device, pipe, t, done, device);
            }
            bool popped = false;
            while (!pipe.queue.empty()) {
                Transfer& head = *pipe.queue.front();
                if (!ready(head)) break;
                if (head.schedule.fault.kind == FaultKind::OutOfOrder) {
                    if (pipe.queue.size() < 2 || head.schedule.type != EndpointType::Isochronous) {
                        // Nothing to overtake it (control and bulk carry one transfer at a
                        // time): it is one frame late instead.
                        head.schedule.fault.kind = FaultKind::None;
                        // The fault is cleared and the head is pushed a frame later. `continue`
                        // rechecks readiness, which fails unless now is already past the new time.
                        head.schedule.completeAt += kFrameNanos;
                        continue;
                    }
                    Transfer& next = *pipe.queue[1];
                    if (!ready(next)) break;
                    pipe.queue.erase(pipe.queue.begin() + 1);
                    pipe.queue.pop_front();
                    finish(*device, pipe, next, done, device);
                    finish(*device, pipe, head, done, device);
                    popped = true;
                    continue;
                }
                pipe.queue.pop_front();
                finish(*device, pipe, head, done, device);
                popped = true;
            }
            if (popped) promoteHead(pipe, nowMf);
        }
    }
    // Transfers that reached no device.
    while (!orphans.empty() || !orphanPipe.refused.empty()) {
        // Orphans drain before the orphan pipe's refusals. Each one leaves `pending` and completes
        // with no device.
        auto& list = orphans.empty() ? orphanPipe.refused : orphans;
        Transfer& t = *list.front();
        list.pop_front();
        pending.erase(t.schedule.id);
        if (capture) capture->completed(t, clock.now());
        queueCompletionLocked({&t, nullptr, &orphanPipe}, done);
    }
}

// Gives the time a transfer next needs the bus. A serviced transfer wakes at completeAt. An iso
// transfer wakes just after its last packet, or after the middle packet where a RemoveDevice fault
// will fire, because one wake carries every packet up to it. An unanswered transfer, or a non-head
// or NAKed one, gives none.
std::optional<kclock::Nanos> Bus::Impl::wakeFor(const Transfer& t, bool head) const {
    const auto& s = t.schedule;
    if (unanswered(t)) return std::nullopt;
    if (s.serviced) return s.completeAt;
    if (s.type == EndpointType::Isochronous) {
        std::uint32_t last = t.packetCount - 1;
        if (s.fault.kind == FaultKind::RemoveDevice && s.nextPacket <= t.packetCount / 2)
            last = t.packetCount / 2;
        return timeOf(isoPacketMicroframe(t, last) + 1);
    }
    if (!head || s.waitingForWake) return std::nullopt;
    return timeOf(s.serviceAt + 1);
}

std::optional<kclock::Nanos> Bus::Impl::nextWake(kclock::Nanos now) const {
    std::optional<kclock::Nanos> best;
    auto consider = [&](std::optional<kclock::Nanos> t) {
        if (t && (!best || *t < *best)) best = t;
    };
    for (auto& [address, device] : devices) {
        // The device's own transfers wake the bus; a busy device needs no extra wake while one
        // of them comes soon, as every wake first runs the device up to the bus's time.
        std::optional<kclock::Nanos> overall = best;
        best.reset();
        for (auto& [key, pipe] : device->pipes) {
            if (!pipe.refused.empty()) consider(now);
            if (pipe.queue.empty()) continue;
            // Completions move only from the head; the transfers behind it are carried on the way.
            const Transfer& head = *pipe.queue.front();
            // A head that is already complete needs no wake of its own.
            bool headReady = head.schedule.serviced && head.schedule.completeAt <= now;
            if (!headReady) consider(wakeFor(head, true));
            if (head.schedule.fault.kind == FaultKind::OutOfOrder && pipe.queue.size() > 1)
                consider(wakeFor(*pipe.queue[1], false));
            // A RemoveDevice fault behind the head must still fire on time, so it adds a wake of
            // its own.
            for (std::size_t i = 1; i < pipe.queue.size(); ++i)
                if (pipe.queue[i]->schedule.fault.kind == FaultKind::RemoveDevice)
                    consider(wakeFor(*pipe.queue[i], false));
        }
        if (device->woken.load()) consider(now);
        // A busy device with no wake within kBusyCatchUpNanos is woken at the start of the next
        // frame.
        if ((!best || *best > now + kBusyCatchUpNanos) && device->function->busy()) {
            Microframe next = microframeAt(now) + kMicroframesPerFrame;
            consider(timeOf(next - next % kMicroframesPerFrame));
        }
        consider(overall);
    }
    if (!orphans.empty() || !orphanPipe.refused.empty()) consider(now);
    // A wake time already past is clamped to now.
    if (best && *best < now) best = now;
    return best;
}

}  // namespace hv::usb
