// Asynchronous events: ids, delivery on the UI thread through the message-only window, posts from
// several threads, and the registry lock that delivery holds while a target runs.
#include "uia_test_support.h"

#include <uia/async_event.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace {

using HV::UIA::AsyncEventTarget;

// Records every event it gets, with the thread it ran on.
class Recorder : public HV::UIA::EventTarget {
public:
    std::vector<std::uint32_t> codes;
    std::vector<void*> data;
    std::vector<std::thread::id> threads;
    bool handleEvent(std::uint32_t code, void* eventData, std::uintptr_t) override {
        codes.push_back(code);
        data.push_back(eventData);
        threads.push_back(std::this_thread::get_id());
        return true;
    }
};

// Runs a function for every event it gets.
class Callback : public HV::UIA::EventTarget {
public:
    std::function<void(std::uint32_t)> onEvent;
    bool handleEvent(std::uint32_t code, void*, std::uintptr_t) override {
        if (onEvent) onEvent(code);
        return true;
    }
};

class AsyncEvents : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(layer.started()); }

    HV::UIA::test::TempRoot root;
    HV::UIA::test::StartedLayer layer;
};

TEST_F(AsyncEvents, IdsCountUpAndAreNeverHandedOutAgain) {
    Recorder a;
    Recorder b;
    Recorder c;
    const std::uint32_t first = HV::UIA::registerAsyncEventTarget(&a);
    const std::uint32_t second = HV::UIA::registerAsyncEventTarget(&b);
    EXPECT_GE(first, 1u);
    EXPECT_EQ(second, first + 1);
    HV::UIA::unregisterAsyncEventTarget(first);
    EXPECT_EQ(HV::UIA::registerAsyncEventTarget(&c), second + 1);

    // A post to the retired id does not reach the target that took the next id.
    EXPECT_TRUE(HV::UIA::postAsyncEvent(first, 7));
    HV::UIA::test::pumpMessages();
    EXPECT_TRUE(a.codes.empty());
    EXPECT_TRUE(c.codes.empty());
    HV::UIA::unregisterAsyncEventTarget(second);
    HV::UIA::unregisterAsyncEventTarget(second + 1);
}

TEST_F(AsyncEvents, DeliveredOnTheUIThreadWhenItPumpsAndDroppedAfterUnregistering) {
    AsyncEventTarget<Recorder> target;
    ASSERT_NE(target.asyncEventId(), 0u);
    EXPECT_TRUE(target.postAsyncEvent(41));
    EXPECT_TRUE(target.postAsyncEvent(42));
    EXPECT_TRUE(target.codes.empty()) << "nothing arrives before the UI thread pumps";
    HV::UIA::test::pumpMessages();
    EXPECT_EQ(target.codes, (std::vector<std::uint32_t>{41, 42}));
    EXPECT_EQ(target.data, (std::vector<void*>{nullptr, nullptr}));
    EXPECT_EQ(target.threads[0], std::this_thread::get_id());

    // Posted, then unregistered before the UI thread got to it.
    Recorder late;
    const std::uint32_t id = HV::UIA::registerAsyncEventTarget(&late);
    EXPECT_TRUE(HV::UIA::postAsyncEvent(id, 5));
    HV::UIA::unregisterAsyncEventTarget(id);
    EXPECT_TRUE(HV::UIA::postAsyncEvent(0xFFFFFFF0u, 5)) << "an id never handed out is posted all the same";
    HV::UIA::test::pumpMessages();
    EXPECT_TRUE(late.codes.empty());
}

TEST_F(AsyncEvents, TheWindowIsMessageOnlyAndGoesWithTheLayer) {
    HWND window = FindWindowExW(HWND_MESSAGE, nullptr, nullptr, u"AsyncEventTargetWindow");
    ASSERT_NE(window, nullptr);
    WCHAR className[300] = {};
    ASSERT_GT(GetClassNameW(window, className, 300), 0);
    EXPECT_EQ(std::u16string(className).rfind(u"HVAsyncEventTargetWndClass", 0), 0u);
    EXPECT_FALSE(IsWindowVisible(window));

    Recorder target;
    const std::uint32_t id = HV::UIA::registerAsyncEventTarget(&target);
    HV::UIA::exitUIA();
    EXPECT_FALSE(IsWindow(window));
    EXPECT_FALSE(HV::UIA::postAsyncEvent(id, 1)) << "no window, no post";
    EXPECT_EQ(HV::UIA::registerAsyncEventTarget(&target), 0u) << "no registration while the layer is stopped";
    HV::UIA::unregisterAsyncEventTarget(id);
    HV::UIA::test::pumpMessages();
    EXPECT_TRUE(target.codes.empty());

    ASSERT_TRUE(HV::UIA::initUIA(HV::UIA::kLibraryVersion, HV::UIA::kBuildWord));
    const std::uint32_t next = HV::UIA::registerAsyncEventTarget(&target);
    EXPECT_GT(next, id) << "a restart does not hand out old ids again";
    EXPECT_TRUE(HV::UIA::postAsyncEvent(next, 3));
    HV::UIA::test::pumpMessages();
    EXPECT_EQ(target.codes, std::vector<std::uint32_t>{3});
    HV::UIA::unregisterAsyncEventTarget(next);
}

// Several threads post to two targets at once; every post arrives once, each thread's posts in
// the order it sent them.
TEST_F(AsyncEvents, PostsFromSeveralThreadsAtOnceAllArriveInOrder) {
    constexpr int kThreads = 4;
    constexpr std::uint32_t kPerThread = 300;
    AsyncEventTarget<Recorder> targets[2];
    std::atomic<int> failedPosts{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> senders;
    for (int t = 0; t < kThreads; ++t) {
        senders.emplace_back([&, t] {
            while (!go.load()) std::this_thread::yield();
            for (std::uint32_t i = 0; i < kPerThread; ++i) {
                const std::uint32_t code = static_cast<std::uint32_t>(t) << 16 | i;
                if (!targets[i % 2].postAsyncEvent(code)) ++failedPosts;
            }
        });
    }
    go = true;
    // The UI thread delivers while the senders are still posting.
    std::size_t delivered = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (delivered < kThreads * kPerThread && std::chrono::steady_clock::now() < deadline) {
        HV::UIA::test::pumpMessages();
        delivered = targets[0].codes.size() + targets[1].codes.size();
        std::this_thread::yield();
    }
    for (std::thread& sender : senders) sender.join();
    HV::UIA::test::pumpMessages();
    EXPECT_EQ(failedPosts.load(), 0);

    for (int which = 0; which < 2; ++which) {
        SCOPED_TRACE(which);
        std::vector<std::uint32_t> next(kThreads, static_cast<std::uint32_t>(which));
        for (std::uint32_t code : targets[which].codes) {
            const std::uint32_t thread = code >> 16;
            ASSERT_LT(thread, static_cast<std::uint32_t>(kThreads));
            EXPECT_EQ(code & 0xFFFF, next[thread]) << "thread " << thread;
            next[thread] = (code & 0xFFFF) + 2;
        }
        EXPECT_EQ(targets[which].codes.size(), kThreads * kPerThread / 2);
        for (std::thread::id id : targets[which].threads) EXPECT_EQ(id, std::this_thread::get_id());
    }
}

// Another thread destroys (and so unregisters) a target while an event to it is being delivered:
// it waits until the handler has returned, so the target is never freed under its handler.
TEST_F(AsyncEvents, UnregisteringOnAnotherThreadWaitsForTheDeliveryInFlight) {
    auto* target = new AsyncEventTarget<Callback>;
    std::promise<void> entered;
    std::atomic<bool> destroying{false};
    std::atomic<bool> handlerReturned{false};
    target->onEvent = [&](std::uint32_t) {
        entered.set_value();
        while (!destroying.load()) std::this_thread::yield();
        // Time enough for the other thread to finish, were it not held back.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        handlerReturned = true;
    };
    bool returnedAfterHandler = false;
    std::thread other([&] {
        entered.get_future().wait();
        destroying = true;
        delete target;
        returnedAfterHandler = handlerReturned.load();
    });
    const std::uint32_t id = target->asyncEventId();
    ASSERT_TRUE(HV::UIA::postAsyncEvent(id, 9));
    HV::UIA::test::pumpMessages();
    other.join();
    EXPECT_TRUE(returnedAfterHandler);

    // Its id is gone with it.
    EXPECT_TRUE(HV::UIA::postAsyncEvent(id, 10));
    HV::UIA::test::pumpMessages();
}

// A handler on the UI thread may register, unregister and even destroy targets, itself included:
// the registry's lock is re-entered, not waited for.
TEST_F(AsyncEvents, AHandlerMayUnregisterAndDestroyItself) {
    std::vector<std::uint32_t> seen;
    auto* self = new AsyncEventTarget<Callback>;
    Recorder other;
    std::uint32_t otherId = 0;
    self->onEvent = [&](std::uint32_t code) {
        seen.push_back(code);
        otherId = HV::UIA::registerAsyncEventTarget(&other);
        HV::UIA::postAsyncEvent(otherId, code + 1);
        delete self;
    };
    const std::uint32_t id = self->asyncEventId();
    ASSERT_TRUE(self->postAsyncEvent(20));
    ASSERT_TRUE(HV::UIA::postAsyncEvent(id, 21));
    HV::UIA::test::pumpMessages();
    EXPECT_EQ(seen, std::vector<std::uint32_t>{20}) << "the second post found the target gone";
    EXPECT_EQ(other.codes, std::vector<std::uint32_t>{21});

    // Unregistering without destroying: the second post is dropped.
    int calls = 0;
    Callback unregistersItself;
    const std::uint32_t selfId = HV::UIA::registerAsyncEventTarget(&unregistersItself);
    unregistersItself.onEvent = [&](std::uint32_t) {
        ++calls;
        HV::UIA::unregisterAsyncEventTarget(selfId);
    };
    HV::UIA::postAsyncEvent(selfId, 1);
    HV::UIA::postAsyncEvent(selfId, 2);
    HV::UIA::test::pumpMessages();
    EXPECT_EQ(calls, 1);
    HV::UIA::unregisterAsyncEventTarget(otherId);
}

}  // namespace
