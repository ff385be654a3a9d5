// ObjectMesh: a view onto a little-endian mesh block, read in place.
//
// Layout: vertexCount (u16), faceCount (u16), vertexCount MeshVertex records (3 × s32),
// vertexCount MeshNormal records (3 × s32), faceCount MeshFace records (7 × u16).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace copperstar {

struct MeshVertex {
    int32_t x, y, z; // object units
};

struct MeshNormal {
    int32_t nx, ny, nz; // outward normal, length 32,000
};

struct MeshFace {
    uint16_t countPlusOne;
    uint16_t faceNumber;
    uint16_t reservedA;
    uint16_t corner0;
    uint16_t corner1;
    uint16_t corner2;
    uint16_t reservedB;
};

constexpr std::size_t meshVertexBytes = 12;
constexpr std::size_t meshNormalBytes = 12;
constexpr std::size_t meshFaceBytes = 14;

struct ObjectMesh {
    const uint8_t* bytes; // the block; its length is 4 + 24·vertexCount + 14·faceCount
};

namespace detail {
inline uint16_t readU16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
inline int32_t readS32(const uint8_t* p) {
    return int32_t(uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) |
                   (uint32_t(p[3]) << 24));
}
} // namespace detail

inline uint16_t vertexCount(ObjectMesh mesh) { return detail::readU16(mesh.bytes); }
inline uint16_t faceCount(ObjectMesh mesh) { return detail::readU16(mesh.bytes + 2); }

inline MeshVertex meshVertex(ObjectMesh mesh, std::size_t i) {
    const uint8_t* p = mesh.bytes + 4 + meshVertexBytes * i;
    return {detail::readS32(p), detail::readS32(p + 4), detail::readS32(p + 8)};
}

inline MeshNormal meshNormal(ObjectMesh mesh, std::size_t i) {
    const uint8_t* p = mesh.bytes + 4 + meshVertexBytes * vertexCount(mesh) + meshNormalBytes * i;
    return {detail::readS32(p), detail::readS32(p + 4), detail::readS32(p + 8)};
}

inline MeshFace meshFace(ObjectMesh mesh, std::size_t j) {
    const uint8_t* p = mesh.bytes + 4 + (meshVertexBytes + meshNormalBytes) * vertexCount(mesh) +
                       meshFaceBytes * j;
    return {detail::readU16(p),     detail::readU16(p + 2), detail::readU16(p + 4),
            detail::readU16(p + 6), detail::readU16(p + 8), detail::readU16(p + 10),
            detail::readU16(p + 12)};
}

inline std::size_t meshBlockBytes(ObjectMesh mesh) {
    return 4 + (meshVertexBytes + meshNormalBytes) * vertexCount(mesh) +
           meshFaceBytes * faceCount(mesh);
}

// The built-in ring.
ObjectMesh builtInMesh();

} // namespace copperstar
