// The streaming thread's scheduling: the "Pro Audio" task of the multimedia class scheduler when
// its library is there with all three calls, time-critical priority and the name "ASIO" always.
#include "driver_fixture.h"

#include <mmcss.h>

#include <avrt/avrt_record.h>

#include <win32/libloaderapi.h>

#include <string>

namespace asiotest {
namespace {

struct SchedulerCase {
    const char* name;
    const char16_t* library;
    bool bound;
};

void PrintTo(const SchedulerCase& c, std::ostream* out) {
    *out << c.name;
}

class Scheduler : public DriverFixture, public testing::WithParamInterface<SchedulerCase> {
protected:
    void TearDown() override {
        DriverFixture::TearDown();
        Mmcss::unload();
    }
};

// What the thread saw of itself inside its first callback.
struct ThreadView {
    int priority = 0;
    std::u16string name;
};

HvAvrtRecord schedulerRecord(const char16_t* library) {
    HvAvrtRecord record{};
    HMODULE module = GetModuleHandleW(library);
    if (!module) return record;
    auto read = reinterpret_cast<PHV_AVRT_READ_RECORD>(GetProcAddress(module, "HvAvrtReadRecord"));
    if (read) read(&record);
    return record;
}

TEST_P(Scheduler, TheThreadStreamsAtTimeCriticalPriorityWithOrWithoutTheScheduler) {
    const SchedulerCase& c = GetParam();
    EXPECT_EQ(Mmcss::load(c.library), c.bound);
    EXPECT_EQ(Mmcss::isLoaded(), c.bound);
    EXPECT_EQ(GetModuleHandleW(c.library) != nullptr, c.bound)
        << "a library without all three calls is freed";

    ASSERT_NO_FATAL_FAILURE(startStreaming());
    ThreadView view;
    HvAvrtRecord during{};
    host_.onBufferSwitch = [&](LONG) {
        view.priority = GetThreadPriority(GetCurrentThread());
        PWSTR description = nullptr;
        if (SUCCEEDED(GetThreadDescription(GetCurrentThread(), &description)) && description) {
            view.name = description;
            LocalFree(description);
        }
        during = schedulerRecord(c.library);
    };
    ASSERT_TRUE(kernel_->waitDelivered(kernel_->completePeriod()));
    EXPECT_EQ(view.priority, THREAD_PRIORITY_TIME_CRITICAL);
    EXPECT_EQ(view.name, u"ASIO");
    if (c.bound) {
        EXPECT_EQ(during.joins, 1);
        EXPECT_EQ(during.activeTasks, 1);
        EXPECT_EQ(std::u16string(during.lastTask), u"Pro Audio");
        EXPECT_EQ(during.lastPriority, 2) << "critical";
        EXPECT_EQ(during.lastThreadId, host_.switches()[0].threadId);
    }
    ASSERT_EQ(driver_->stop(), ASE_OK);
    if (c.bound) {
        const HvAvrtRecord after = schedulerRecord(c.library);
        EXPECT_EQ(after.reverts, 1) << "the thread left the task";
        EXPECT_EQ(after.activeTasks, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Libraries, Scheduler,
                         testing::Values(SchedulerCase{"Avrt", u"Avrt.dll", true},
                                         SchedulerCase{"WithoutSetPriority", u"avrt_without_priority.dll",
                                                       false},
                                         SchedulerCase{"Missing", u"no-such-avrt.dll", false}),
                         [](const testing::TestParamInfo<SchedulerCase>& info) { return info.param.name; });

TEST(SchedulerBinding, UnloadFreesTheLibraryAndTheThreadCallsDoNothing) {
    ASSERT_TRUE(Mmcss::load());
    EXPECT_NE(GetModuleHandleW(u"avrt.dll"), nullptr);
    EXPECT_TRUE(Mmcss::load()) << "loaded once";
    Mmcss::unload();
    EXPECT_FALSE(Mmcss::isLoaded());
    EXPECT_EQ(GetModuleHandleW(u"avrt.dll"), nullptr);
    EXPECT_EQ(Mmcss::joinProAudio(), nullptr);
    Mmcss::revert(nullptr);
}

}  // namespace
}  // namespace asiotest
