# What the windowed hosts share, without SDL or windows.h: the options' table and parse, the
# settings file, the start-up, the first window's display, size and place, the screenshot's
# names, the report's record of the ticks shown, and the windowed machine (pacing, the showing,
# the screenshot key, the pointer, the report, the software drawing) over what each system
# supplies; on POSIX systems the standard streams' opening too.
# Plain C++ and the C library (getopt_long, stdio), so every windowed host links it, whatever
# its system.
add_library(copperstar-windowed STATIC
    ${CMAKE_CURRENT_LIST_DIR}/config_file.cpp
    ${CMAKE_CURRENT_LIST_DIR}/options.cpp
    ${CMAKE_CURRENT_LIST_DIR}/quoting.cpp
    ${CMAKE_CURRENT_LIST_DIR}/screenshot_name.cpp
    ${CMAKE_CURRENT_LIST_DIR}/software_screen.cpp
    ${CMAKE_CURRENT_LIST_DIR}/start_up.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tick_record.cpp
    ${CMAKE_CURRENT_LIST_DIR}/window_size.cpp
    ${CMAKE_CURRENT_LIST_DIR}/windowed_machine.cpp)
target_include_directories(copperstar-windowed PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(copperstar-windowed PUBLIC copperstar-machine copperstar-png)
target_compile_definitions(copperstar-windowed PRIVATE COPPERSTAR_VERSION="${PROJECT_VERSION}")
# The standard streams' descriptors, where the system has them (the desktop program and the
# capture tool).
if(NOT WIN32)
    target_sources(copperstar-windowed PRIVATE ${CMAKE_CURRENT_LIST_DIR}/standard_streams.cpp)
endif()
