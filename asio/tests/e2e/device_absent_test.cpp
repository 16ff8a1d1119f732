// A host loading the driver while no Korvane Velmo is plugged in, then plugging one.
#include "e2e_machine.h"

namespace asiotest {
namespace {

TEST_F(EndToEnd, InitWithoutADeviceFailsAndSucceedsOnceOneIsPluggedIn) {
    std::string error;
    ASSERT_TRUE(host_->load(&error)) << error;
    IASIO* driver = host_->driver();
    EXPECT_EQ(driver->init(nullptr), ASIOFalse);
    EXPECT_EQ(host_->errorMessage(), "Device not connected.");
    LONG inputs = 0, outputs = 0;
    EXPECT_EQ(driver->getChannels(&inputs, &outputs), ASE_NotPresent);

    // A host that tries again once the user has plugged the interface in.
    ASSERT_NE(plugLoopedVelmo(), 0);
    ASSERT_TRUE(host_->pumpUntil([&] { return driver->init(nullptr) == ASIOTrue; }, std::chrono::seconds(20)))
        << host_->errorMessage();
    ASSERT_EQ(driver->getChannels(&inputs, &outputs), ASE_OK);
    EXPECT_EQ((std::pair{inputs, outputs}), (std::pair{10, 10}));
}

}  // namespace
}  // namespace asiotest
