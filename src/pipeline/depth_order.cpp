// The depth bucket of a visible face (filing it is inline in depth_filing.h, drawing the
// buckets the template in pipeline.h).
#include "pipeline/depth_filing.h"

namespace copperstar {

uint16_t bucketIndexOf(int32_t depthSum, uint16_t depthDivisor) {
    return depthBucketOf(depthSum, depthDivisor);
}

} // namespace copperstar
