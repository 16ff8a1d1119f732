// I/O targets and the driver's own requests: sending, completion routines, synchronous sends,
// time-outs, cancellation and the target's stop, with a target whose operations take clock time.
#include "wdf_fixture.h"

#include <map>

namespace hv::wdf::test {
namespace {

using hv::kclock::kMillisecond;

// An operation that ends after a delay on the kernel clock, with the status it is given.
class DelayedOperation : public hv::wdf::TargetOperation {
public:
    // Holds the delay and final status that ClockTarget::submit reads when the request is sent.
    DelayedOperation(hv::kclock::Nanos delay, NTSTATUS status) : delay(delay), status(status) {}
    // Reports every completion as WdfRequestTypeOther, which the first test checks in its
    // completion routine.
    void fillCompletionParams(WDF_REQUEST_COMPLETION_PARAMS& params) override {
        params.Type = WdfRequestTypeOther;
    }
    hv::kclock::Nanos delay;
    NTSTATUS status;
};

class ClockTarget final : public hv::wdf::FxIoTarget {
public:
    explicit ClockTarget(hv::wdf::FxDevice* device) : FxIoTarget(device, device) {}

protected:
    // Schedules one kernel-clock timer per sent request, due after the operation's delay. When the
    // timer fires, its callback takes the request out of pending_ first and then completes it with
    // the given status and information 42. The entry is removed before completion so that a later
    // cancel finds nothing and does nothing.
    void submit(hv::wdf::FxRequest* request) override {
        auto* operation = static_cast<DelayedOperation*>(request->operation());
        hv::kclock::Clock& clock = hv::wdf::kernelClock();
        pending_[request] = clock.schedule(clock.now() + operation->delay, [this, request, operation] {
            pending_.erase(request);
            hv::wdf::IrqlScope dispatch(DISPATCH_LEVEL);  // completions come at dispatch level
            completeSent(request, operation->status, 42);
        });
    }
    // Completes a request as cancelled only when it is still pending and the clock took back its
    // timer. If the timer has already fired or is firing, the timer's own completion stands, so a
    // request is never completed twice.
    void cancelOperation(hv::wdf::FxRequest* request) override {
        auto it = pending_.find(request);
        if (it == pending_.end() || !hv::wdf::kernelClock().cancel(it->second)) return;
        pending_.erase(it);
        completeSent(request, STATUS_CANCELLED, 0);
    }

private:
    // Maps each sent, uncompleted request to its timer. An entry lives from submit until the timer
    // fires or cancelOperation removes it.
    std::map<hv::wdf::FxRequest*, hv::kclock::TimerId> pending_;
};

// Records what the last completion routine call saw. calls keeps counting across reuses of one
// request.
struct Completion {
    int calls = 0;
    NTSTATUS status = 0;
    ULONG_PTR information = 0;
    KIRQL level = 0;
    WDF_REQUEST_TYPE type = WdfRequestTypeNoFormat;
};

// context is the Completion passed to WdfRequestSetCompletionRoutine. The IRQL is read inside the
// routine to check the level completions run at.
void onCompletion(WDFREQUEST, WDFIOTARGET, PWDF_REQUEST_COMPLETION_PARAMS params, WDFCONTEXT context) {
    auto* completion = static_cast<Completion*>(context);
    ++completion->calls;
    completion->status = params->IoStatus.Status;
    completion->information = params->IoStatus.Information;
    completion->level = KeGetCurrentIrql();
    completion->type = params->Type;
}

class Targets : public FrameworkFixture {
protected:
    void SetUp() override {
        FrameworkFixture::SetUp();
        // Each test gets a fresh target, and its handle is what requests are created for and sent
        // to.
        target_ = new ClockTarget(fxDevice_);
        target_->registerObject();
        handle_ = target_->handleAs<WDFIOTARGET>();
    }
    WDFREQUEST makeRequest() {
        WDFREQUEST request = nullptr;
        EXPECT_EQ(WdfRequestCreate(WDF_NO_OBJECT_ATTRIBUTES, handle_, &request), STATUS_SUCCESS);
        return request;
    }
    // Gives the request a DelayedOperation that ClockTarget will run. A reused request must be
    // formatted again before it is sent.
    void format(WDFREQUEST request, hv::kclock::Nanos delay, NTSTATUS status = STATUS_SUCCESS) {
        auto* r = hv::wdf::fromHandle<hv::wdf::FxRequest>(request, hv::wdf::ObjectType::Request, "test");
        r->setFormat(target_, std::make_unique<DelayedOperation>(delay, status));
    }
    ClockTarget* target_ = nullptr;
    WDFIOTARGET handle_ = nullptr;
};

TEST_F(Targets, SentRequestsCompleteThroughTheirRoutineAtDispatchLevel) {
    WDFREQUEST request = makeRequest();
    Completion completion;
    format(request, 3 * kMillisecond);
    WdfRequestSetCompletionRoutine(request, onCompletion, &completion);
    EXPECT_TRUE(WdfRequestSend(request, handle_, WDF_NO_SEND_OPTIONS));
    // 2 ms into a 3 ms delay nothing has completed. The next millisecond reaches the timer's due
    // time.
    clock_.advanceBy(2 * kMillisecond);
    EXPECT_EQ(completion.calls, 0);
    clock_.advanceBy(kMillisecond);
    EXPECT_EQ(completion.calls, 1);
    EXPECT_EQ(completion.status, STATUS_SUCCESS);
    // 42 is the information that ClockTarget::submit's timer passes on success.
    EXPECT_EQ(completion.information, 42u);
    EXPECT_EQ(completion.level, DISPATCH_LEVEL);
    EXPECT_EQ(completion.type, WdfRequestTypeOther);

    // Reused, formatted again and sent again.
    WDF_REQUEST_REUSE_PARAMS reuse;
    WDF_REQUEST_REUSE_PARAMS_INIT(&reuse, WDF_REQUEST_REUSE_NO_FLAGS, STATUS_SUCCESS);
    EXPECT_EQ(WdfRequestReuse(request, &reuse), STATUS_SUCCESS);
    // The second send fails with STATUS_DEVICE_DATA_ERROR after 1 ms. The completion routine is
    // set again before sending, and calls reaches 2 on the same Completion.
    format(request, kMillisecond, STATUS_DEVICE_DATA_ERROR);
    WdfRequestSetCompletionRoutine(request, onCompletion, &completion);
    EXPECT_TRUE(WdfRequestSend(request, handle_, WDF_NO_SEND_OPTIONS));
    clock_.advanceBy(kMillisecond);
    EXPECT_EQ(completion.calls, 2);
    EXPECT_EQ(WdfRequestGetStatus(request), STATUS_DEVICE_DATA_ERROR);
    WdfObjectDelete(request);
}

TEST_F(Targets, SynchronousSendsAndTimeOutsRunTheClockFromItsOwner) {
    WDFREQUEST request = makeRequest();
    WDF_REQUEST_SEND_OPTIONS options;
    WDF_REQUEST_SEND_OPTIONS_INIT(&options, WDF_REQUEST_SEND_OPTION_SYNCHRONOUS);
    format(request, 5 * kMillisecond);
    EXPECT_TRUE(WdfRequestSend(request, handle_, &options));
    EXPECT_EQ(WdfRequestGetStatus(request), STATUS_SUCCESS);
    // The clock started at 0, so the synchronous sender itself stepped it 5 ms, to the operation's
    // due time.
    EXPECT_EQ(clock_.now(), 5 * kMillisecond) << "the waiting owner stepped the clock to the completion";

    WDF_REQUEST_REUSE_PARAMS reuse;
    WDF_REQUEST_REUSE_PARAMS_INIT(&reuse, WDF_REQUEST_REUSE_NO_FLAGS, STATUS_SUCCESS);
    WdfRequestReuse(request, &reuse);
    format(request, 50 * kMillisecond);
    // A 10 ms time-out on a 50 ms operation: the send is cancelled at 5 + 10 = 15 ms, and the
    // request ends with STATUS_IO_TIMEOUT.
    WDF_REQUEST_SEND_OPTIONS_SET_TIMEOUT(&options, WDF_REL_TIMEOUT_IN_MS(10));
    EXPECT_TRUE(WdfRequestSend(request, handle_, &options));
    EXPECT_EQ(WdfRequestGetStatus(request), STATUS_IO_TIMEOUT) << "cancelled by its time-out";
    EXPECT_EQ(clock_.now(), 15 * kMillisecond);

    // An asynchronous send with a time-out.
    WdfRequestReuse(request, &reuse);
    format(request, 50 * kMillisecond);
    Completion completion;
    WdfRequestSetCompletionRoutine(request, onCompletion, &completion);
    // The options are initialised again with no flags to drop SYNCHRONOUS, so this send returns at
    // once and the test must advance the clock itself.
    WDF_REQUEST_SEND_OPTIONS_INIT(&options, 0);
    WDF_REQUEST_SEND_OPTIONS_SET_TIMEOUT(&options, WDF_REL_TIMEOUT_IN_MS(4));
    EXPECT_TRUE(WdfRequestSend(request, handle_, &options));
    // 4 ms reaches the time-out, 19 ms on the clock, long before the 50 ms operation would end.
    clock_.advanceBy(4 * kMillisecond);
    EXPECT_EQ(completion.calls, 1);
    EXPECT_EQ(completion.status, STATUS_IO_TIMEOUT);
    WdfObjectDelete(request);
}

TEST_F(Targets, StoppedTargetsRefuseAndStopCancelsWhatWasSent) {
    WDFREQUEST first = makeRequest();
    WDFREQUEST second = makeRequest();
    Completion a, b;
    format(first, 100 * kMillisecond);
    format(second, 100 * kMillisecond);
    WdfRequestSetCompletionRoutine(first, onCompletion, &a);
    WdfRequestSetCompletionRoutine(second, onCompletion, &b);
    EXPECT_TRUE(WdfRequestSend(first, handle_, WDF_NO_SEND_OPTIONS));
    EXPECT_TRUE(WdfRequestSend(second, handle_, WDF_NO_SEND_OPTIONS));
    // The cancel goes through ClockTarget::cancelOperation, which completes the request at once,
    // so its status is already set on return.
    EXPECT_TRUE(WdfRequestCancelSentRequest(first));
    EXPECT_EQ(a.status, STATUS_CANCELLED);
    EXPECT_FALSE(WdfRequestCancelSentRequest(first)) << "not sent any more";

    // WdfIoTargetCancelSentIo cancels second, which is still pending, before the stop returns.
    WdfIoTargetStop(handle_, WdfIoTargetCancelSentIo);
    EXPECT_EQ(b.calls, 1) << "the stop returned after the sent request completed";
    EXPECT_EQ(b.status, STATUS_CANCELLED);
    EXPECT_EQ(WdfIoTargetGetState(handle_), WdfIoTargetStopped);

    WDF_REQUEST_REUSE_PARAMS reuse;
    WDF_REQUEST_REUSE_PARAMS_INIT(&reuse, WDF_REQUEST_REUSE_NO_FLAGS, STATUS_SUCCESS);
    WdfRequestReuse(first, &reuse);
    format(first, kMillisecond);
    // A stopped target refuses a new send. The send returns FALSE and the request's status is
    // STATUS_INVALID_DEVICE_STATE.
    EXPECT_FALSE(WdfRequestSend(first, handle_, WDF_NO_SEND_OPTIONS));
    EXPECT_EQ(WdfRequestGetStatus(first), STATUS_INVALID_DEVICE_STATE);
    EXPECT_EQ(WdfIoTargetStart(handle_), STATUS_SUCCESS);
    EXPECT_TRUE(WdfRequestSend(first, handle_, WDF_NO_SEND_OPTIONS));
    // After the restart, the 1 ms advance runs first's timer, so no request is still pending on
    // the target when the test ends.
    clock_.advanceBy(kMillisecond);

    // The device's own target has no driver below it.
    WDFREQUEST plain = nullptr;
    ASSERT_EQ(WdfRequestCreate(WDF_NO_OBJECT_ATTRIBUTES, WdfDeviceGetIoTarget(device_), &plain),
              STATUS_SUCCESS);
    WDF_REQUEST_SEND_OPTIONS options;
    WDF_REQUEST_SEND_OPTIONS_INIT(&options, WDF_REQUEST_SEND_OPTION_SYNCHRONOUS);
    // plain is never formatted. A synchronous send to the device's own target completes it with
    // STATUS_INVALID_DEVICE_REQUEST.
    EXPECT_TRUE(WdfRequestSend(plain, WdfDeviceGetIoTarget(device_), &options));
    EXPECT_EQ(WdfRequestGetStatus(plain), STATUS_INVALID_DEVICE_REQUEST);
    WdfObjectDelete(plain);
    WdfObjectDelete(first);
    WdfObjectDelete(second);
}

}  // namespace
}  // namespace hv::wdf::test
