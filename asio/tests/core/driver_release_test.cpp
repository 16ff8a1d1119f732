// A host that releases the driver object while it streams, without stop or disposeBuffers, while
// its buffer-switch callback calls back into the driver as hosts do (getSamplePosition): the
// streaming thread ends before anything it may call into goes.
#include "dialog_machine.h"
#include "kernel_side.h"

#include <cunknown.h>

#include <atomic>
#include <thread>

namespace asiotest {
namespace {

using DriverRelease = DialogMachine;

// The test driver's process buffer.
constexpr LONG kBufferSize = 256;

TEST_F(DriverRelease, WhileStreamingEndsTheThreadBeforeTheDriverGoes) {
    ASSERT_TRUE(machine_.plugAudioInterface());
    // The callback is in the driver when the release comes, at a different point each round.
    constexpr int kRounds = 25;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        ASSERT_NO_FATAL_FAILURE(createDriver());
        ASSERT_EQ(driver_->init(nullptr), ASIOTrue);
        IASIO* const driver = driver_;
        std::atomic<bool> entered{false};
        std::atomic<int> refused{0};
        host_.onBufferSwitch = [&](LONG) {
            entered.store(true);
            for (int i = 0; i < 64; ++i) {
                ASIOSamples position{};
                ASIOTimeStamp stamp{};
                if (driver->getSamplePosition(&position, &stamp) != ASE_OK) refused.fetch_add(1);
                std::this_thread::yield();
            }
        };
        ASIOBufferInfo infos[2] = {{ASIOTrue, 0, {}}, {ASIOFalse, 0, {}}};
        ASSERT_EQ(driver_->createBuffers(infos, 2, kBufferSize, host_.callbacks()), ASE_OK);
        ASSERT_EQ(driver_->start(), ASE_OK);
        KernelSide kernel(core().ring(), core().periodEvent());
        kernel.resetCounters();
        // Three periods wait, so that the thread is still in and between callbacks.
        for (int i = 0; i < 3; ++i) kernel.completeQuietly();
        kernel.wake();
        ASSERT_TRUE(KernelSide::waitFor([&] { return entered.load(); }));

        driver_ = nullptr;
        EXPECT_EQ(driver->Release(), 0u);
        host_.onBufferSwitch = nullptr;
        EXPECT_EQ(refused.load(), 0);
        EXPECT_EQ(CUnknown::liveObjects(), 0);
        EXPECT_EQ(libraryInitCount(), 0);
    }
}

}  // namespace
}  // namespace asiotest
