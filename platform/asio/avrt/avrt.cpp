// The multimedia class scheduler stand-in ("Avrt.dll"). A thread joins a task by name and gets a
// handle; the handle takes a priority within the task and ends the membership. The scheduling
// itself is the platform's: here the calls are checked and recorded, nothing is boosted.
//
// Built twice: as the library programs load, and (HV_AVRT_WITHOUT_PRIORITY) as an older library
// that lacks AvSetMmThreadPriority, which a careful caller must refuse to use.
#include <avrt/avrt.h>
#include <avrt/avrt_record.h>

#include <win32/windows.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#define AVRT_EXPORT extern "C" DECLSPEC_EXPORT

namespace {

// The tasks Windows configures under the scheduler's "Tasks" key.
constexpr const char16_t* kTasks[] = {u"Audio",    u"Capture",   u"Distribution",  u"Games",
                                      u"Playback", u"Pro Audio", u"Window Manager"};

struct Membership {
    DWORD threadId;
    DWORD taskIndex;
    int priority;
};

struct State {
    std::mutex lock;
    std::map<std::uintptr_t, Membership> members;
    std::uintptr_t nextHandle = 0xA7000;
    DWORD nextTaskIndex = 1;
    HvAvrtRecord record{0, 0, 0, -100, 0, {}};
};

// Goes with the library: nothing of it outlives an unload.
State& state() {
    static State s;
    return s;
}

// The membership behind a handle, under the lock; the end of the map (last error set) for none.
std::map<std::uintptr_t, Membership>::iterator findMember(State& s, HANDLE avrtHandle) {
    auto it = s.members.find(reinterpret_cast<std::uintptr_t>(avrtHandle));
    if (it == s.members.end()) SetLastError(ERROR_INVALID_HANDLE);
    return it;
}

bool equalNoCase(const char16_t* a, const char16_t* b) {
    for (; *a && *b; ++a, ++b) {
        auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c - u'A' + u'a') : c; };
        if (lower(*a) != lower(*b)) return false;
    }
    return *a == *b;
}

bool knownTask(const char16_t* name) {
    return std::any_of(std::begin(kTasks), std::end(kTasks),
                       [&](const char16_t* t) { return equalNoCase(t, name); });
}

}  // namespace

AVRT_EXPORT HANDLE AvSetMmThreadCharacteristicsW(LPCWSTR taskName, LPDWORD taskIndex) {
    if (!taskName || !taskIndex) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (!knownTask(taskName)) {
        SetLastError(ERROR_INVALID_TASK_NAME);
        return nullptr;
    }
    State& s = state();
    std::lock_guard guard(s.lock);
    // An index names an existing task instance; 0 asks for a new one.
    if (*taskIndex != 0 && *taskIndex >= s.nextTaskIndex) {
        SetLastError(ERROR_INVALID_TASK_INDEX);
        return nullptr;
    }
    if (*taskIndex == 0) *taskIndex = s.nextTaskIndex++;
    const std::uintptr_t handle = s.nextHandle;
    s.nextHandle += 4;
    s.members[handle] = Membership{GetCurrentThreadId(), *taskIndex, AVRT_PRIORITY_NORMAL};
    ++s.record.joins;
    ++s.record.activeTasks;
    s.record.lastThreadId = GetCurrentThreadId();
    const std::size_t length = std::min<std::size_t>(std::char_traits<char16_t>::length(taskName), 31);
    std::memcpy(s.record.lastTask, taskName, length * sizeof(char16_t));
    s.record.lastTask[length] = 0;
    return reinterpret_cast<HANDLE>(handle);
}

#ifndef HV_AVRT_WITHOUT_PRIORITY
AVRT_EXPORT BOOL AvSetMmThreadPriority(HANDLE avrtHandle, AVRT_PRIORITY priority) {
    if (priority < AVRT_PRIORITY_VERYLOW || priority > AVRT_PRIORITY_CRITICAL) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    State& s = state();
    std::lock_guard guard(s.lock);
    auto it = findMember(s, avrtHandle);
    if (it == s.members.end()) return FALSE;
    it->second.priority = priority;
    s.record.lastPriority = priority;
    return TRUE;
}
#endif

AVRT_EXPORT BOOL AvRevertMmThreadCharacteristics(HANDLE avrtHandle) {
    State& s = state();
    std::lock_guard guard(s.lock);
    auto it = findMember(s, avrtHandle);
    if (it == s.members.end()) return FALSE;
    s.members.erase(it);
    ++s.record.reverts;
    --s.record.activeTasks;
    return TRUE;
}

AVRT_EXPORT void HvAvrtReadRecord(HvAvrtRecord* record) {
    if (!record) return;
    State& s = state();
    std::lock_guard guard(s.lock);
    *record = s.record;
}
