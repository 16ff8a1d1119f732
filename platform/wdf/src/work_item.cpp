// Framework work items: run once per enqueue at PASSIVE_LEVEL on a system worker thread.
#include <wdf/internal/fx_io.h>
#include <wdf/internal/fx_sync.h>

namespace hv::wdf {

FxWorkItem::FxWorkItem(FxObject* parent, const WDF_WORKITEM_CONFIG& config)
    : FxObject(ObjectType::WorkItem, parent), config_(config) {}

void FxWorkItem::enqueue() {
    requireIrqlAtMost(DISPATCH_LEVEL, "WdfWorkItemEnqueue");
    {
        std::lock_guard guard(lock_);
        if (queued_ || isDeleted()) return;  // enqueued already: it runs once
        queued_ = true;
    }
    reference();
    queueSystemWork([this] { run(); });
}

void FxWorkItem::run() {
    {
        std::lock_guard guard(lock_);
        queued_ = false;
        ++running_;
        runningThread_ = std::this_thread::get_id();
    }
    config_.EvtWorkItemFunc(handleAs<WDFWORKITEM>());
    {
        std::lock_guard guard(lock_);
        --running_;
        runningThread_ = std::thread::id();
        idle_.notify_all();
    }
    dereference();  // may destroy the item when its callback deleted it
}

void FxWorkItem::flush() {
    requireIrqlAtMost(PASSIVE_LEVEL, "WdfWorkItemFlush");
    std::unique_lock guard(lock_);
    if (runningThread_ == std::this_thread::get_id()) return;  // from its own callback
    waitOnKernelClock(
        guard, idle_, [&] { return !queued_ && running_ == 0; }, -1);
}

void FxWorkItem::onCleanup() {
    // A deletion from the item's own callback takes effect when the callback returns.
    if (currentIrql() == PASSIVE_LEVEL) flush();
}

}  // namespace hv::wdf

using namespace hv::wdf;

extern "C" {

NTSTATUS WdfWorkItemCreate(PWDF_WORKITEM_CONFIG config, PWDF_OBJECT_ATTRIBUTES attributes,
                           WDFWORKITEM* workItem) {
    requireIrqlAtMost(DISPATCH_LEVEL, "WdfWorkItemCreate");
    if (!workItem) return STATUS_INVALID_PARAMETER;
    *workItem = nullptr;
    if (!config || config->Size != sizeof(WDF_WORKITEM_CONFIG) || !config->EvtWorkItemFunc)
        return STATUS_INVALID_PARAMETER;
    if (!attributes || !attributes->ParentObject)
        return STATUS_INVALID_PARAMETER;  // a work item needs a parent
    FxObject* parent = objectFromHandle(attributes->ParentObject, "WdfWorkItemCreate");
    auto* object = new FxWorkItem(parent, *config);
    NTSTATUS status = object->finishCreate(attributes);
    if (!NT_SUCCESS(status)) return status;
    *workItem = object->handleAs<WDFWORKITEM>();
    return STATUS_SUCCESS;
}

void WdfWorkItemEnqueue(WDFWORKITEM workItem) {
    fromHandle<FxWorkItem>(workItem, ObjectType::WorkItem, "WdfWorkItemEnqueue")->enqueue();
}

void WdfWorkItemFlush(WDFWORKITEM workItem) {
    fromHandle<FxWorkItem>(workItem, ObjectType::WorkItem, "WdfWorkItemFlush")->flush();
}

WDFOBJECT WdfWorkItemGetParentObject(WDFWORKITEM workItem) {
    return fromHandle<FxWorkItem>(workItem, ObjectType::WorkItem, "WdfWorkItemGetParentObject")->parent();
}

}  // extern "C"
