// The depth bucket of a visible face (filing it is inline in depth_filing.h, drawing the
// buckets the template in pipeline.h).
#include "pipeline/pipeline.h"

namespace copperstar {

uint16_t bucketIndexOf(int32_t depthSum, uint16_t depthDivisor) {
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

} // namespace copperstar
