// The check a mesh block must pass before renderFrame may be given it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace copperstar {

// true when bytes[0, size) hold a mesh the pipeline can draw: long enough for its counts,
// 1 to 600 vertices, at least one face, every corner index below vertexCount and every
// countPlusOne at least 2. Otherwise false, with the reason in *why (when why is not null).
bool validateMesh(const uint8_t* bytes, std::size_t size, std::string* why);

} // namespace copperstar
