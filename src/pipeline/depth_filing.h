// Filing one face into its depth bucket, inlined where the visible faces are collected.
#pragma once

#include "pipeline/pipeline.h"

namespace copperstar {

// bucketIndexOf, inlined where the faces are filed.
inline uint16_t depthBucketOf(int32_t depthSum, uint16_t depthDivisor) {
    // A divisor of 0 cannot divide: such a face is filed as if by 1. A signed 32-bit sum over
    // a divisor of 1 to 65,535 divides exactly in 32 bits; the built-in object's triangles all
    // divide by 3, which the compiler turns into a multiplication.
    const int32_t divisor = depthDivisor == 0 ? 1 : int32_t(depthDivisor);
    const int32_t quotient = divisor == 3 ? depthSum / 3 : depthSum / divisor; // toward zero
    if (quotient < 0)
        return 0;
    if (quotient > depthBucketCount - 1)
        return depthBucketCount - 1;
    return uint16_t(quotient);
}

// Files one finished record by its mean depth, for a caller that has already found a free node
// (nodesUsed below maxVisibleFaces). The record must stay in place until it is drawn.
inline void fileFaceWithFreeNode(PipelineState& state, const DrawFace& face, int32_t depthSum) {
    const uint16_t bucketIndex = depthBucketOf(depthSum, face.depthDivisor);
    if (bucketIndex > state.farthestBucket)
        state.farthestBucket = bucketIndex;
    DepthBucket& bucket = state.depthBuckets[bucketIndex];
    const uint16_t n = state.nodesUsed;
    state.nodePool[n].face = &face;
    if (++bucket.count == 1)
        bucket.head = n;
    else
        state.nodePool[bucket.tail].next = n;
    bucket.tail = n;
    ++state.nodesUsed;
    ++state.visibleCount;
}

} // namespace copperstar
