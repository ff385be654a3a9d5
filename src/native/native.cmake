# What the native hosts share, without SDL: the options' table and parse, the settings file,
# the window's first size, the software screen scaler, the screenshot's names and the report's
# record of the ticks shown. Plain C++
# and the C library (getopt_long, stdio), so every native host links it, whatever its system.
add_library(copperstar-native STATIC
    ${CMAKE_CURRENT_LIST_DIR}/config_file.cpp
    ${CMAKE_CURRENT_LIST_DIR}/options.cpp
    ${CMAKE_CURRENT_LIST_DIR}/quoting.cpp
    ${CMAKE_CURRENT_LIST_DIR}/screen_scaler.cpp
    ${CMAKE_CURRENT_LIST_DIR}/screenshot_name.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tick_record.cpp
    ${CMAKE_CURRENT_LIST_DIR}/window_size.cpp)
target_include_directories(copperstar-native PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(copperstar-native PUBLIC copperstar-platform)
target_compile_definitions(copperstar-native PRIVATE COPPERSTAR_VERSION="${PROJECT_VERSION}")
