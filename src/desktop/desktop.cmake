# The desktop program's pieces beside the host: its screenshots and its icon (the manual pages
# are made in man/manual_pages.cmake).
# Included from the top-level CMakeLists.txt once the copperstar target exists.
target_link_libraries(copperstar PRIVATE copperstar-window-icon)

# The screenshot key's file, created where no file of its name is (the bytes and the names
# are the windowed layer's).
add_library(copperstar-screenshot STATIC ${CMAKE_CURRENT_LIST_DIR}/screenshot.cpp)
target_link_libraries(copperstar-screenshot PUBLIC copperstar-windowed)
target_link_libraries(copperstar PRIVATE copperstar-screenshot)

# The icon, drawn by the intro's own frame code: PNG files for the icon theme and the window
# icon as a C++ array.
set(copperstar_icon_sizes 48 64 128 256)
add_executable(copperstar-make-icon ${PROJECT_SOURCE_DIR}/tools/icon/make_icon.cpp)
target_link_libraries(copperstar-make-icon PRIVATE copperstar-machine copperstar-png)
set(copperstar_icon_pngs)
foreach(size ${copperstar_icon_sizes})
    list(APPEND copperstar_icon_pngs ${PROJECT_BINARY_DIR}/icons/copperstar-${size}.png)
endforeach()
add_custom_command(
    OUTPUT ${PROJECT_BINARY_DIR}/embedded/window_icon.cpp ${copperstar_icon_pngs}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/icons
    COMMAND copperstar-make-icon ${PROJECT_BINARY_DIR}/icons
            ${PROJECT_BINARY_DIR}/embedded/window_icon.cpp 64 ${copperstar_icon_sizes}
    DEPENDS copperstar-make-icon
    COMMENT "Drawing the icon"
    VERBATIM)
add_library(copperstar-window-icon STATIC ${PROJECT_BINARY_DIR}/embedded/window_icon.cpp)
target_include_directories(copperstar-window-icon PUBLIC ${PROJECT_SOURCE_DIR}/src)
add_custom_target(copperstar-icons ALL DEPENDS ${copperstar_icon_pngs})
# One drawing for both: the library waits for the icons' target instead of running the same
# command beside it (two runs at once would write the same files together).
add_dependencies(copperstar-window-icon copperstar-icons)
