#include <gp/rectangle_node_pool.h>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace HV::GP::DETAIL;

TEST(RectangleNodePool, UseCountStartsAndStopsThePool) {
    EXPECT_EQ(rectangleNodePoolUseCount(), 0);
    releaseRectangleNodePool();  // at zero: nothing
    EXPECT_EQ(rectangleNodePoolUseCount(), 0);
    acquireRectangleNodePool();
    acquireRectangleNodePool();
    void* node = takeRectangleNode();
    ASSERT_NE(node, nullptr);
    giveRectangleNode(node);
    releaseRectangleNodePool();
    EXPECT_EQ(rectangleNodePoolUseCount(), 1);
    EXPECT_TRUE(rectangleNodePoolRunning());
    // Still running after one of two releases.
    node = takeRectangleNode();
    giveRectangleNode(node);
    releaseRectangleNodePool();
    EXPECT_EQ(rectangleNodePoolUseCount(), 0);
    EXPECT_FALSE(rectangleNodePoolRunning());
    releaseRectangleNodePool();
    EXPECT_EQ(rectangleNodePoolUseCount(), 0);
    // A later first acquire starts it afresh.
    acquireRectangleNodePool();
    EXPECT_TRUE(rectangleNodePoolRunning());
    giveRectangleNode(takeRectangleNode());
    releaseRectangleNodePool();
}

TEST(RectangleNodePool, ThreadsShareThePoolUnderItsLock) {
    acquireRectangleNodePool();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([] {
            std::vector<void*> nodes;
            for (int round = 0; round < 3; ++round) {
                for (int i = 0; i < 5000; ++i) {
                    nodes.push_back(takeRectangleNode());
                }
                for (void* n : nodes) {
                    giveRectangleNode(n);
                }
                nodes.clear();
            }
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    releaseRectangleNodePool();
}
