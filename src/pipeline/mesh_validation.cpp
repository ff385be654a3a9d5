/*
 * Checks a mesh block in stages, each making the next one's reads possible: the size covers the
 * counts, the counts give the length needed, and that length covers the face records the loop
 * reads. The first failure ends the check through refuse, which stores the reason and gives
 * validateMesh its false; on success *why is left untouched.
 */
#include "pipeline/mesh_validation.h"

#include <utility>

#include "data/mesh.h"
#include "pipeline/pipeline.h"

namespace copperstar {

namespace {
bool refuse(std::string* why, std::string reason) {
    if (why != nullptr)
        *why = std::move(reason);
    return false;
}
} // namespace

bool validateMesh(const uint8_t* bytes, std::size_t size, std::string* why) {
    if (bytes == nullptr || size < 4)
        return refuse(why, "mesh block of " + std::to_string(size) +
                               " bytes is shorter than its 4-byte counts");
    const ObjectMesh mesh{bytes};
    const unsigned vertices = vertexCount(mesh);
    const unsigned faces = faceCount(mesh);
    if (vertices < 1 || vertices > unsigned(maxVertices))
        return refuse(why, "vertexCount " + std::to_string(vertices) + " is outside 1-" +
                               std::to_string(maxVertices));
    if (faces < 1)
        return refuse(why, "faceCount is 0");
    const std::size_t needed = meshBlockBytes(mesh);
    if (size < needed)
        return refuse(why, "mesh block of " + std::to_string(size) + " bytes is shorter than the " +
                               std::to_string(needed) + " bytes its counts need");
    for (unsigned j = 0; j < faces; ++j) {
        const MeshFace face = meshFace(mesh, j);
        // The pipeline divides a face's depth sum by countPlusOne - 1, so 2 is the smallest value
        // that leaves a divisor of at least 1.
        if (face.countPlusOne < 2)
            return refuse(why, "face " + std::to_string(j) + " has countPlusOne " +
                                   std::to_string(face.countPlusOne) + " (below 2)");
        const uint16_t corners[3] = {face.corner0, face.corner1, face.corner2};
        // Corners index the per-vertex arrays directly, so with 8 vertices the highest corner
        // accepted is 7.
        for (int k = 0; k < 3; ++k)
            if (corners[k] >= vertices)
                return refuse(why, "face " + std::to_string(j) + " corner" + std::to_string(k) +
                                       " is vertex " + std::to_string(corners[k]) +
                                       ", not below vertexCount " + std::to_string(vertices));
    }
    return true;
}

} // namespace copperstar
