# Generators of the built-in mesh, tables and palette. Their output is checked in under
# src/data/; `cmake --build <dir> --target regenerate-data` rewrites it from the generators.
add_executable(copperstar-gen-mesh ${PROJECT_SOURCE_DIR}/tools/gen_mesh.cpp)
add_executable(copperstar-gen-tables ${PROJECT_SOURCE_DIR}/tools/gen_tables.cpp)
add_executable(copperstar-gen-palette ${PROJECT_SOURCE_DIR}/tools/gen_palette.cpp)

add_custom_target(regenerate-data
    COMMAND copperstar-gen-mesh ${PROJECT_SOURCE_DIR}/src/data/blocks/mesh.bin
    COMMAND copperstar-gen-tables ${PROJECT_SOURCE_DIR}/src/data/tables.cpp
    COMMAND copperstar-gen-palette ${PROJECT_SOURCE_DIR}/src/data/blocks/palette.bin
    DEPENDS copperstar-gen-mesh copperstar-gen-tables copperstar-gen-palette
    COMMENT "Regenerating the built-in mesh, tables and palette"
    VERBATIM)
