// The one wait routine. Objects are taken under the process-wide wait lock: wait-any takes the
// lowest signalled index, wait-all takes every object in one go or none. Between attempts the
// thread sleeps in ppoll on the descriptors of the objects it still needs.
#include "mutex_object.h"
#include "sync_support.h"

#include <win32/internal/last_error.h>
#include <win32/internal/wait.h>
#include <win32/winbase.h>

#include <poll.h>
#include <sched.h>
#include <unistd.h>
#include <cerrno>
#include <ctime>
#include <vector>

namespace hv::win32 {
namespace {

using Clock = std::int64_t;  // nanoseconds of CLOCK_MONOTONIC

Clock monotonicNow() {
    timespec ts;
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<Clock>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

bool wasAbandoned(KernelObject* object) {
    auto* mutex = dynamic_cast<MutexObject*>(object);
    return mutex && mutex->lastAcquireWasAbandoned();
}

DWORD fail(DWORD error) {
    setLastErrorInternal(error);
    return WAIT_FAILED;
}

}  // namespace

DWORD waitForHandles(DWORD count, const HANDLE* handles, bool waitAll, DWORD timeoutMs, int extraFd) {
    if (count > MAXIMUM_WAIT_OBJECTS || (count == 0 && extraFd < 0) || (count > 0 && !handles))
        return fail(ERROR_INVALID_PARAMETER);

    std::vector<std::shared_ptr<KernelObject>> objects;
    objects.reserve(count);
    for (DWORD i = 0; i < count; ++i) {
        auto object = lookupHandle(handles[i]);
        if (!object || object->waitFd() < 0) return fail(ERROR_INVALID_HANDLE);
        // Wait-all cannot take one object twice; Windows refuses such a list.
        if (waitAll)
            for (const auto& earlier : objects)
                if (earlier == object) return fail(ERROR_INVALID_PARAMETER);
        objects.push_back(std::move(object));
    }

    const bool infinite = timeoutMs == INFINITE;
    const Clock deadline = infinite ? 0 : monotonicNow() + static_cast<Clock>(timeoutMs) * 1'000'000;
    std::vector<pollfd> fds;
    fds.reserve(count + 1);

    for (;;) {
        fds.clear();
        {
            std::lock_guard guard(waitLock());
            if (waitAll) {
                for (const auto& object : objects)
                    if (!object->isSignalled()) fds.push_back(pollfd{object->waitFd(), POLLIN, 0});
                if (fds.empty() && count > 0) {
                    DWORD abandoned = WAIT_FAILED;
                    for (DWORD i = 0; i < count; ++i) {
                        objects[i]->tryAcquire();
                        if (abandoned == WAIT_FAILED && wasAbandoned(objects[i].get())) abandoned = i;
                    }
                    return abandoned == WAIT_FAILED ? WAIT_OBJECT_0 : WAIT_ABANDONED_0 + abandoned;
                }
            } else {
                for (DWORD i = 0; i < count; ++i)
                    if (objects[i]->tryAcquire())
                        return (wasAbandoned(objects[i].get()) ? WAIT_ABANDONED_0 : WAIT_OBJECT_0) + i;
                for (const auto& object : objects) fds.push_back(pollfd{object->waitFd(), POLLIN, 0});
            }
        }
        if (extraFd >= 0) {
            if (fdReadable(extraFd)) return WAIT_OBJECT_0 + count;
            fds.push_back(pollfd{extraFd, POLLIN, 0});
        }

        timespec timeout{};
        if (!infinite) {
            Clock left = deadline - monotonicNow();
            if (left <= 0) return WAIT_TIMEOUT;
            timeout.tv_sec = left / 1'000'000'000;
            timeout.tv_nsec = left % 1'000'000'000;
        }
        int ready = ::ppoll(fds.data(), fds.size(), infinite ? nullptr : &timeout, nullptr);
        if (ready < 0 && errno != EINTR) return fail(ERROR_INVALID_HANDLE);
    }
}

}  // namespace hv::win32

using namespace hv::win32;

extern "C" {

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
    return waitForHandles(1, &handle, false, milliseconds, -1);
}

DWORD WaitForSingleObjectEx(HANDLE handle, DWORD milliseconds, BOOL) {
    return waitForHandles(1, &handle, false, milliseconds, -1);
}

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds) {
    if (count == 0) {
        setLastErrorInternal(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    return waitForHandles(count, handles, waitAll, milliseconds, -1);
}

DWORD WaitForMultipleObjectsEx(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds, BOOL) {
    return WaitForMultipleObjects(count, handles, waitAll, milliseconds);
}

DWORD SleepEx(DWORD milliseconds, BOOL) {
    if (milliseconds == 0) {
        ::sched_yield();
        return 0;
    }
    if (milliseconds == INFINITE) {
        for (;;) ::pause();
    }
    timespec ts{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1'000'000};
    while (::clock_nanosleep(CLOCK_MONOTONIC, 0, &ts, &ts) == EINTR) {
    }
    return 0;
}

void Sleep(DWORD milliseconds) {
    SleepEx(milliseconds, FALSE);
}

}  // extern "C"
