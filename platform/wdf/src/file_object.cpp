// File objects: one per open handle of a process. Create runs the driver's file-create callback;
// closing the handle runs cleanup at once and close after the last request of the handle ended.
#include <wdf/internal/fx_device.h>

#include <algorithm>

namespace hv::wdf {

FxFileObject::FxFileObject(FxDevice* device, std::shared_ptr<IoChannel> channel, std::u16string fileName)
    : FxObject(ObjectType::FileObject, device),
      device_(device),
      channel_(std::move(channel)),
      nameStorage_(std::move(fileName)) {
    if (!nameStorage_.empty()) {
        std::size_t bytes = std::min<std::size_t>(nameStorage_.size() * 2, 0xFFFC);
        fileName_.Length = static_cast<USHORT>(bytes);
        fileName_.MaximumLength = static_cast<USHORT>(bytes + 2);
        fileName_.Buffer = nameStorage_.data();
    }
}

bool FxFileObject::requestStarted(FxRequest* request, std::uint64_t processRequestId) {
    std::lock_guard guard(lock_);
    if (request->isDeleted() || (closing_ && request->requestType() != WdfRequestTypeCreate)) return false;
    request->reference();
    running_.push_back({request, processRequestId});
    return true;
}

void FxFileObject::requestEnded(FxRequest* request) {
    ObjectRef keep(this);  // once the last request is out, a close on another thread may delete us
    bool found = false;
    {
        std::lock_guard guard(lock_);
        auto it = std::find_if(running_.begin(), running_.end(),
                               [&](const Running& r) { return r.request == request; });
        if (it != running_.end()) {
            running_.erase(it);
            found = true;
        }
    }
    if (found) request->dereference();
    closeIfDone();
}

std::uint64_t FxFileObject::processRequestId(FxRequest* request) {
    std::lock_guard guard(lock_);
    for (const Running& r : running_)
        if (r.request == request) return r.id;
    return 0;
}

void FxFileObject::cancelProcessRequest(std::uint64_t id) {
    FxRequest* request = nullptr;
    {
        std::lock_guard guard(lock_);
        for (const Running& r : running_)
            if (r.id == id && r.request->requestType() != WdfRequestTypeCreate) {
                request = r.request;
                request->reference();
                break;
            }
    }
    if (!request) return;
    request->cancel();
    request->dereference();
}

void FxFileObject::createFinished(NTSTATUS status) {
    {
        std::lock_guard guard(lock_);
        if (NT_SUCCESS(status))
            created_ = true;
        else
            createFailed_ = true;  // the object goes when the create request has ended
    }
    if (channel_) channel_->createCompleted(status);
}

void FxFileObject::close(bool processEnded) {
    ObjectRef keep(this);  // the last request may end on another thread and run the close there
    std::vector<FxRequest*> running;
    {
        std::lock_guard guard(lock_);
        if (closing_ || createFailed_) return;
        closing_ = true;
        if (processEnded)
            for (const Running& r : running_) {
                r.request->reference();
                running.push_back(r.request);
            }
    }
    // A process that ends cancels its requests first, as its threads go.
    for (FxRequest* request : running) {
        request->cancel();
        request->dereference();
    }
    // Requests of the handle still waiting in a queue are cancelled at cleanup.
    for (FxQueue* queue : device_->queues()) queue->cancelQueuedFor(this);
    const WDFDEVICE_INIT& init = device_->init();
    if (init.hasFileConfig && init.fileConfig.EvtFileCleanup) {
        RequesterScope scope(channel_.get());
        init.fileConfig.EvtFileCleanup(handleAs<WDFFILEOBJECT>());
    }
    frameworkLog("file %p: cleanup", static_cast<void*>(this));
    {
        std::lock_guard guard(lock_);
        cleanedUp_ = true;
    }
    device_->fileCleanedUp();
    if (channel_) channel_->cleanupCompleted();
    closeIfDone();
}

bool FxFileObject::awaitsOnlyRequests() {
    std::lock_guard guard(lock_);
    return cleanedUp_ && !running_.empty();
}

void FxFileObject::closeIfDone() {
    bool failedCreate;
    {
        std::lock_guard guard(lock_);
        if (!running_.empty() || closed_) return;
        failedCreate = createFailed_;
        if (!failedCreate && !cleanedUp_) return;
        closed_ = true;
    }
    ObjectRef keep(this);
    auto finish = [this, keep, failedCreate] {
        if (!failedCreate) {
            const WDFDEVICE_INIT& init = device_->init();
            if (init.hasFileConfig && init.fileConfig.EvtFileClose)
                init.fileConfig.EvtFileClose(handleAs<WDFFILEOBJECT>());
            frameworkLog("file %p: close", static_cast<void*>(this));
            if (channel_) channel_->closeCompleted();
        }
        deleteObject();
        device_->fileClosed(this);  // the object is deleted; our reference keeps device_ valid
    };
    // The last request may end at dispatch level; close runs at passive level.
    if (currentIrql() > PASSIVE_LEVEL)
        queueIoWork(finish);
    else
        finish();
}

// ---- The device's side ------------------------------------------------------------------------------------

FxFileObject* FxDevice::openFile(std::shared_ptr<IoChannel> channel, std::u16string fileName) {
    requireIrqlAtMost(PASSIVE_LEVEL, "file create");
    {
        std::lock_guard guard(lock_);
        if (pnpState_ != PnpState::Started) {
            if (channel) channel->createCompleted(STATUS_NO_SUCH_DEVICE);
            return nullptr;
        }
        if (init_.exclusive && !files_.empty()) {
            if (channel) channel->createCompleted(STATUS_ACCESS_DENIED);
            return nullptr;
        }
    }
    auto* file = new FxFileObject(this, channel, std::move(fileName));
    NTSTATUS status = file->finishCreate(init_.hasFileAttributes ? &init_.fileAttributes : nullptr);
    if (!NT_SUCCESS(status)) {
        if (channel) channel->createCompleted(status);
        return nullptr;
    }
    {
        std::lock_guard guard(lock_);
        files_.push_back(file);
    }
    if (channel) channel->fileObjectCreated(file);
    FxRequest* create = FxRequest::forProcess(this, file, WdfRequestTypeCreate, 0, nullptr, 0, 0);
    const bool started = create && file->requestStarted(create, 0);
    if (!started) {
        // No memory, or the device is being deleted (the request went with it).
        if (create) {
            create->deleteObject();
            create->dereference();
        }
        file->createFinished(create ? STATUS_NO_SUCH_DEVICE : STATUS_INSUFFICIENT_RESOURCES);
        file->closeIfDone();
        return nullptr;
    }
    create->dereference();  // the file's list of running requests holds it now
    create->presentFrom(nullptr, false);
    if (init_.hasFileConfig && init_.fileConfig.EvtDeviceFileCreate) {
        RequesterScope scope(channel.get());
        init_.fileConfig.EvtDeviceFileCreate(handleAs<WDFDEVICE>(), create->handleAs<WDFREQUEST>(),
                                             file->handleAs<WDFFILEOBJECT>());
    } else {
        create->complete(STATUS_SUCCESS, 0);
    }
    return file;
}

std::size_t FxDevice::openFileCount() {
    std::lock_guard guard(lock_);
    return files_.size();
}

void FxDevice::fileClosed(FxFileObject* file) {
    {
        std::lock_guard guard(lock_);
        files_.erase(std::remove(files_.begin(), files_.end(), file), files_.end());
        filesChanged_.notify_all();
    }
    if (PnpObserver* o = pnpObserver()) o->fileClosed(this);
}

bool FxDevice::waitForFilesClosed(std::chrono::milliseconds timeout) {
    std::unique_lock guard(lock_);
    return filesChanged_.wait_for(guard, timeout, [&] { return files_.empty(); });
}

void FxDevice::waitForCleanups() {
    std::unique_lock guard(lock_);
    filesChanged_.wait(guard, [&] {
        return std::all_of(files_.begin(), files_.end(),
                           [](FxFileObject* file) { return file->awaitsOnlyRequests(); });
    });
}

void FxDevice::fileCleanedUp() {
    std::lock_guard guard(lock_);
    filesChanged_.notify_all();
}

void FxDevice::dispatchDeviceControl(FxRequest* request) {
    FxQueue* queue = defaultQueue();
    if (!queue) {
        request->presentFrom(nullptr, false);
        request->complete(STATUS_INVALID_DEVICE_REQUEST, 0);
        return;
    }
    queue->queueRequest(request, false);
}

}  // namespace hv::wdf

using namespace hv::wdf;

extern "C" {

PUNICODE_STRING WdfFileObjectGetFileName(WDFFILEOBJECT fileObject) {
    return fromHandle<FxFileObject>(fileObject, ObjectType::FileObject, "WdfFileObjectGetFileName")
        ->fileName();
}

WDFDEVICE WdfFileObjectGetDevice(WDFFILEOBJECT fileObject) {
    return fromHandle<FxFileObject>(fileObject, ObjectType::FileObject, "WdfFileObjectGetDevice")
        ->device()
        ->handleAs<WDFDEVICE>();
}

}  // extern "C"
