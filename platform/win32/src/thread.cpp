// Threads: CreateThread over detached pthreads. A thread's handle becomes signalled when the
// thread exits, after the mutexes it still owned have been abandoned.
#include "thread_object.h"

#include <win32/internal/last_error.h>
#include <win32/internal/text.h>
#include <win32/internal/thread_exit.h>
#include <win32/winbase.h>

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>
#include <climits>
#include <cstdlib>
#include <string>

namespace hv::win32 {
namespace {

// The calling thread's object, heap-held so that other thread-exit code can still reach it.
thread_local std::shared_ptr<ThreadObject>* currentThread = nullptr;

void threadExiting(DWORD code) {
    runThreadExitHooks();
    abandonMutexesOfThisThread();
    if (!currentThread) return;
    (*currentThread)->markExited(code);
    delete currentThread;
    currentThread = nullptr;
}

struct ThreadExitGuard {
    // Threads that end without going through CreateThread's start routine (adopted ones, or
    // after ExitThread) are marked exited here; the code is 0 unless one was set before.
    ~ThreadExitGuard() { threadExiting(0); }
};

void setCurrentThread(std::shared_ptr<ThreadObject> object) {
    thread_local ThreadExitGuard guard;
    (void)guard;
    currentThread = new std::shared_ptr<ThreadObject>(std::move(object));
}

struct StartInfo {
    std::shared_ptr<ThreadObject> thread;
    LPTHREAD_START_ROUTINE routine;
    LPVOID parameter;
};

void* threadMain(void* raw) {
    std::unique_ptr<StartInfo> start(static_cast<StartInfo*>(raw));
    auto thread = start->thread;
    setCurrentThread(thread);
    thread->reportStarted(currentThreadId());
    thread->waitWhileSuspended();
    DWORD code = start->routine(start->parameter);
    start.reset();
    threadExiting(code);
    return nullptr;
}

std::shared_ptr<ThreadObject> threadOf(HANDLE handle) {
    if (handle == GetCurrentThread()) return currentThreadObject();
    auto thread = lookupHandleAs<ThreadObject>(handle);
    if (!thread) setLastErrorInternal(ERROR_INVALID_HANDLE);
    return thread;
}

bool validPriority(int priority) {
    switch (priority) {
        case THREAD_PRIORITY_IDLE:
        case THREAD_PRIORITY_LOWEST:
        case THREAD_PRIORITY_BELOW_NORMAL:
        case THREAD_PRIORITY_NORMAL:
        case THREAD_PRIORITY_ABOVE_NORMAL:
        case THREAD_PRIORITY_HIGHEST:
        case THREAD_PRIORITY_TIME_CRITICAL:
            return true;
        default:
            return false;
    }
}

// Real-time scheduling is only asked for when HV_REALTIME_THREADS=1: on a shared machine (and
// as root in CI) a busy time-critical thread must not starve everything else.
void applySchedulingBestEffort(DWORD threadId, int priority) {
    const char* wanted = std::getenv("HV_REALTIME_THREADS");
    if (!wanted || std::string_view(wanted) != "1") return;
    sched_param param{};
    int policy = SCHED_OTHER;
    if (priority == THREAD_PRIORITY_TIME_CRITICAL) {
        policy = SCHED_FIFO;
        param.sched_priority = sched_get_priority_min(SCHED_FIFO) + 10;
    }
    (void)::sched_setscheduler(static_cast<pid_t>(threadId), policy, &param);
}

}  // namespace

ThreadObject::ThreadObject() : exitCode_(STILL_ACTIVE) {}

DWORD ThreadObject::exitCode() {
    std::lock_guard guard(waitLock());
    return exitCode_;
}

void ThreadObject::markExited(DWORD code) {
    std::lock_guard guard(waitLock());
    if (hasExited_) return;
    hasExited_ = true;
    exitCode_ = code;
    exited_.raise();
}

void ThreadObject::reportStarted(DWORD id) {
    std::lock_guard guard(startLock_);
    id_ = id;
    started_ = true;
    startChanged_.notify_all();
}

void ThreadObject::waitUntilStarted() {
    std::unique_lock guard(startLock_);
    startChanged_.wait(guard, [&] { return started_; });
}

void ThreadObject::waitWhileSuspended() {
    std::unique_lock guard(startLock_);
    startChanged_.wait(guard, [&] { return suspendCount_ == 0; });
}

DWORD ThreadObject::suspend() {
    std::lock_guard guard(startLock_);
    return suspendCount_++;
}

DWORD ThreadObject::resume() {
    std::lock_guard guard(startLock_);
    DWORD previous = suspendCount_;
    if (suspendCount_ > 0 && --suspendCount_ == 0) startChanged_.notify_all();
    return previous;
}

std::u16string ThreadObject::description() {
    std::lock_guard guard(startLock_);
    return description_;
}

void ThreadObject::setDescription(std::u16string text) {
    std::lock_guard guard(startLock_);
    description_ = std::move(text);
}

std::shared_ptr<ThreadObject> currentThreadObject() {
    if (!currentThread) {
        auto object = std::make_shared<ThreadObject>();
        object->reportStarted(currentThreadId());
        setCurrentThread(std::move(object));
    }
    return *currentThread;
}

}  // namespace hv::win32

using namespace hv::win32;

extern "C" {

HANDLE CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T stackSize, LPTHREAD_START_ROUTINE startAddress,
                    LPVOID parameter, DWORD creationFlags, LPDWORD threadId) {
    if (!startAddress) {
        setLastErrorInternal(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto thread = std::make_shared<ThreadObject>();
    if (creationFlags & CREATE_SUSPENDED) thread->suspend();
    HANDLE handle = insertHandle(thread);
    if (!handle) return nullptr;

    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    if (stackSize > 0) pthread_attr_setstacksize(&attr, std::max<SIZE_T>(stackSize, PTHREAD_STACK_MIN));
    auto* start = new StartInfo{thread, startAddress, parameter};
    pthread_t pthread;
    int rc = pthread_create(&pthread, &attr, threadMain, start);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        delete start;
        removeHandle(handle);
        setLastErrorInternal(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    thread->waitUntilStarted();
    if (threadId) *threadId = thread->id();
    setLastErrorInternal(ERROR_SUCCESS);
    return handle;
}

void ExitThread(DWORD exitCode) {
    threadExiting(exitCode);
    pthread_exit(nullptr);
}

BOOL GetExitCodeThread(HANDLE handle, LPDWORD exitCode) {
    auto thread = threadOf(handle);
    if (!thread) return FALSE;
    if (!exitCode) {
        setLastErrorInternal(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *exitCode = thread->exitCode();
    return TRUE;
}

DWORD GetThreadId(HANDLE handle) {
    auto thread = threadOf(handle);
    return thread ? thread->id() : 0;
}

DWORD ResumeThread(HANDLE handle) {
    auto thread = threadOf(handle);
    return thread ? thread->resume() : static_cast<DWORD>(-1);
}

// Only a thread that has not started running yet can be held; stopping a running thread at an
// arbitrary point is not something this platform offers.
DWORD SuspendThread(HANDLE handle) {
    auto thread = threadOf(handle);
    if (!thread) return static_cast<DWORD>(-1);
    setLastErrorInternal(ERROR_NOT_SUPPORTED);
    return static_cast<DWORD>(-1);
}

DWORD GetCurrentThreadId() {
    return currentThreadId();
}
HANDLE GetCurrentThread() {
    return reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-2));
}

BOOL SwitchToThread() {
    ::sched_yield();
    return TRUE;
}

BOOL SetThreadPriority(HANDLE handle, int priority) {
    auto thread = threadOf(handle);
    if (!thread) return FALSE;
    if (!validPriority(priority)) {
        setLastErrorInternal(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    thread->setPriority(priority);
    applySchedulingBestEffort(thread->id(), priority);
    return TRUE;
}

int GetThreadPriority(HANDLE handle) {
    auto thread = threadOf(handle);
    return thread ? thread->priority() : THREAD_PRIORITY_ERROR_RETURN;
}

HRESULT SetThreadDescription(HANDLE handle, PCWSTR description) {
    auto thread = threadOf(handle);
    if (!thread) return HRESULT_FROM_WIN32(ERROR_INVALID_HANDLE);
    if (!description) return E_INVALIDARG;
    thread->setDescription(description);
    // The kernel keeps 15 bytes of a thread's name; cut on a character boundary.
    std::string name = toUtf8(description);
    size_t cut = std::min<size_t>(name.size(), 15);
    while (cut > 0 && cut < name.size() && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    name.resize(cut);
    if (thread->id() == currentThreadId()) {
        pthread_setname_np(pthread_self(), name.c_str());
    } else {
        // Through /proc, which is harmless if the thread has already gone.
        std::string path = "/proc/self/task/" + std::to_string(thread->id()) + "/comm";
        int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd >= 0) {
            (void)!::write(fd, name.data(), name.size());
            ::close(fd);
        }
    }
    return S_OK;
}

HRESULT GetThreadDescription(HANDLE handle, PWSTR* description) {
    auto thread = threadOf(handle);
    if (!thread) return HRESULT_FROM_WIN32(ERROR_INVALID_HANDLE);
    if (!description) return E_INVALIDARG;
    std::u16string text = thread->description();
    auto* copy = static_cast<PWSTR>(LocalAlloc(LMEM_FIXED, (text.size() + 1) * sizeof(WCHAR)));
    if (!copy) return E_OUTOFMEMORY;
    text.copy(copy, text.size());
    copy[text.size()] = 0;
    *description = copy;
    return S_OK;
}

}  // extern "C"
