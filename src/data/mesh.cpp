/*
 * Wraps the built-in mesh block in a view, copying nothing.
 */
#include "data/mesh.h"

#include "data/blocks.h"

namespace copperstar {

// The view borrows objectMeshBlock's storage, so callers must not free it.
ObjectMesh builtInMesh() { return ObjectMesh{objectMeshBlock.data()}; }

} // namespace copperstar
