// Filing one face into its depth bucket, inlined where the visible faces are collected.
#pragma once

#include "pipeline/pipeline.h"

namespace copperstar {

// Files one finished record by its mean depth, for a caller that has already found a free node
// (nodesUsed below maxVisibleFaces). The record must stay in place until it is drawn.
inline void fileFaceWithFreeNode(PipelineState& state, const DrawFace& face, int32_t depthSum) {
    const uint16_t bucketIndex = bucketIndexOf(depthSum, face.depthDivisor);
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
