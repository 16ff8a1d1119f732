// Asynchronous events: any thread posts an event code to a target that lives on the UI thread.
// The target is registered under an id that is never handed out again; a post travels through the
// layer's message-only window and is delivered when the UI thread pumps its messages. Delivery
// holds the registry's (recursive) lock while the target runs, so a thread that unregisters a
// target waits for a delivery in flight to finish, and an event posted to a target that has
// unregistered since is dropped.
#pragma once

#include <uia/event_target.h>

#include <cstdint>
#include <utility>

namespace HV::UIA {

// Enters the target under the next id (ids count up from 1). Answers 0, and registers nothing,
// while the layer is not started.
std::uint32_t registerAsyncEventTarget(EventTarget* target);
// Removes the id's entry; waits while a delivery holds the registry on another thread.
void unregisterAsyncEventTarget(std::uint32_t id);
// Safe from any thread; the answer of the post (false without the layer's window).
bool postAsyncEvent(std::uint32_t id, std::uint32_t code);

// An event target of class T that is registered for as long as it lives. It must be destroyed
// (and so unregistered) before anything it hands events to goes away.
template <class T>
class AsyncEventTarget : public T {
public:
    template <class... Args>
    explicit AsyncEventTarget(Args&&... args) : T(std::forward<Args>(args)...) {
        asyncEventId_ = registerAsyncEventTarget(this);
    }
    ~AsyncEventTarget() override { unregisterAsyncEventTarget(asyncEventId_); }

    std::uint32_t asyncEventId() const { return asyncEventId_; }
    bool postAsyncEvent(std::uint32_t code) const { return HV::UIA::postAsyncEvent(asyncEventId_, code); }

private:
    std::uint32_t asyncEventId_ = 0;
};

}  // namespace HV::UIA
