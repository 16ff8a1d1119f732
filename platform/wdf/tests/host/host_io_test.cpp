// Requests through the host: buffered I/O rules and the longest buffers, pending and cancelled requests,
// handles closed with requests running, surprise removal with a handle open, and the process's events and
// memory used by the driver.
#include "client_budget.h"
#include "host_fixture.h"
#include "raw_client.h"

#include <win32/internal/device_io.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace hv::wdfhost::test {
namespace {

// Adds two helpers for overlapped requests to the host fixture. pend sends a request that the
// driver must park. resultOf blocks until a request ends and turns its outcome into a Win32 error
// code.
class HostIo : public HostFixture {
protected:
    // Sends an overlapped request that pends; fails the test unless it does.
    static void pend(HANDLE device, Overlapped& overlapped, DWORD code = kPend) {
        DWORD returned;
        // With an overlapped record, a request still running makes DeviceIoControl return FALSE
        // with ERROR_IO_PENDING. Both are checked, so a request answered at once fails the test.
        EXPECT_FALSE(DeviceIoControl(device, code, nullptr, 0, nullptr, 0, &returned, &overlapped.record));
        EXPECT_EQ(GetLastError(), DWORD(ERROR_IO_PENDING));
    }
    // The Win32 error a finished overlapped request reports (0 for success).
    static DWORD resultOf(HANDLE device, Overlapped& overlapped, DWORD* bytes = nullptr) {
        DWORD transferred = 0;
        // The TRUE argument makes GetOverlappedResult wait on the record's event, so resultOf
        // returns only after the request has ended.
        BOOL ok = GetOverlappedResult(device, &overlapped.record, &transferred, TRUE);
        if (bytes) *bytes = transferred;
        // GetLastError is read straight after the failed call, before anything else can overwrite
        // it.
        return ok ? 0 : GetLastError();
    }
};

TEST_F(HostIo, BufferedRequestsFollowTheFrameworkSizeRules) {
    HANDLE device = openDevice();
    ASSERT_NE(device, INVALID_HANDLE_VALUE);
    // error is the Win32 error the call must give, 0 for success, and returned is the byte count
    // it must report.
    struct Case {
        const char* what;
        DWORD inputSize;
        DWORD outputSize;
        DWORD error;
        DWORD returned;
    };
    const Case cases[] = {
        {"output as large as the input", 5, 5, 0, 5},
        {"output larger than the input", 5, 9, 0, 5},
        {"output smaller than the minimum", 5, 4, ERROR_INSUFFICIENT_BUFFER, 0},
        {"no input at all", 0, 8, ERROR_INSUFFICIENT_BUFFER, 0},
    };
    for (const Case& c : cases) {
        unsigned char buffer[16];
        // The buffer is refilled for every case, so byte i always starts as 0x10 + i. The echo
        // answers each byte inverted, so 0x10 comes back as 0xEF.
        for (int i = 0; i < 16; ++i) buffer[i] = static_cast<unsigned char>(0x10 + i);
        // returned starts at 77, so the check below shows that the call wrote 0 on failure and the
        // input size on success.
        DWORD returned = 77;
        BOOL ok =
            DeviceIoControl(device, kEcho, buffer, c.inputSize, buffer, c.outputSize, &returned, nullptr);
        EXPECT_EQ(ok ? 0u : GetLastError(), c.error) << c.what;
        EXPECT_EQ(returned, c.returned) << c.what;
        // Contents are checked only when the call succeeded. This also keeps the no-input case,
        // where inputSize is 0, from indexing buffer[-1].
        if (!c.error) {
            EXPECT_EQ(buffer[0], 0xEF) << c.what;
            // The cast keeps the low byte of the inverted int. For inputSize 5, byte 4 started as
            // 0x14 and must read ~0x14, which is 0xEB.
            EXPECT_EQ(buffer[c.inputSize - 1], static_cast<unsigned char>(~(0x10 + c.inputSize - 1)))
                << c.what;
            // With inputSize 5, byte 5 must still hold 0x15, even in the case whose output size of
            // 9 left room past the reply.
            EXPECT_EQ(buffer[c.inputSize], 0x10 + c.inputSize)
                << c.what << ": bytes beyond the reply are untouched";
        }
    }

    // One system buffer serves input and output in buffered I/O; direct I/O has its own output.
    Info info{};
    DWORD returned;
    char input[4] = {};
    // A 4-byte input is passed so the driver has an input buffer to compare with the output
    // buffer.
    ASSERT_TRUE(DeviceIoControl(device, kInfo, input, 4, &info, sizeof info, &returned, nullptr));
    EXPECT_EQ(info.sameBuffer, 1u);
    ASSERT_TRUE(DeviceIoControl(device, kInfoDirect, input, 4, &info, sizeof info, &returned, nullptr));
    EXPECT_EQ(info.sameBuffer, 0u);

    EXPECT_FALSE(DeviceIoControl(device, code(0x9FF), nullptr, 0, nullptr, 0, &returned, nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_FUNCTION)) << "a code the driver does not serve";
    EXPECT_FALSE(DeviceIoControl(device, kEcho, nullptr, 4, nullptr, 0, &returned, nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NOACCESS)) << "a size without a buffer";
    // A made-up handle value that the process was never given is refused as invalid.
    EXPECT_FALSE(
        DeviceIoControl(reinterpret_cast<HANDLE>(0x7770), kEcho, nullptr, 0, nullptr, 0, &returned, nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    CloseHandle(device);
}

// The boundary is tested on both sides. A full mebibyte each way succeeds, and a byte more on
// either side fails with ERROR_NO_SYSTEM_RESOURCES.
TEST_F(HostIo, BuffersLongerThanTheHostTakesAreRefusedAndTheHandleServesOn) {
    HANDLE device = openDevice();
    ASSERT_NE(device, INVALID_HANDLE_VALUE);
    // One request's buffers stay within a mebibyte, what the host may hold for one request.
    constexpr DWORD kLongest = 1u << 20;
    struct Case {
        const char* what;
        DWORD inputSize;
        DWORD outputSize;
        DWORD error;
    };
    const Case cases[] = {
        {"the longest input and output", kLongest, kLongest, 0},
        {"an input a byte longer", kLongest + 1, kLongest + 1, ERROR_NO_SYSTEM_RESOURCES},
        {"an output a byte longer", 1, kLongest + 1, ERROR_NO_SYSTEM_RESOURCES},
        {"a short request after them", 3, 3, 0},
    };
    // One byte longer than kLongest, so the over-long cases pass a real buffer of the size they
    // claim. Any refusal then comes from the limit, not from a bad address.
    std::vector<unsigned char> buffer(kLongest + 1);
    for (const Case& c : cases) {
        // Every byte starts as 0x5A, so after a successful echo the last input byte reads ~0x5A,
        // which is 0xA5.
        std::fill(buffer.begin(), buffer.end(), 0x5A);
        DWORD returned = 77;
        BOOL ok = DeviceIoControl(device, kEcho, buffer.data(), c.inputSize, buffer.data(), c.outputSize,
                                  &returned, nullptr);
        EXPECT_EQ(ok ? 0u : GetLastError(), c.error) << c.what;
        if (!c.error) {
            // A successful echo reports the input size, however much larger the output buffer is.
            EXPECT_EQ(returned, c.inputSize) << c.what;
            EXPECT_EQ(buffer[c.inputSize - 1], 0xA5) << c.what;
        }
    }
    CloseHandle(device);
}

// Parks requests on one handle until their buffers and records fill its bound exactly. It then
// shows that one byte more is refused, and that the handle serves again once requests end.
TEST_F(HostIo, RequestsOfOneHandleHoldAtMostTheirBoundInBytesAndTheHandleServesOnOnceTheyEnd) {
    HANDLE device = openDevice(true);
    ASSERT_NE(device, INVALID_HANDLE_VALUE);
    // What the host holds for one handle's requests: 16 MiB of input and output buffers, with the
    // records of the handle and its requests.
    constexpr DWORD kMebibyte = 1u << 20;
    // kFirst is a mebibyte less the records of 16 requests and of the handle. So kFirst plus 15
    // full mebibytes plus those records makes exactly 16 MiB.
    constexpr int kHeldToTheBound = 16;
    constexpr DWORD kFirst =
        kMebibyte - (kHeldToTheBound * ClientBudget::kRequestBytes + ClientBudget::kConnectionBytes);
    std::vector<unsigned char> buffer(kMebibyte, 0x5A);
    // Parked in the driver: half hold their input, half their output; together exactly the bound.
    std::vector<Overlapped> held(kHeldToTheBound);
    auto pendHolding = [&](Overlapped& overlapped, DWORD input, DWORD output) {
        DWORD returned;
        EXPECT_FALSE(DeviceIoControl(device, kPend, input ? buffer.data() : nullptr, input,
                                     output ? buffer.data() : nullptr, output, &returned,
                                     &overlapped.record));
        EXPECT_EQ(GetLastError(), DWORD(ERROR_IO_PENDING));
    };
    // i = 0 takes kFirst of output. Odd i take a mebibyte of input, and even i from 2 take a
    // mebibyte of output. That is 15 MiB plus kFirst of buffers in all.
    for (int i = 0; i < kHeldToTheBound; ++i)
        pendHolding(held[i], i % 2 ? kMebibyte : 0, i % 2 ? 0 : (i ? kMebibyte : kFirst));

    // A byte more is refused as by a busy device.
    Overlapped over;
    // A 1-byte input over the full bound, sent overlapped. Its refusal is read further down.
    pendHolding(over, 1, 0);
    Info info{};
    DWORD bytes;
    EXPECT_FALSE(DeviceIoControl(device, kInfo, nullptr, 0, &info, sizeof info, &bytes, nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_BUSY)) << "a synchronous one over the bound";
    // Refused in the order they came, so the first's answer is in by now.
    EXPECT_FALSE(GetOverlappedResult(device, &over.record, &bytes, FALSE));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_BUSY)) << "one byte over the bound";

    // A request that ends makes room for as much again.
    ASSERT_TRUE(CancelIoEx(device, &held[0].record));
    EXPECT_EQ(resultOf(device, held[0]), DWORD(ERROR_OPERATION_ABORTED));
    // It leaves room for the record of the request that completes the others.
    pendHolding(held[0], kFirst - ClientBudget::kRequestBytes, 0);
    // With only a bare record free, a request that also carries sizeof info bytes of output does
    // not fit.
    EXPECT_FALSE(DeviceIoControl(device, kInfo, nullptr, 0, &info, sizeof info, &bytes, nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_BUSY)) << "the room is taken by the request sent into it";

    DWORD returned;
    Overlapped complete;
    // kCompletePending carries no buffers, so it needs only the one record left free.
    EXPECT_FALSE(
        DeviceIoControl(device, kCompletePending, nullptr, 0, nullptr, 0, &returned, &complete.record));
    EXPECT_EQ(resultOf(device, complete), 0u);
    for (auto& request : held) EXPECT_EQ(resultOf(device, request), 0u);
    resultOf(device, over);  // ended here too when it was let through
    EXPECT_TRUE(DeviceIoControl(device, kInfo, nullptr, 0, &info, sizeof info, &bytes, nullptr))
        << "served again once the held requests ended";
    CloseHandle(device);
}

// Fills four handles to their 16 MiB each. It then shows that a further handle is refused until a
// request ends, and that everything held drains to 0 once the handles close.
TEST_F(HostIo, HandlesOfOneProcessTogetherHoldAtMostItsBoundAndMoreHandlesBuyNoMore) {
    // What the host holds for one process: four handles at their 16 MiB, whatever it opens beside.
    constexpr DWORD kMebibyte = 1u << 20;
    constexpr int kHandlesAtTheirBound = 4;
    constexpr int kHeldPerHandle = 16;
    // The first of each handle leaves room for the records of the handle and its requests.
    constexpr DWORD kFirst =
        kMebibyte - (kHeldPerHandle * ClientBudget::kRequestBytes + ClientBudget::kConnectionBytes);
    std::vector<unsigned char> buffer(kMebibyte, 0x5A);
    std::vector<HANDLE> full;
    std::vector<Overlapped> held(kHandlesAtTheirBound * kHeldPerHandle);
    for (int h = 0; h < kHandlesAtTheirBound; ++h) {
        full.push_back(openDevice(true));
        ASSERT_NE(full.back(), INVALID_HANDLE_VALUE);
        for (int i = 0; i < kHeldPerHandle; ++i) {
            DWORD returned;
            // The first request on each handle takes kFirst of input and the other 15 take a full
            // mebibyte. This leaves each handle's records exactly within its 16 MiB.
            EXPECT_FALSE(DeviceIoControl(full.back(), kPend, buffer.data(), i ? kMebibyte : kFirst, nullptr,
                                         0, &returned, &held[h * kHeldPerHandle + i].record));
            EXPECT_EQ(GetLastError(), DWORD(ERROR_IO_PENDING));
        }
    }
    // The requests reach the host in their own time.
    const std::size_t atTheBound = std::size_t(kHandlesAtTheirBound) * kHeldPerHandle * kMebibyte;
    // Each handle holds 15 MiB plus kFirst of buffers with 17 records, which is 16 MiB. Four make
    // 64 MiB, so clientBytesHeld counts records as well as buffers.
    ASSERT_TRUE(eventually([&] { return host_->clientBytesHeld() == atTheBound; }))
        << host_->clientBytesHeld() << " bytes held";

    // A handle of its own costs its record too: there is no room to keep it.
    RawClient fifth;
    EXPECT_FALSE(fifth.open()) << "a fifth handle of a process at its bound";
    EXPECT_EQ(fifth.endedStatus(), wire::kStatusNoRoom) << "refused as by a busy device";
    HANDLE sixth = openDevice();
    EXPECT_EQ(sixth, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_BUSY)) << "read as a busy device, not one that went away";
    // The handle is closed only if the open was wrongly served, so a failing check does not leak
    // it.
    if (sixth != INVALID_HANDLE_VALUE) CloseHandle(sixth);

    // A request of another handle that ends makes room for it.
    ASSERT_TRUE(CancelIoEx(full[0], &held[0].record));
    EXPECT_EQ(resultOf(full[0], held[0]), DWORD(ERROR_OPERATION_ABORTED));
    HANDLE another = openDevice();
    ASSERT_NE(another, INVALID_HANDLE_VALUE);
    unsigned char byte = 0x5A;
    DWORD returned = 0;
    EXPECT_TRUE(DeviceIoControl(another, kEcho, &byte, 1, &byte, 1, &returned, nullptr));
    CloseHandle(another);
    for (HANDLE device : full) CloseHandle(device);
    // held[0] has already ended and its event stays set. The rest end when their handle closes, so
    // every wait returns.
    for (auto& request : held) WaitForSingleObject(request.record.hEvent, INFINITE);  // ended by the close
    EXPECT_TRUE(eventually([&] { return host_->clientBytesHeld() == 0; }))
        << host_->clientBytesHeld() << " bytes still held";
}

// Three requests are parked. One is cancelled by its record, the driver completes the others, and
// then CancelIo and CancelIoEx are compared.
TEST_F(HostIo, PendingRequestsEndByCancelOrByTheDriver) {
    HANDLE device = openDevice(true);
    ASSERT_NE(device, INVALID_HANDLE_VALUE);
    Overlapped first, second, third;
    pend(device, first);
    pend(device, second);
    pend(device, third);
    DWORD bytes;
    // Requests of one thread reach the driver in order: once this one is answered, all three pend there.
    Info info{};
    ASSERT_TRUE(DeviceIoControl(device, kInfo, nullptr, 0, &info, sizeof info, &bytes, nullptr));
    // ERROR_IO_INCOMPLETE means the first request is still parked, not refused.
    EXPECT_FALSE(GetOverlappedResult(device, &first.record, &bytes, FALSE));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_IO_INCOMPLETE));

    // One request, picked by its record.
    ASSERT_TRUE(CancelIoEx(device, &second.record));
    EXPECT_EQ(resultOf(device, second), DWORD(ERROR_OPERATION_ABORTED));
    // sawEvent polls the log of debug lines starting "hvtest: " that the fixture captures, because
    // the driver writes its cancel line on its own time.
    EXPECT_TRUE(sawEvent("request-cancel"));
    EXPECT_FALSE(GetOverlappedResult(device, &first.record, &bytes, FALSE)) << "the others still pend";

    // The driver completes the rest.
    Overlapped complete;
    DWORD returned;
    EXPECT_FALSE(
        DeviceIoControl(device, kCompletePending, nullptr, 0, nullptr, 0, &returned, &complete.record));
    EXPECT_EQ(resultOf(device, complete), 0u);
    // first had no output buffer, so a success must also report 0 bytes.
    EXPECT_EQ(resultOf(device, first, &bytes), 0u);
    EXPECT_EQ(bytes, 0u) << "no output buffer, so no bytes";
    EXPECT_EQ(resultOf(device, third), 0u);

    // CancelIo takes what the calling thread sent; CancelIoEx finds nothing once all ended.
    Overlapped mine;
    pend(device, mine);
    ASSERT_TRUE(CancelIo(device));
    EXPECT_EQ(resultOf(device, mine), DWORD(ERROR_OPERATION_ABORTED));
    // mine has already ended, so CancelIoEx has nothing to find and fails.
    EXPECT_FALSE(CancelIoEx(device, &mine.record));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_FOUND));
    CloseHandle(device);
}

// While the device is suspended, a cancel takes a request from the queue, and a request left
// queued is presented only on resume.
TEST_F(HostIo, RequestHeldOutOfD0IsCancelledOnTheQueueOrPresentedOnResume) {
    HANDLE device = openDevice(true);
    ASSERT_NE(device, INVALID_HANDLE_VALUE);
    std::string error;
    ASSERT_TRUE(host_->suspend(device_, &error)) << error;
    unsigned char held[4] = {1, 2, 3, 4};
    Overlapped cancelled, presented;
    DWORD returned;
    EXPECT_FALSE(DeviceIoControl(device, kEcho, held, 4, held, 4, &returned, &cancelled.record));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_IO_PENDING));
    unsigned char later[2] = {7, 8};
    EXPECT_FALSE(DeviceIoControl(device, kEcho, later, 2, later, 2, &returned, &presented.record));
    // The 20 ms pause gives a host that wrongly serves the request time to answer before the
    // check.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(GetOverlappedResult(device, &presented.record, &returned, FALSE))
        << "held while the device sleeps";

    ASSERT_TRUE(CancelIoEx(device, &cancelled.record));
    EXPECT_EQ(resultOf(device, cancelled), DWORD(ERROR_OPERATION_ABORTED));
    EXPECT_TRUE(sawEvent("canceled-on-queue"));

    ASSERT_TRUE(host_->resume(device_, &error)) << error;
    // The echo of {7, 8} returns 2 bytes, and ~0x07 is 0xF8.
    EXPECT_EQ(resultOf(device, presented, &returned), 0u);
    EXPECT_EQ(returned, 2u);
    EXPECT_EQ(later[0], 0xF8);
    CloseHandle(device);
}

TEST_F(HostIo, ClosingAHandleWithRequestsRunningCleansUpThenCloses) {
    HANDLE device = openDevice(true);
    ASSERT_NE(device, INVALID_HANDLE_VALUE);
    HANDLE other = openDevice();
    Overlapped a, b;
    pend(device, a);
    pend(device, b);
    Info info{};
    DWORD bytes;
    // Requests of one thread reach the driver in order, so once this synchronous one is answered
    // both pends are parked.
    ASSERT_TRUE(
        DeviceIoControl(device, kInfo, nullptr, 0, &info, sizeof info, &bytes, nullptr));  // after the pends
    // One block for each of the two open handles plus the device's, which makes 3.
    EXPECT_EQ(hv::wdfhost::poolUsageOfTag(kPoolTag).liveBlocks, 3u) << "two file blocks and the device's";
    ASSERT_TRUE(CloseHandle(device));
    // Cleanup has run when CloseHandle returns: the driver completed the handle's requests there.
    auto log = events();
    EXPECT_NE(std::find(log.begin(), log.end(), "cleanup"), log.end());
    EXPECT_EQ(WaitForSingleObject(a.record.hEvent, 5000), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(b.record.hEvent, 5000), WAIT_OBJECT_0);
    EXPECT_EQ(static_cast<std::uint32_t>(a.record.Internal), 0xC0000120u) << "STATUS_CANCELLED";
    EXPECT_TRUE(sawEvent("close"));
    // The closed handle's block goes once its close has run, so the count, dropping from 3 to 2,
    // is polled rather than read once.
    EXPECT_TRUE(eventually([] { return hv::wdfhost::poolUsageOfTag(kPoolTag).liveBlocks == 2; }));

    // The other handle was never touched.
    unsigned char byte = 0x0F;
    DWORD returned;
    EXPECT_TRUE(DeviceIoControl(other, kEcho, &byte, 1, &byte, 1, &returned, nullptr));
    // 0x0F inverted is 0xF0, so the other handle still echoes.
    EXPECT_EQ(byte, 0xF0);
    CloseHandle(other);
}

TEST_F(HostIo, SurpriseRemovalWithAHandleOpen) {
    HANDLE device = openDevice(true);
    ASSERT_NE(device, INVALID_HANDLE_VALUE);
    // The path is kept so it can be opened again after the interface goes away.
    auto path = interfacePaths().at(0);
    Overlapped pended;
    pend(device, pended);
    Info info{};
    DWORD bytes;
    ASSERT_TRUE(
        DeviceIoControl(device, kInfo, nullptr, 0, &info, sizeof info, &bytes, nullptr));  // after the pend
    // Clearing the log means the checks below see only events from the removal, including the
    // count of smio-cleanup.
    clearEvents();
    std::string error;
    ASSERT_TRUE(host_->unplug(device_, &error)) << error;
    EXPECT_EQ(resultOf(device, pended), DWORD(ERROR_OPERATION_ABORTED))
        << "the purge cancels what the driver parked";
    EXPECT_TRUE(interfacePaths().empty());
    // The saved path no longer opens, because the interface is gone with the device.
    EXPECT_EQ(open(path), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));

    // Requests on the open handle fail as on a removed device: the queue no longer accepts.
    unsigned char byte = 1;
    DWORD returned;
    Overlapped late;
    EXPECT_FALSE(DeviceIoControl(device, kEcho, &byte, 1, &byte, 1, &returned, &late.record));
    EXPECT_EQ(resultOf(device, late), DWORD(ERROR_BAD_COMMAND));
    auto devices = host_->devices();
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0].state, "removed (1 handles open)");
    for (const char* event : {"surprise-removal", "release-hardware", "smio-flush"})
        EXPECT_TRUE(sawEvent(event)) << event;
    // countEvents reads the log once without waiting, so this checks that the line has not
    // appeared so far.
    EXPECT_EQ(countEvents("smio-cleanup"), 0u) << "the device object stays while the handle is open";

    CloseHandle(device);
    // Closing the last handle lets the removal finish, so the device is gone and every pool block
    // of the driver is freed.
    EXPECT_TRUE(host_->waitForRemovals(std::chrono::seconds(5)));
    EXPECT_TRUE(sawEvent("smio-cleanup"));
    EXPECT_TRUE(host_->devices().empty());
    EXPECT_EQ(hv::wdfhost::poolUsageOfTag(kPoolTag).liveBlocks, 0u);
}

TEST_F(HostIo, DriverUsesTheProcessesEventsAndMemory) {
    HANDLE device = openDevice();
    ASSERT_NE(device, INVALID_HANDLE_VALUE);
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    // The handle value is widened to 8 bytes, the record a 64-bit caller passes.
    std::uint64_t handle = reinterpret_cast<std::uintptr_t>(event);
    DWORD returned;
    ASSERT_TRUE(DeviceIoControl(device, kSignalEvent, &handle, 8, nullptr, 0, &returned, nullptr));
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
    // The first wait takes the signal, so the second finds the auto-reset event unset.
    EXPECT_EQ(WaitForSingleObject(event, 0), DWORD(WAIT_TIMEOUT)) << "an auto-reset event is taken once";

    // From the driver's timer (dispatch level), with the reference held across the request.
    TimerSignal timer{handle, 10, 0};
    // The wait allows up to 5 s because the signal comes from the driver's timer.
    ASSERT_TRUE(DeviceIoControl(device, kTimerSignal, &timer, sizeof timer, nullptr, 0, &returned, nullptr));
    EXPECT_EQ(WaitForSingleObject(event, 5000), WAIT_OBJECT_0);

    // A range across a page boundary of a VirtualAlloc block.
    auto* block = static_cast<unsigned char*>(
        VirtualAlloc(nullptr, 3 * 4096, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    ASSERT_NE(block, nullptr);
    std::memset(block, 0x33, 3 * 4096);
    // 12 bytes from 6 before the page boundary span addresses 4090 to 4101. So 4089 and 4102 must
    // stay 0x33, and before gets the first 4 bytes as they were.
    WriteMemory write{reinterpret_cast<std::uintptr_t>(block + 4096 - 6), 12, 0xC3};
    std::uint32_t before = 0;
    ASSERT_TRUE(DeviceIoControl(device, kWriteMemory, &write, sizeof write, &before, 4, &returned, nullptr));
    EXPECT_EQ(before, 0x33333333u);
    EXPECT_EQ(block[4096 - 7], 0x33);
    EXPECT_EQ(block[4096 - 6], 0xC3);
    EXPECT_EQ(block[4096 + 5], 0xC3);
    EXPECT_EQ(block[4096 + 6], 0x33);
    VirtualFree(block, 0, MEM_RELEASE);
    CloseHandle(event);
    CloseHandle(device);
}

TEST_F(HostIo, ThirtyTwoBitCallerIsFlaggedAndPassesShortHandles) {
    // The 32-bit flag is set only around the open, so is32Bit below shows the handle kept what it
    // was opened with.
    hv::win32::setEmulated32BitProcess(true);
    HANDLE device = openDevice();
    hv::win32::setEmulated32BitProcess(false);
    ASSERT_NE(device, INVALID_HANDLE_VALUE);
    Info info{};
    DWORD returned;
    ASSERT_TRUE(DeviceIoControl(device, kInfo, nullptr, 0, &info, sizeof info, &returned, nullptr));
    EXPECT_EQ(info.is32Bit, 1u);
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::uint64_t handle = reinterpret_cast<std::uintptr_t>(event);
    // The low 32 bits of the handle value are what a 32-bit caller passes.
    std::uint32_t handle32 = static_cast<std::uint32_t>(handle);
    EXPECT_FALSE(DeviceIoControl(device, kSignalEvent, &handle, 8, nullptr, 0, &returned, nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER)) << "8 bytes are a 64-bit caller's record";
    ASSERT_TRUE(DeviceIoControl(device, kSignalEvent, &handle32, 4, nullptr, 0, &returned, nullptr));
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
    CloseHandle(event);
    CloseHandle(device);
}

TEST_F(HostIo, HandlesAndAddressesTheProcessDoesNotHaveAreRefused) {
    HANDLE device = openDevice();
    ASSERT_NE(device, INVALID_HANDLE_VALUE);
    HANDLE semaphore = CreateSemaphoreW(nullptr, 0, 1, nullptr);
    struct Case {
        const char* what;
        std::uint64_t handle;
        const char* event;
    };
    // Each case names the log line the driver must write, with the status it got for that handle.
    const Case handles[] = {
        {"a handle the process does not have", 0x7770, "signal-event C0000008"},
        {"a handle that is not an event", reinterpret_cast<std::uintptr_t>(semaphore),
         "signal-event C0000024"},
        {"the device handle itself", reinterpret_cast<std::uintptr_t>(device), "signal-event C0000024"},
    };
    for (const Case& c : handles) {
        DWORD returned;
        std::uint64_t handle = c.handle;
        // The handle is copied to a local so that its address can be passed as the 8-byte input.
        EXPECT_FALSE(DeviceIoControl(device, kSignalEvent, &handle, 8, nullptr, 0, &returned, nullptr))
            << c.what;
        EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE)) << c.what;
        EXPECT_TRUE(sawEvent(c.event)) << c.what;
    }

    auto* block =
        static_cast<unsigned char*>(VirtualAlloc(nullptr, 4096, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    std::vector<unsigned char> heap(4096);
    struct Range {
        const char* what;
        std::uint64_t address;
        std::uint32_t length;
    };
    // The block is one page, so 16 bytes from byte 4090 run 10 bytes past its end. The heap vector
    // is not from VirtualAlloc at all.
    const Range ranges[] = {
        {"heap memory (no VirtualAlloc block)", reinterpret_cast<std::uintptr_t>(heap.data()), 16},
        {"a range running past its block", reinterpret_cast<std::uintptr_t>(block + 4090), 16},
        {"an address of nothing", 0x10, 16},
    };
    for (const Range& r : ranges) {
        WriteMemory write{r.address, r.length, 0xEE};
        DWORD returned;
        EXPECT_FALSE(
            DeviceIoControl(device, kWriteMemory, &write, sizeof write, nullptr, 0, &returned, nullptr))
            << r.what;
        EXPECT_EQ(GetLastError(), DWORD(ERROR_NOACCESS)) << r.what;
    }
    // The vector starts zeroed, so a 0 here shows that no 0xEE write reached it.
    EXPECT_EQ(heap[0], 0) << "nothing was written";
    EXPECT_TRUE(sawEvent("probe-failed C0000005"));
    VirtualFree(block, 0, MEM_RELEASE);
    CloseHandle(semaphore);
    CloseHandle(device);
}

}  // namespace
}  // namespace hv::wdfhost::test
