// The pool of region rectangle nodes (32-byte elements), shared by every region of the process
// and started and stopped with a use count by the libraries that use regions.
#pragma once

namespace HV::GP::DETAIL {

constexpr unsigned kRectangleNodeSize = 32;
constexpr unsigned kRectangleNodeFirstChunk = 8192;
constexpr unsigned kRectangleNodeChunkCap = 6710886;

// The first acquire starts the pool; later ones only count. A release that brings the count from
// 1 to 0 frees the pool; a release at 0 does nothing. Not for concurrent use with each other.
void acquireRectangleNodePool();
void releaseRectangleNodePool();
int rectangleNodePoolUseCount();
// Whether the pool holds its chunks and its lock.
bool rectangleNodePoolRunning();

// A node, under the pool's lock; std::bad_alloc when the pool cannot grow.
void* takeRectangleNode();
void giveRectangleNode(void* node);

}  // namespace HV::GP::DETAIL
