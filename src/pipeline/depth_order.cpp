// Filing visible faces into the depth buckets (drawing them is the template in pipeline.h).
#include "pipeline/pipeline.h"

namespace copperstar {

uint16_t bucketIndexOf(int32_t depthSum, uint16_t depthDivisor) {
    // A divisor of 0 cannot divide: such a face is filed as if by 1.
    const int64_t divisor = depthDivisor == 0 ? 1 : depthDivisor;
    const int64_t quotient = int64_t(depthSum) / divisor; // truncates toward zero
    if (quotient < 0)
        return 0;
    if (quotient > depthBucketCount - 1)
        return depthBucketCount - 1;
    return uint16_t(quotient);
}

void fileFace(PipelineState& state, const DrawFace& face, int32_t depthSum) {
    if (state.nodesUsed >= maxVisibleFaces)
        return; // no node left: the face is dropped
    DepthBucket& bucket = state.depthBuckets[bucketIndexOf(depthSum, face.depthDivisor)];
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
