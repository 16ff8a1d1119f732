// Continuous readers of bulk and interrupt IN pipes.
#include <wdf/internal/usb_continuous_reader.h>

namespace hv::wdf {

namespace {
constexpr ULONG kReaderBufferTag = makePoolTag("FxRd");
}  // namespace

// The caller's BufferAttributes are copied into bufferAttributes_, and the pointer in config_ is
// nulled so that the caller's structure is never read again. ParentObject is always overwritten
// with the pipe.
ContinuousReader::ContinuousReader(FxUsbPipe* pipe, const WDF_USB_CONTINUOUS_READER_CONFIG& config)
    : pipe_(pipe), config_(config) {
    if (config.BufferAttributes)
        bufferAttributes_ = *config.BufferAttributes;
    else
        WDF_OBJECT_ATTRIBUTES_INIT(&bufferAttributes_);
    bufferAttributes_.ParentObject = pipe->handle();  // the buffers belong to the pipe
    config_.BufferAttributes = nullptr;
    // Zero pending reads selects kDefaultPendingReads.
    if (config_.NumPendingReads == 0) config_.NumPendingReads = kDefaultPendingReads;
}

ContinuousReader::~ContinuousReader() {
    release();
}

// Makes one slot per pending read, each with its own registered and referenced request. A slot is
// added to slots_ before its buffer is made, so if newBuffer fails, release() still drops that
// slot's request. The first failure is returned and no later slots are made.
NTSTATUS ContinuousReader::create() {
    for (UCHAR i = 0; i < config_.NumPendingReads; ++i) {
        auto slot = std::make_unique<Slot>();
        slot->reader = this;
        slot->request = new FxRequest(pipe_, pipe_);
        slot->request->registerObject();
        slot->request->reference();
        Slot& added = *slot;
        slots_.push_back(std::move(slot));
        NTSTATUS status = newBuffer(added);
        if (!NT_SUCCESS(status)) return status;
    }
    return STATUS_SUCCESS;
}

NTSTATUS ContinuousReader::newBuffer(Slot& slot) {
    WDF_OBJECT_ATTRIBUTES attributes = bufferAttributes_;
    WDFMEMORY memory;
    // The buffer holds header, data and trailer. With header 4, transfer 64 and trailer 0 it is 68
    // bytes, and only the middle 64 go to the device (see send).
    std::size_t size = config_.HeaderLength + config_.TransferLength + config_.TrailerLength;
    // The framework's own tag: the driver's ledger shows only what the driver allocates.
    NTSTATUS status = WdfMemoryCreate(&attributes, NonPagedPoolNx, kReaderBufferTag, size, &memory, nullptr);
    if (!NT_SUCCESS(status)) return status;
    // Held while the slot has it: a buffer made while the pipe is being deleted goes at once.
    fromHandle<FxMemory>(memory, ObjectType::Memory, "continuous reader")->reference();
    slot.memory = memory;
    return STATUS_SUCCESS;
}

std::size_t ContinuousReader::pending() const {
    std::lock_guard guard(lock_);
    std::size_t n = 0;
    for (auto& slot : slots_) n += slot->pending;
    return n;
}

// Slots are claimed under lock_, but reads are sent outside it. A slot that is already pending is
// skipped, so a second start never sends it twice. A slot whose earlier newBuffer failed tries
// again here; if that fails again, the slot is parked.
void ContinuousReader::start() {
    std::vector<Slot*> claimed;
    {
        std::lock_guard guard(lock_);
        for (auto& slot : slots_) {
            if (slot->pending) continue;
            slot->pending = true;  // claimed: nobody else sends it now
            claimed.push_back(slot.get());
        }
    }
    for (Slot* slot : claimed) {
        if (!slot->memory && !NT_SUCCESS(newBuffer(*slot))) {
            park(*slot);
            continue;
        }
        send(*slot);
    }
}

// Sends a claimed slot's read; parks it when the pipe refuses.
bool ContinuousReader::send(Slot& slot) {
    FxRequest* request = slot.request;
    request->reuse(STATUS_SUCCESS);
    auto io = std::make_shared<UsbIo>(UsbIo::Kind::PipeRead, pipe_);
    // The device's data lands after the header. With header 4 and transfer 64 it fills bytes 4 to
    // 67.
    WDFMEMORY_OFFSET offsets{config_.HeaderLength, config_.TransferLength};
    if (!NT_SUCCESS(usbBufferFromMemory(slot.memory, &offsets, &io->buffer, "continuous reader"))) {
        park(slot);
        return false;
    }
    request->setFormat(pipe_, std::make_unique<UsbOperation>(std::move(io)));
    // The slot's address serves as the completion context. Slots are owned through unique_ptr in
    // slots_, so the address stays fixed while the vector grows.
    request->setCompletionRoutine(readComplete, &slot);
    if (pipe_->send(request, nullptr)) return true;
    park(slot);
    return false;
}

// Clears pending and wakes recover, which waits on idle_ for all slots to go idle.
void ContinuousReader::park(Slot& slot) {
    std::lock_guard guard(lock_);
    slot.pending = false;
    idle_.notify_all();
}

void ContinuousReader::readComplete(WDFREQUEST, WDFIOTARGET, PWDF_REQUEST_COMPLETION_PARAMS params,
                                    WDFCONTEXT context) {
    auto* slot = static_cast<Slot*>(context);
    slot->reader->completed(*slot, params);
}

// On success the buffer goes to the driver and a new one replaces it, and the read is resent
// unless recovery is under way, allocation failed or the pipe is no longer started. On failure the
// slot is parked, and at most one recovery is queued; recovering_ is the guard.
void ContinuousReader::completed(Slot& slot, PWDF_REQUEST_COMPLETION_PARAMS params) {
    NTSTATUS status = params->IoStatus.Status;
    // A USBD status exists only for USB-typed completions that carry completion parameters.
    // Otherwise it counts as success.
    USBD_STATUS usbd = params->Type == WdfRequestTypeUsb && params->Parameters.Usb.Completion
                           ? params->Parameters.Usb.Completion->UsbdStatus
                           : USBD_STATUS_SUCCESS;
    auto running = [&] { return pipe_->state() == WdfIoTargetStarted && !pipe_->isDeleted(); };
    if (NT_SUCCESS(status)) {
        WDFMEMORY delivered = slot.memory;
        config_.EvtUsbTargetPipeReadComplete(pipe_->handleAs<WDFUSBPIPE>(), delivered,
                                             params->IoStatus.Information,
                                             config_.EvtUsbTargetPipeReadCompleteContext);
        // The driver may keep the delivered buffer (with a reference); the next read gets a new one.
        slot.memory = nullptr;
        // The replacement is allocated before the delivered buffer is deleted.
        NTSTATUS made = newBuffer(slot);
        auto* old = fromHandle<FxMemory>(delivered, ObjectType::Memory, "continuous reader");
        // The delete is followed by dropping the slot's own reference. A reference the driver took
        // in its callback keeps the buffer alive.
        old->deleteObject();
        old->dereference();
        bool recovering;
        {
            std::lock_guard guard(lock_);
            recovering = recovering_;
        }
        // While recovery runs, successful completions park instead of resending, so the wait in
        // recover can finish.
        if (NT_SUCCESS(made) && !recovering && running()) {
            send(slot);
            return;
        }
        park(slot);
        return;
    }
    park(slot);
    // Stopped (the reads were cancelled) or the device is gone: nothing to recover.
    if (!running() || status == STATUS_DEVICE_NOT_CONNECTED) return;
    {
        std::lock_guard guard(lock_);
        if (recovering_) return;
        recovering_ = true;
    }
    // Holds the pipe until the work item has finished, so pipe_ stays valid inside recover.
    pipe_->reference();
    queueSystemWork([this, status, usbd] {
        recover(status, usbd);
        pipe_->dereference();
    });
}

// Runs as system work. It cancels every pending read and waits until park has cleared all slots.
// It then asks the driver whether to restart (restart defaults to TRUE when no callback is set).
// Finally it resets the pipe and calls start if the pipe is still running.
void ContinuousReader::recover(NTSTATUS status, USBD_STATUS usbdStatus) {
    auto finished = [&] {
        std::lock_guard guard(lock_);
        recovering_ = false;
    };
    auto running = [&] { return pipe_->state() == WdfIoTargetStarted && !pipe_->isDeleted(); };
    if (!running()) return finished();
    // The other reads stop first.
    std::vector<FxRequest*> pendingReads;
    {
        std::lock_guard guard(lock_);
        for (auto& slot : slots_)
            if (slot->pending) pendingReads.push_back(slot->request);
    }
    for (FxRequest* request : pendingReads) pipe_->cancelSent(request);
    {
        std::unique_lock guard(lock_);
        waitOnKernelClock(
            guard, idle_,
            [&] {
                for (auto& slot : slots_)
                    if (slot->pending) return false;
                return true;
            },
            -1);
    }
    BOOLEAN restart = TRUE;
    if (config_.EvtUsbTargetPipeReadersFailed)
        restart = config_.EvtUsbTargetPipeReadersFailed(pipe_->handleAs<WDFUSBPIPE>(), status, usbdStatus);
    frameworkLog("pipe %02x: readers failed (%s), %s", pipe_->endpoint().address, ntStatusText(status),
                 restart ? "restarting" : "left stopped");
    // recovering_ is cleared before start, so the new reads resend normally and a later failure
    // can queue another recovery.
    finished();
    if (restart && running()) {
        pipe_->reset();
        start();
    }
}

// Drops the references taken in create and newBuffer. Buffers are not deleted here; their parent
// is the pipe.
void ContinuousReader::release() {
    std::lock_guard guard(lock_);
    for (auto& slot : slots_) {
        if (slot->request) slot->request->dereference();
        slot->request = nullptr;
        if (slot->memory)
            fromHandle<FxMemory>(slot->memory, ObjectType::Memory, "continuous reader")->dereference();
        slot->memory = nullptr;
    }
}

}  // namespace hv::wdf
