// The fixed-point formats of the rasterizer and the pipeline, named once so that a declaration
// says its format. Aliases only: each is the plain integer it names.
#pragma once

#include <cstdint>

namespace copperstar {

using EdgeX = int32_t;     // 16.16: a screen x on an edge, integer part in the high half
using Coord88 = int16_t;   // 8.8: an environment-map coordinate (u or v), texel in the high byte
using PackedUV = uint32_t; // two 8.8 values: u in the high 16 bits, v in the low 16 bits

} // namespace copperstar
