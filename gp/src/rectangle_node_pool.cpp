#include <gp/rectangle_node_pool.h>

#include <gp/block_pool.h>

namespace HV::GP::DETAIL {

namespace {

BlockPool gPool;
int gUseCount = 0;

}  // namespace

void acquireRectangleNodePool() {
    if (gUseCount <= 0) {
        gPool.start(kRectangleNodeSize, kRectangleNodeFirstChunk, kRectangleNodeChunkCap);
        gUseCount = 0;
    }
    ++gUseCount;
}

void releaseRectangleNodePool() {
    if (gUseCount <= 0) {
        return;
    }
    if (--gUseCount == 0) {
        gPool.stop();
    }
}

int rectangleNodePoolUseCount() {
    return gUseCount;
}

bool rectangleNodePoolRunning() {
    return gPool.lockInitialised && gPool.allocator.configured();
}

void* takeRectangleNode() {
    return gPool.take();
}

void giveRectangleNode(void* node) {
    gPool.give(node);
}

}  // namespace HV::GP::DETAIL
