# Manual pages, made by help2man from the built programs' own --help and --version, each also
# gzipped as installed (gzip -n: no name or time stamp, so the same page gives the same bytes).
# The capture tool's page takes every command's --help as well (capture_help.sh); the settings
# file's page is written from its own text and the options' table (settings_page.cpp).
find_program(HELP2MAN help2man REQUIRED)
find_program(GZIP gzip REQUIRED)
function(copperstar_manual_page target section)
    set(page ${PROJECT_BINARY_DIR}/man/${target}.${section})
    set(include ${PROJECT_SOURCE_DIR}/man/${target}.h2m)
    if(target STREQUAL "copperstar-capture")
        set(help_source ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/capture_help.sh)
        set(program ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/capture_help.sh
            "--help-option=$<TARGET_FILE:${target}> --help"
            "--version-option=$<TARGET_FILE:${target}> --version")
    else()
        set(help_source)
        set(program $<TARGET_FILE:${target}>)
    endif()
    add_custom_command(
        OUTPUT ${page} ${page}.gz
        COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
        COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0
                ${HELP2MAN} --no-info --section=${section} --include=${include}
                --output=${page} ${program}
        COMMAND ${GZIP} -9 -n -f -k ${page}
        DEPENDS ${target} ${include} ${help_source}
        COMMENT "Writing the manual page ${target}(${section})"
        VERBATIM)
    set_property(GLOBAL APPEND PROPERTY copperstar_manual_pages ${page} ${page}.gz)
endfunction()
copperstar_manual_page(copperstar 6)
if(TARGET copperstar-capture)
    copperstar_manual_page(copperstar-capture 1)
endif()

# copperstar.conf(5): its text with the settings' keys written in from the options' table by a
# small program of the build (settings_page.cpp), so the page lists the keys the program reads.
add_executable(copperstar-settings-page ${CMAKE_CURRENT_LIST_DIR}/settings_page.cpp)
target_link_libraries(copperstar-settings-page PRIVATE copperstar-windowed)
set(copperstar_settings_page ${PROJECT_BINARY_DIR}/man/copperstar.conf.5)
add_custom_command(
    OUTPUT ${copperstar_settings_page} ${copperstar_settings_page}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
    COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0
            $<TARGET_FILE:copperstar-settings-page>
            ${CMAKE_CURRENT_LIST_DIR}/copperstar.conf.5.in ${copperstar_settings_page}
    COMMAND ${GZIP} -9 -n -f -k ${copperstar_settings_page}
    DEPENDS copperstar-settings-page ${CMAKE_CURRENT_LIST_DIR}/copperstar.conf.5.in
    COMMENT "Writing the manual page copperstar.conf(5)"
    VERBATIM)
set_property(GLOBAL APPEND PROPERTY copperstar_manual_pages
             ${copperstar_settings_page} ${copperstar_settings_page}.gz)
get_property(copperstar_pages GLOBAL PROPERTY copperstar_manual_pages)
add_custom_target(copperstar-man ALL DEPENDS ${copperstar_pages})
