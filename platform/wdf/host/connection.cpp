// One open handle of a process: the messages it sends, the requests it has running, the
// questions the kernel asks it (events, memory), and the way it closes or ends.
#include "host_internal.h"

#include <fcntl.h>
#include <malloc.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <utility>

namespace hv::wdfhost {

namespace wire = win32::wire;

namespace {

constexpr std::size_t kMaxRunningRequests = 4096;
// What a queued reply costs beside its bytes: its vector in the queue and malloc's header.
constexpr std::size_t kQueuedMessageBytes = sizeof(std::vector<std::uint8_t>) + 16;
constexpr auto kQuestionTimeout = std::chrono::seconds(5);
static_assert(wire::kStatusNoRoom == static_cast<std::uint32_t>(STATUS_DEVICE_BUSY));

bool isEventFd(int fd) {
    char link[64];
    char path[32];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    ssize_t n = ::readlink(path, link, sizeof link - 1);
    if (n <= 0) return false;
    link[n] = '\0';
    return std::string(link) == "anon_inode:[eventfd]";
}

void closeAll(std::vector<int>& fds) {
    for (int fd : fds)
        if (fd >= 0) ::close(fd);
    fds.clear();
}

}  // namespace

Connection::Connection(Host::Impl& host, int fd, PeerProcess peerProcess, int deviceNumber,
                       wdf::FxDevice* device)
    : host_(host),
      fd_(fd),
      deviceNumber_(deviceNumber),
      device_(device),
      account_(peerProcess, this),
      intake_(host.budget, account_) {
    device_->reference();
    // A connection its process has no room to keep is closed at once: the server reads its end.
    if (!host.budget.open(account_)) {
        host.log("device %d: no room for another connection of its process: closed", deviceNumber);
        std::lock_guard guard(sendLock_);
        endForWantOfRoomLocked();
    }
}

Connection::~Connection() {
    // The handle's own blocks are freed before its room is counted for a trim.
    decltype(strands_)().swap(strands_);
    decltype(running_)().swap(running_);
    decltype(outbox_)().swap(outbox_);
    host_.budget.close(account_);
    if (file_) file_->dereference();
    device_->dereference();
    // Once much has gone, the heap's freed blocks go back to the system: many small ones (the
    // records of requests, replies left unread) sit amid blocks still in use, which malloc keeps
    // until it is trimmed.
    if (host_.budget.trimDue()) ::malloc_trim(0);
}

// ---- Reading
// ------------------------------------------------------------------------------------------------

void Connection::onReadable() {
    host_.roomKeeper.onReadingPath();
    std::uint8_t buffer[64 * 1024];
    for (;;) {
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 8)];
        iovec io{buffer, sizeof buffer};
        msghdr message{};
        message.msg_iov = &io;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        ssize_t n = ::recvmsg(fd_, &message, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
        std::vector<int> fds;
        // A failed receive leaves the control buffer as it was: only a receive that got bytes has
        // descriptors to take.
        if (n <= 0) message.msg_controllen = 0;
        for (cmsghdr* c = n > 0 ? CMSG_FIRSTHDR(&message) : nullptr; c; c = CMSG_NXTHDR(&message, c))
            if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS) {
                std::size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
                for (std::size_t i = 0; i < count; ++i) {
                    int received;
                    std::memcpy(&received, CMSG_DATA(c) + i * sizeof(int), sizeof(int));
                    fds.push_back(received);
                }
            }
        if (n == 0) {
            closeAll(fds);
            onHangup();
            return;
        }
        if (n < 0) {
            closeAll(fds);
            if (errno == EAGAIN || errno == EWOULDBLOCK) return;
            if (errno == EINTR) continue;
            onHangup();
            return;
        }
        if (message.msg_flags & MSG_CTRUNC) {
            closeAll(fds);
            protocolError("too many descriptors");
            return;
        }
        std::unique_lock guard(lock_);
        if (state_ == State::Closed || gone_) {
            closeAll(fds);
            return;
        }
        // Descriptors travel with the first byte of the message that carries them, and a receive
        // ends with the segment that brought them; the bytes before may finish a message begun
        // earlier and hold whole messages sent before it (a request of another thread, say). So
        // they belong to the last message that begins in this receive, once it is complete.
        std::size_t offset = 0;
        const std::size_t carried = intake_.pending();
        intake_.feed(buffer, static_cast<std::size_t>(n));
        std::vector<MessageIntake::Message> messages;
        std::size_t owner = SIZE_MAX;
        MessageIntake::Message whole;
        while (intake_.next(&whole)) {
            if (offset >= carried) owner = messages.size();
            offset += whole.header.length;
            messages.push_back(std::move(whole));
        }
        noteUnfinishedLocked(!messages.empty());
        if (!fds.empty() && (owner == SIZE_MAX || intake_.pending() != 0)) {
            guard.unlock();
            closeAll(fds);
            protocolError("descriptors inside a message");
            return;
        }
        for (std::size_t i = 0; i < messages.size(); ++i) {
            std::vector<int> none;
            guard.unlock();
            if (messages[i].unheld)
                onUnheld(messages[i].header);
            else
                handleMessage(messages[i], i == owner ? fds : none);
            closeAll(i == owner ? fds : none);  // descriptors the message did not take
            guard.lock();
            if (state_ == State::Closed || gone_) {
                guard.unlock();
                closeAll(fds);
                return;
            }
        }
        bool bad = intake_.bad();
        guard.unlock();
        closeAll(fds);
        if (bad) {
            protocolError("bad message header");
            return;
        }
        // A receive that did not fill the buffer mostly took all there was; anything left keeps
        // the re-armed connection readable, so asking again here would only cost a failed receive.
        if (static_cast<std::size_t>(n) < sizeof buffer) return;
    }
}

void Connection::noteUnfinishedLocked(bool messageEnded) {
    if (intake_.pending() == 0) {
        unfinishedSince_ = {};
        return;
    }
    if (!messageEnded && unfinishedSince_ != Clock::time_point{}) return;  // the same message goes on
    unfinishedSince_ = Clock::now();
    if (unfinishedWatched_) return;  // the watch looks again at its deadline
    unfinishedWatched_ = true;
    host_.roomKeeper.watch(weak_from_this(), unfinishedSince_ + kUnfinishedMessageTime);
}

std::optional<Connection::Clock::time_point> Connection::unfinishedDeadline() {
    std::lock_guard guard(lock_);
    if (unfinishedSince_ == Clock::time_point{} || gone_) {
        unfinishedWatched_ = false;
        return std::nullopt;
    }
    return unfinishedSince_ + kUnfinishedMessageTime;
}

bool Connection::endUnfinishedForRoom(PeerProcess wantedBy, Clock::time_point now) {
    {
        std::lock_guard guard(lock_);
        if (unfinishedSince_ == Clock::time_point{} || gone_ ||
            unfinishedSince_ + kUnfinishedMessageTime > now || intake_.held() == 0 ||
            account_.process == wantedBy)
            return false;
    }
    host_.log("device %d: connection of process %u left a message unfinished whose room another wants: ended",
              deviceNumber_, processId_.load());
    // The server's thread reads the end and lets go of all the handle holds, as for any peer gone.
    std::lock_guard guard(sendLock_);
    endForWantOfRoomLocked();
    return true;
}

bool Connection::endForRoom() {
    // Asked under the budget's lock, which a thread sending holds its send lock to ask.
    std::unique_lock guard(sendLock_, std::try_to_lock);
    if (!guard.owns_lock()) return false;
    endForWantOfRoomLocked();
    if (!endedForRoom_.exchange(true))
        host_.log(
            "device %d: connection of process %u, which has ended, holds a reserve the host has no room "
            "for: ended",
            deviceNumber_, processId_.load());
    return true;
}

void Connection::handleMessage(const MessageIntake::Message& message, std::vector<int>& fds) {
    const wire::Header& header = message.header;
    const std::vector<std::uint8_t>& body = message.body;
    // The room a message held while it arrived stays held until the handle is gone when it breaks
    // the protocol; a request takes it over, and any other message gives it back.
    if (!fds.empty() && header.type != wire::kAnswer) {
        closeAll(fds);
        return protocolError("descriptors with a message that carries none");
    }
    if (header.type != wire::kIoctl) host_.budget.give(account_, message.held);
    switch (header.type) {
        case wire::kIoctl:
            return onIoctl(header, body, message.held);
        case wire::kOpen:
            return onOpen(header, body);
        case wire::kCancel:
            return onCancel(header, body);
        case wire::kClose:
            return onClose(header, body);
        case wire::kAnswer:
            return onAnswer(header, body, fds);
        default:
            return protocolError("unknown message");
    }
}

void Connection::onOpen(const wire::Header& header, const std::vector<std::uint8_t>& body) {
    if (body.size() < wire::OpenBody::kSize || header.id != 0) return protocolError("bad open");
    const wire::OpenBody open = wire::readOpen(body.data());
    const std::size_t nameBytes = std::size_t(open.nameUnits) * sizeof(char16_t);
    if (open.version != wire::kVersion || open.nameUnits > wire::kMaxNameUnits ||
        body.size() != wire::OpenBody::kSize + nameBytes)
        return protocolError("bad open");
    std::u16string name(open.nameUnits, u'\0');
    std::memcpy(name.data(), body.data() + wire::OpenBody::kSize, nameBytes);
    bool second;
    {
        std::lock_guard guard(lock_);
        second = state_ != State::AwaitingOpen;
        if (!second) state_ = State::Opening;
    }
    if (second) return protocolError("second open");
    is32Bit_ = open.flags & wire::kOpenFlag32Bit;
    processId_ = open.processId;
    if (refuseOpen_) {
        host_.log("device %d: open by process %u: its process holds its share of the descriptors",
                  deviceNumber_, open.processId);
        return createCompleted(STATUS_DEVICE_BUSY);  // room comes back as its other handles close
    }
    host_.log("device %d: open by process %u%s", deviceNumber_, open.processId, is32Bit_ ? " (32-bit)" : "");
    auto self = shared_from_this();
    if (!wdf::tryQueueIoWork(
            [self, name = std::move(name)]() mutable { self->device_->openFile(self, std::move(name)); }))
        createCompleted(STATUS_INSUFFICIENT_RESOURCES);  // no thread to run the create
}

void Connection::onIoctl(const wire::Header& header, const std::vector<std::uint8_t>& body,
                         std::size_t held) {
    if (body.size() < wire::IoctlBody::kSize || header.id == 0) return protocolError("bad request");
    const wire::IoctlBody fixed = wire::readIoctl(body.data());
    if (fixed.inputLength > wire::kMaxBufferLength || fixed.outputLength > wire::kMaxBufferLength ||
        body.size() != wire::IoctlBody::kSize + std::size_t(fixed.inputLength))
        return protocolError("bad request sizes");
    Ioctl ioctl;
    ioctl.id = header.id;
    ioctl.code = fixed.code;
    ioctl.outputLength = fixed.outputLength;
    ioctl.input.assign(body.begin() + wire::IoctlBody::kSize, body.end());
    std::unique_lock guard(lock_);
    if (const char* fault = requestFaultLocked(ioctl.id)) {
        guard.unlock();
        return protocolError(fault);
    }
    // Refused as a busy device, when the handle, its process or all clients together hold their
    // bound in requests and unread replies; the handle serves on once earlier requests end and
    // their replies are read.
    const std::size_t bytes = ClientBudget::requestRoom(ioctl.input.size() + ioctl.outputLength);
    const bool runningRoom = running_.size() < kMaxRunningRequests;
    if (!runningRoom) host_.budget.give(account_, held);
    if (!runningRoom || !host_.budget.take(account_, bytes, held)) {
        guard.unlock();
        sendCompletion(ioctl.id, STATUS_DEVICE_BUSY, 0, nullptr, 0, 0);
        return;
    }
    running_.emplace(ioctl.id, bytes);
    // Requests of one thread of the process reach the driver in order, one after the
    // other, as that thread would issue them; other threads run in parallel.
    Strand& strand = strands_[fixed.threadId];
    strand.queue.push_back(std::move(ioctl));
    if (!strand.running) {
        // The reading thread runs it once it has handed the connection back to the server.
        strand.running = true;
        readyStrands_.push_back(fixed.threadId);
    }
}

const char* Connection::requestFaultLocked(std::uint64_t id) const {
    if (state_ != State::Open) return "request outside an open handle";
    if (running_.count(id)) return "request id in use";
    return nullptr;
}

void Connection::onUnheld(const wire::Header& header) {
    // Only a request may be that long; it is refused as one beyond the bounds is (see onIoctl).
    if (header.type != wire::kIoctl || header.id == 0) return protocolError("no room for a message");
    std::unique_lock guard(lock_);
    if (const char* fault = requestFaultLocked(header.id)) {
        guard.unlock();
        return protocolError(fault);
    }
    guard.unlock();
    sendCompletion(header.id, STATUS_DEVICE_BUSY, 0, nullptr, 0, 0);
}

void Connection::onCancel(const wire::Header& header, const std::vector<std::uint8_t>& body) {
    if (!body.empty()) return protocolError("bad cancel");
    wdf::FxFileObject* file;
    wdf::ObjectRef keep;  // the handle's close may let go of the file before the work runs
    {
        std::unique_lock guard(lock_);
        if (!running_.count(header.id)) return;  // finished already
        if (takeQueuedLocked(header.id)) {
            // It waited for a thread and never reached the driver: it ends now.
            const std::size_t room = endRunningLocked(header.id);
            guard.unlock();
            return sendCompletion(header.id, STATUS_CANCELLED, 0, nullptr, 0, room);
        }
        cancelRequested_.insert(header.id);
        file = file_;
        keep = wdf::ObjectRef(file);
    }
    if (!file) return;
    auto self = shared_from_this();
    std::uint64_t id = header.id;
    wdf::queueIoWork([self, file, keep, id] { file->cancelProcessRequest(id); });
}

void Connection::onClose(const wire::Header& header, const std::vector<std::uint8_t>& body) {
    if (!body.empty() || header.id != 0) return protocolError("bad close");
    std::unique_lock guard(lock_);
    if (state_ != State::Open) {
        guard.unlock();
        return protocolError("close outside an open handle");
    }
    state_ = State::Closing;
    clientAskedClose_ = true;
    closeRequested_ = true;
    // Requests still waiting for a thread never reach the driver: the close does not wait for
    // them. Their ends go out before the cleanup's.
    const auto dropped = dropQueuedLocked();
    guard.unlock();
    for (const auto& [id, room] : dropped) sendCompletion(id, STATUS_CANCELLED, 0, nullptr, 0, room);
    guard.lock();
    maybeQueueCloseLocked();
}

void Connection::onAnswer(const wire::Header& header, const std::vector<std::uint8_t>& body,
                          std::vector<int>& fds) {
    if (body.size() != wire::AnswerBody::kSize) return protocolError("bad answer");
    const wire::AnswerBody fixed = wire::readAnswer(body.data());
    Answer answer;
    answer.done = true;
    answer.status = fixed.status;
    answer.offset = fixed.offset;
    answer.blockSize = fixed.blockSize;
    std::lock_guard guard(questionLock_);
    auto it = questions_.find(header.id);
    if (it == questions_.end() || it->second.done) return;  // not asked, or asked and given up
    if (fds.size() == 1) {
        answer.fd = fds[0];
        fds.clear();
    }
    it->second = answer;
    answered_.notify_all();
}

void Connection::protocolError(const char* what) {
    host_.log("device %d: connection of process %u broke the protocol (%s): treated as ended", deviceNumber_,
              processId_.load(), what);
    {
        // The server may close the descriptor meanwhile (a peer gone): it does so under the send lock.
        std::lock_guard guard(sendLock_);
        if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
    }
    onHangup();
}

void Connection::onHangup() {
    if (host_.server) host_.server->stopReading(fd_);
    std::lock_guard guard(lock_);
    goneLocked();
}

void Connection::forceClose() {
    {
        std::lock_guard guard(lock_);
        goneLocked();
    }
    std::lock_guard guard(sendLock_);
    if (!sendClosed_) ::shutdown(fd_, SHUT_RD);
}

void Connection::goneLocked() {
    if (gone_.exchange(true)) return;
    {
        std::lock_guard guard(questionLock_);
        answered_.notify_all();
    }
    processEnded_ = true;
    switch (state_) {
        case State::AwaitingOpen:
            state_ = State::Closed;
            markFinished();
            break;
        case State::Opening:
            break;  // the create's end closes it
        case State::Open:
        case State::Closing:
            state_ = State::Closing;
            closeRequested_ = true;
            // Nobody is left to tell: their room goes back at once.
            for (const auto& [id, room] : dropQueuedLocked()) host_.budget.give(account_, room);
            maybeQueueCloseLocked();
            break;
        case State::Closed:
            break;
    }
}

void Connection::maybeQueueCloseLocked() {
    // Requests in the driver do not hold the cleanup up: the file's close waits for them.
    if (!closeRequested_ || closeQueued_ || !file_) return;
    closeQueued_ = true;
    bool processEnded = processEnded_;
    wdf::FxFileObject* file = file_;
    wdf::ObjectRef keep(file);  // the close itself lets go of the connection's reference
    auto self = shared_from_this();
    wdf::queueIoWork([self, file, keep, processEnded] { file->close(processEnded); });
}

// ---- Requests
// -------------------------------------------------------------------------------------------------

std::vector<std::pair<std::uint64_t, std::size_t>> Connection::dropQueuedLocked() {
    std::vector<std::pair<std::uint64_t, std::size_t>> dropped;
    for (auto& [thread, strand] : strands_) {
        for (const Ioctl& ioctl : strand.queue) {
            dropped.emplace_back(ioctl.id, endRunningLocked(ioctl.id));
            cancelRequested_.erase(ioctl.id);
        }
        strand.queue.clear();
    }
    return dropped;
}

bool Connection::takeQueuedLocked(std::uint64_t id) {
    for (auto& [thread, strand] : strands_) {
        auto it = std::find_if(strand.queue.begin(), strand.queue.end(),
                               [id](const Ioctl& ioctl) { return ioctl.id == id; });
        if (it == strand.queue.end()) continue;
        // An emptied strand stays: the work that runs it finds nothing and ends it.
        strand.queue.erase(it);
        return true;
    }
    return false;
}

std::size_t Connection::endRunningLocked(std::uint64_t id) {
    auto it = running_.find(id);
    if (it == running_.end()) return 0;
    const std::size_t bytes = it->second;
    running_.erase(it);
    return bytes;
}

bool Connection::hasReadyStrands() {
    std::lock_guard guard(lock_);
    return !readyStrands_.empty();
}

void Connection::runReadyStrands() {
    std::vector<std::uint32_t> ready;
    {
        std::lock_guard guard(lock_);
        ready.swap(readyStrands_);
    }
    if (ready.empty()) return;
    auto self = shared_from_this();
    // The share is the socket's peer's, as the kernel knows it: the id an open names is only a claim.
    const PeerProcess process = account_.process;
    // A strand that waits for a slot does not keep the connection: once it has closed, its turn
    // comes to nothing.
    const std::weak_ptr<Connection> weak = self;
    std::vector<std::pair<std::uint32_t, DispatchSlots::Kind>> now;
    for (std::uint32_t thread : ready) {
        const auto later = [weak, thread] {
            if (auto connection = weak.lock()) {
                {
                    std::lock_guard guard(connection->lock_);
                    ++connection->inDriver_;
                }
                connection->runStrand(thread);
            }
        };
        std::lock_guard guard(lock_);
        DispatchSlots::Kind kind;
        if (host_.dispatchSlots.enterOrWait(process, inDriver_ == 0, later, &kind)) {
            ++inDriver_;
            now.emplace_back(thread, kind);
        }
    }
    if (now.empty()) return;
    // The first runs here, on the thread that read it (no hand-over on the way to the driver),
    // when another is left reading; the others in parallel on the I/O threads. A strand that finds
    // no thread, the system refusing one, is refused.
    const bool here = !host_.server || host_.server->keepReading();
    for (std::size_t i = here ? 1 : 0; i < now.size(); ++i) {
        const auto [thread, kind] = now[i];
        if (!wdf::tryQueueIoWork([self, thread, kind] { self->runInSlot(thread, kind); }))
            refuseInSlot(thread, kind);
    }
    if (!here) return;
    wdf::IrqlScope passive(PASSIVE_LEVEL);
    runInSlot(now[0].first, now[0].second);
}

void Connection::runInSlot(std::uint32_t thread, DispatchSlots::Kind kind) {
    runStrand(thread);
    runHandedOn(host_.dispatchSlots, host_.dispatchSlots.leave(account_.process, kind));
}

void Connection::runHandedOn(DispatchSlots& slots, DispatchSlots::Next next) {
    // The slot goes on to work that waited for one, of this process or, in turn, of another.
    while (next) {
        next.work();
        next = slots.leave(next.process, next.kind);
    }
}

void Connection::refuseInSlot(std::uint32_t thread, DispatchSlots::Kind kind) {
    std::vector<std::pair<std::uint64_t, std::size_t>> refused;
    {
        std::lock_guard guard(lock_);
        for (const Ioctl& ioctl : strands_[thread].queue) {
            refused.emplace_back(ioctl.id, endRunningLocked(ioctl.id));
            cancelRequested_.erase(ioctl.id);
        }
        strands_.erase(thread);
        --inDriver_;
    }
    for (const auto& [id, room] : refused)
        sendCompletion(id, STATUS_INSUFFICIENT_RESOURCES, 0, nullptr, 0, room);
    // Work that waited for the slot runs once an I/O thread is free to take it.
    if (auto next = host_.dispatchSlots.leave(account_.process, kind)) {
        DispatchSlots* slots = &host_.dispatchSlots;
        wdf::queueIoWork([slots, next = std::move(next)]() mutable { runHandedOn(*slots, std::move(next)); });
    }
}

void Connection::runStrand(std::uint32_t thread) {
    for (;;) {
        Ioctl ioctl;
        {
            std::lock_guard guard(lock_);
            Strand& strand = strands_[thread];
            if (strand.queue.empty()) {
                strands_.erase(thread);
                --inDriver_;
                return;
            }
            ioctl = std::move(strand.queue.front());
            strand.queue.pop_front();
        }
        dispatch(ioctl);
    }
}

void Connection::dispatch(Ioctl& ioctl) {
    wdf::FxFileObject* file;
    wdf::ObjectRef keep;
    std::size_t room = 0;
    {
        std::lock_guard guard(lock_);
        file = file_;
        keep = wdf::ObjectRef(file);
        if (cancelRequested_.count(ioctl.id) || closeRequested_) {
            // Cancelled, or its handle closed, before it reached the driver: it ends here.
            room = endRunningLocked(ioctl.id);
            cancelRequested_.erase(ioctl.id);
            file = nullptr;
        }
    }
    if (!file) {
        sendCompletion(ioctl.id, STATUS_CANCELLED, 0, nullptr, 0, room);
        return;
    }
    wdf::FxRequest* request =
        wdf::FxRequest::forProcess(device_, file, WdfRequestTypeDeviceControl, ioctl.code, ioctl.input.data(),
                                   ioctl.input.size(), ioctl.outputLength);
    if (!request) {
        {
            std::lock_guard guard(lock_);
            room = endRunningLocked(ioctl.id);
        }
        sendCompletion(ioctl.id, STATUS_INSUFFICIENT_RESOURCES, 0, nullptr, 0, room);
        return;
    }
    if (!file->requestStarted(request, ioctl.id)) {
        // The file's cleanup began meanwhile, or its device went: the request never reaches the driver.
        request->deleteObject();
        request->dereference();
        {
            std::lock_guard guard(lock_);
            room = endRunningLocked(ioctl.id);
        }
        sendCompletion(ioctl.id, STATUS_CANCELLED, 0, nullptr, 0, room);
        return;
    }
    // A cancel that came after the look above looked for the request among the file's before it
    // was there: the request carries it into the driver.
    bool cancelled;
    {
        std::lock_guard guard(lock_);
        cancelled = cancelRequested_.count(ioctl.id) != 0;
    }
    if (cancelled) request->cancel();
    request->dereference();  // the file's list of running requests holds it now
    device_->dispatchDeviceControl(request);
}

void Connection::sendCompletion(std::uint64_t id, NTSTATUS status, std::uint64_t information,
                                const void* data, std::size_t size, std::size_t covered) {
    auto message = wire::begin(wire::kComplete, id, 24 + size);
    wire::put32(message, static_cast<std::uint32_t>(status));
    wire::put32(message, 0);
    wire::put64(message, information);
    wire::put32(message, static_cast<std::uint32_t>(size));
    wire::put32(message, 0);
    if (size)
        message.insert(message.end(), static_cast<const std::uint8_t*>(data),
                       static_cast<const std::uint8_t*>(data) + size);
    wire::finish(message);
    send(std::move(message), covered);
}

// ---- IoChannel
// ----------------------------------------------------------------------------------------------

void Connection::fileObjectCreated(wdf::FxFileObject* file) {
    file->reference();
    std::lock_guard guard(lock_);
    file_ = file;
}

void Connection::createCompleted(NTSTATUS status) {
    host_.log("device %d: open by process %u -> %s", deviceNumber_, processId_.load(),
              wdf::ntStatusText(status));
    // The state changes before the reply goes out: the process may send its first request at once.
    {
        std::lock_guard guard(lock_);
        if (NT_SUCCESS(status)) {
            state_ = gone_ ? State::Closing : State::Open;
            if (gone_) closeRequested_ = true;  // the process ended while its create ran
        } else {
            state_ = State::Closed;
        }
    }
    auto message = wire::begin(wire::kOpened, 0, 4);
    wire::put32(message, static_cast<std::uint32_t>(status));
    wire::finish(message);
    send(std::move(message));
    std::lock_guard guard(lock_);
    if (NT_SUCCESS(status)) {
        maybeQueueCloseLocked();
    } else {
        markFinished();
        // The refused file object goes by itself once its create has ended.
        releaseFileLocked();
    }
}

void Connection::releaseFileLocked() {
    // The file object holds this channel; letting go of it here breaks the cycle.
    if (file_) file_->dereference();
    file_ = nullptr;
}

void Connection::requestCompleted(std::uint64_t requestId, NTSTATUS status, ULONG_PTR information,
                                  const void* output, std::size_t outputLength) {
    std::size_t room;
    {
        std::lock_guard guard(lock_);
        room = endRunningLocked(requestId);
        cancelRequested_.erase(requestId);
    }
    sendCompletion(requestId, status, information, output, outputLength, room);
}

void Connection::cleanupCompleted() {
    bool tell;
    {
        std::lock_guard guard(lock_);
        tell = clientAskedClose_ && !gone_;
    }
    if (!tell) return;
    auto message = wire::begin(wire::kCleaned, 0);
    wire::finish(message);
    send(std::move(message));
}

void Connection::closeCompleted() {
    bool tell;
    {
        std::lock_guard guard(lock_);
        tell = clientAskedClose_ && !gone_;
        state_ = State::Closed;
        releaseFileLocked();
    }
    if (tell) {
        auto message = wire::begin(wire::kClosed, 0);
        wire::finish(message);
        send(std::move(message));
    }
    host_.log("device %d: handle of process %u closed", deviceNumber_, processId_.load());
    markFinished();
}

bool Connection::ask(wire::QuestionKind kind, std::uint64_t value, std::uint64_t length, Answer* answer) {
    wdf::requireIrqlAtMost(PASSIVE_LEVEL, "a question to a user process");
    std::uint64_t id;
    {
        std::lock_guard guard(questionLock_);
        if (gone_) return false;
        id = ++nextQuestion_;
        questions_[id] = Answer{};
    }
    auto message = wire::begin(wire::kQuestion, id, 24);
    wire::put32(message, kind);
    wire::put32(message, 0);
    wire::put64(message, value);
    wire::put64(message, length);
    wire::finish(message);
    send(std::move(message));
    std::unique_lock guard(questionLock_);
    // A process that does not answer in time is treated as refusing.
    answered_.wait_for(guard, kQuestionTimeout, [&] { return questions_[id].done || gone_; });
    *answer = questions_[id];
    questions_.erase(id);
    return answer->done;
}

NTSTATUS Connection::eventOfHandle(std::uint64_t handle, int* eventFd) {
    Answer answer;
    if (!ask(wire::kEventHandle, handle, 0, &answer)) return STATUS_INVALID_HANDLE;
    NTSTATUS status = static_cast<NTSTATUS>(answer.status);
    if (NT_SUCCESS(status) && (answer.fd < 0 || !isEventFd(answer.fd))) status = STATUS_OBJECT_TYPE_MISMATCH;
    if (!NT_SUCCESS(status)) {
        if (answer.fd >= 0) ::close(answer.fd);
        // Only the two refusals the kernel gives pass through; anything else reads as a bad handle.
        return status == STATUS_OBJECT_TYPE_MISMATCH ? status : STATUS_INVALID_HANDLE;
    }
    int flags = ::fcntl(answer.fd, F_GETFL);
    if (flags >= 0 && !(flags & O_NONBLOCK)) ::fcntl(answer.fd, F_SETFL, flags | O_NONBLOCK);
    *eventFd = answer.fd;
    return STATUS_SUCCESS;
}

NTSTATUS Connection::mapUserRange(std::uint64_t address, std::uint64_t length, wdf::UserMapping* mapping) {
    Answer answer;
    if (!ask(wire::kMemoryRange, address, length, &answer)) return STATUS_ACCESS_VIOLATION;
    int fd = answer.fd;
    auto fail = [&] {
        if (fd >= 0) ::close(fd);
        return STATUS_ACCESS_VIOLATION;
    };
    if (!NT_SUCCESS(static_cast<NTSTATUS>(answer.status)) || fd < 0) return fail();
    // The block must be a memory file that cannot shrink under us (its pages are the ring the
    // driver writes at dispatch level), at least as large as the process says, and hold the range.
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return fail();
    int seals = ::fcntl(fd, F_GET_SEALS);
    if (seals < 0 || !(seals & F_SEAL_SHRINK)) return fail();
    std::uint64_t size = static_cast<std::uint64_t>(info.st_size);
    if (answer.blockSize > size || answer.offset > answer.blockSize ||
        length > answer.blockSize - answer.offset)
        return fail();
    std::uint64_t begin = answer.offset & ~std::uint64_t(PAGE_SIZE - 1);
    std::uint64_t end =
        (answer.offset + std::max<std::uint64_t>(length, 1) + PAGE_SIZE - 1) & ~std::uint64_t(PAGE_SIZE - 1);
    if (end > (size + PAGE_SIZE - 1) / PAGE_SIZE * PAGE_SIZE) return fail();
    void* base =
        ::mmap(nullptr, end - begin, PROT_READ | PROT_WRITE, MAP_SHARED, fd, static_cast<off_t>(begin));
    ::close(fd);
    if (base == MAP_FAILED) return STATUS_ACCESS_VIOLATION;
    mapping->mapBase = base;
    mapping->mapLength = end - begin;
    mapping->address = static_cast<char*>(base) + (answer.offset - begin);
    return STATUS_SUCCESS;
}

// ---- Sending
// --------------------------------------------------------------------------------------------------

void Connection::send(std::vector<std::uint8_t> message, std::size_t covered) {
    {
        std::lock_guard guard(sendLock_);
        if (!sendClosed_ && outbox_.empty()) {
            // The room goes back before the answer can reach the client, which may send its next
            // request into that room the moment it reads it.
            host_.budget.give(account_, std::exchange(covered, 0));
            ssize_t n = ::send(fd_, message.data(), message.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n == static_cast<ssize_t>(message.size())) return;
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
                sendClosed_ = true;  // the reader sees the end
            else
                outboxOffset_ = n > 0 ? static_cast<std::size_t>(n) : 0;
        }
        if (sendClosed_) {
            host_.budget.give(account_, covered);
            return;
        }
        // A reply waiting to be read holds the room of its request, and counts against the same
        // bounds.
        const std::size_t bytes = message.size() + kQueuedMessageBytes;
        const bool within = host_.budget.exchange(account_, covered, bytes);
        outboxBytes_ += bytes;
        outbox_.push_back(std::move(message));
        if (!within) {
            // A process that does not read its replies and asks on is dropped rather than let the
            // kernel wait or hold more for it; its replies go at once.
            sendClosed_ = true;
            ::shutdown(fd_, SHUT_RDWR);
            discardOutboxLocked();
        } else if (!watchingWritable_) {
            watchingWritable_ = true;
            if (host_.server) host_.server->watchWritable(fd_, true);
        }
    }
}

void Connection::onWritable() {
    std::lock_guard guard(sendLock_);
    while (!outbox_.empty() && !sendClosed_) {
        auto& front = outbox_.front();
        ssize_t n = ::send(fd_, front.data() + outboxOffset_, front.size() - outboxOffset_,
                           MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK) return;
            sendClosed_ = true;
            break;
        }
        outboxOffset_ += static_cast<std::size_t>(n);
        if (outboxOffset_ == front.size()) {
            const std::size_t bytes = front.size() + kQueuedMessageBytes;
            outboxBytes_ -= bytes;
            host_.budget.give(account_, bytes);
            outbox_.pop_front();
            outboxOffset_ = 0;
        }
    }
    if (watchingWritable_) {
        watchingWritable_ = false;
        if (host_.server) host_.server->watchWritable(fd_, false);
    }
}

void Connection::discardOutboxLocked() {
    host_.budget.give(account_, outboxBytes_);
    outboxBytes_ = 0;
    outboxOffset_ = 0;
    std::deque<std::vector<std::uint8_t>>().swap(outbox_);
}

void Connection::endForWantOfRoomLocked() {
    if (fd_ < 0) return;
    if (!sendClosed_ && outbox_.empty()) {
        auto message = wire::begin(wire::kEnded, 0, 4);
        wire::put32(message, static_cast<std::uint32_t>(STATUS_DEVICE_BUSY));
        wire::finish(message);
        // Best effort: a process that cannot take these few bytes reads the end alone.
        (void)!::send(fd_, message.data(), message.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    }
    ::shutdown(fd_, SHUT_RDWR);
}

void Connection::markFinished() {
    if (finished_.exchange(true)) return;
    if (host_.server) host_.server->finish(this);
}

void Connection::closeDescriptor() {
    std::lock_guard guard(sendLock_);
    if (sendClosed_ && fd_ < 0) return;
    sendClosed_ = true;
    discardOutboxLocked();
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

}  // namespace hv::wdfhost
