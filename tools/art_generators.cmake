# Generators of the sphere map and the title picture. Their output is checked in under
# src/data/blocks/; `cmake --build <dir> --target regenerate-art` rewrites it from the generators.
add_executable(copperstar-gen-sphere ${PROJECT_SOURCE_DIR}/tools/gen_sphere.cpp)
add_executable(copperstar-gen-title ${PROJECT_SOURCE_DIR}/tools/gen_title.cpp)

add_custom_target(regenerate-art
    COMMAND copperstar-gen-sphere ${PROJECT_SOURCE_DIR}/src/data/blocks/sphere.bin
    COMMAND copperstar-gen-title ${PROJECT_SOURCE_DIR}/src/data/blocks/title.rix
    DEPENDS copperstar-gen-sphere copperstar-gen-title
    COMMENT "Regenerating the sphere map and the title picture"
    VERBATIM)
