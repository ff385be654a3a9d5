# The Windows program (make windows), cross-built with MinGW-w64 (src/windows/mingw-w64.cmake):
# build-windows/copperstar.exe, 64-bit and statically linked, with its icon, manifest and
# version information, and copperstar-VERSION-win64.zip. Included from the top-level
# CMakeLists.txt, which also builds the build-time tools for this machine with
# COPPERSTAR_WINDOWS_TOOLS (the embedder, the icon's painter and the .ico packer).
set(copperstar_windows_dir ${CMAKE_CURRENT_LIST_DIR})

if(NOT WIN32)
    add_executable(copperstar-make-icon ${PROJECT_SOURCE_DIR}/tools/icon/make_icon.cpp)
    target_link_libraries(copperstar-make-icon PRIVATE copperstar-machine copperstar-png)
    add_executable(copperstar-make-ico ${PROJECT_SOURCE_DIR}/tools/icon/make_ico.cpp)
    return()
endif()

if(NOT COPPERSTAR_HOST_TOOLS)
    message(FATAL_ERROR "the Windows build needs COPPERSTAR_HOST_TOOLS (make windows)")
endif()

# The icon: the desktop program's drawing at the sizes Windows shows, in one .ico.
set(copperstar_ico_sizes 16 24 32 48 64 128 256)
set(copperstar_ico_pngs)
foreach(size ${copperstar_ico_sizes})
    list(APPEND copperstar_ico_pngs ${PROJECT_BINARY_DIR}/icons/copperstar-${size}.png)
endforeach()
set(copperstar_ico ${PROJECT_BINARY_DIR}/copperstar.ico)
add_custom_command(
    OUTPUT ${copperstar_ico}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/icons
    COMMAND ${COPPERSTAR_HOST_TOOLS}/copperstar-make-icon ${PROJECT_BINARY_DIR}/icons
            ${PROJECT_BINARY_DIR}/icons/window_icon.cpp 64 ${copperstar_ico_sizes}
    COMMAND ${COPPERSTAR_HOST_TOOLS}/copperstar-make-ico ${copperstar_ico} ${copperstar_ico_pngs}
    DEPENDS ${COPPERSTAR_HOST_TOOLS}/copperstar-make-icon ${COPPERSTAR_HOST_TOOLS}/copperstar-make-ico
    COMMENT "Drawing the Windows icon"
    VERBATIM)

# The manifest and the version information, from the project's version.
string(REPLACE "." "," COPPERSTAR_VERSION_COMMAS "${PROJECT_VERSION}.0")
set(COPPERSTAR_VERSION_QUAD "${PROJECT_VERSION}.0")
set(COPPERSTAR_MANIFEST ${PROJECT_BINARY_DIR}/copperstar.manifest)
set(COPPERSTAR_ICO ${copperstar_ico})
configure_file(${copperstar_windows_dir}/copperstar.manifest ${COPPERSTAR_MANIFEST} @ONLY)
configure_file(${copperstar_windows_dir}/copperstar.rc.in ${PROJECT_BINARY_DIR}/copperstar.rc
               @ONLY)
set_source_files_properties(${PROJECT_BINARY_DIR}/copperstar.rc PROPERTIES
                            OBJECT_DEPENDS "${copperstar_ico};${COPPERSTAR_MANIFEST}")

add_executable(copperstar-windows
    ${copperstar_windows_dir}/main.cpp
    ${copperstar_windows_dir}/windows_machine.cpp
    ${copperstar_windows_dir}/window.cpp
    ${copperstar_windows_dir}/input.cpp
    ${copperstar_windows_dir}/pacing.cpp
    ${copperstar_windows_dir}/report.cpp
    ${copperstar_windows_dir}/command_line.cpp
    ${copperstar_windows_dir}/console.cpp
    ${copperstar_windows_dir}/message_dialog.cpp
    ${copperstar_windows_dir}/screen_saver.cpp
    ${copperstar_windows_dir}/screenshot_file.cpp
    ${copperstar_windows_dir}/settings_dialog.cpp
    ${copperstar_windows_dir}/settings_file.cpp
    ${copperstar_windows_dir}/wide_text.cpp
    ${PROJECT_BINARY_DIR}/copperstar.rc)
set_target_properties(copperstar-windows PROPERTIES OUTPUT_NAME copperstar
                      RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR})
target_compile_definitions(copperstar-windows PRIVATE UNICODE _UNICODE WIN32_LEAN_AND_MEAN
                           NOMINMAX _WIN32_WINNT=0x0601 COPPERSTAR_VERSION="${PROJECT_VERSION}")
target_compile_options(copperstar-windows PRIVATE -ffunction-sections -fdata-sections)
# The hardening a Windows build carries beyond the linker's defaults (ASLR, high-entropy ASLR,
# DEP): the stack protector and the C library's checked calls, in every library of the
# program (the static libssp supplies __stack_chk_fail, so no DLL is added), and the indirect
# branch targets marked for the processor's control-flow enforcement.
set(copperstar_hardening -fstack-protector-strong -D_FORTIFY_SOURCE=2 -fcf-protection=full)
foreach(library copperstar-core copperstar-frame copperstar-machine copperstar-picture
                copperstar-windowed copperstar-png)
    if(TARGET ${library})
        target_compile_options(${library} PRIVATE ${copperstar_hardening})
    endif()
endforeach()
target_compile_options(copperstar-windows PRIVATE ${copperstar_hardening})
# A console program (its closing text appears in the console it was started from) with a wide
# entry point (the command line as Unicode), every library linked in, no time stamp in the
# image (the same bytes from the same sources), the symbols left out.
target_link_options(copperstar-windows PRIVATE -municode -mconsole -static -static-libgcc
                    -static-libstdc++ -fstack-protector-strong -Wl,--gc-sections
                    -Wl,--no-insert-timestamp -s)
target_link_libraries(copperstar-windows PRIVATE copperstar-windowed copperstar-saver
                      dwmapi winmm gdi32 user32 shell32 ole32)
# The screen saver is the same program named copperstar.scr (screen_saver.h).
add_custom_command(TARGET copperstar-windows POST_BUILD
                   COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:copperstar-windows>
                           ${PROJECT_BINARY_DIR}/copperstar.scr
                   VERBATIM)

# The release archive: the program, its README for Windows, the README and the licence, each dated
# by the last commit (SOURCE_DATE_EPOCH), in a fixed order, without extra fields: the same bytes
# from the same commit.
set(copperstar_zip ${PROJECT_BINARY_DIR}/copperstar-${PROJECT_VERSION}-win64.zip)
# A new commit dates the files anew: packed again after each (the reflog of HEAD grows by one).
set(copperstar_commit_log "")
execute_process(COMMAND git -C ${PROJECT_SOURCE_DIR} rev-parse --absolute-git-dir
                OUTPUT_VARIABLE copperstar_git_dir OUTPUT_STRIP_TRAILING_WHITESPACE
                RESULT_VARIABLE copperstar_git_status ERROR_QUIET)
if(copperstar_git_status EQUAL 0 AND EXISTS ${copperstar_git_dir}/logs/HEAD)
    set(copperstar_commit_log ${copperstar_git_dir}/logs/HEAD)
endif()
add_custom_command(
    OUTPUT ${copperstar_zip}
    COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -DBINARY_DIR=${PROJECT_BINARY_DIR}
            -DPROGRAM=$<TARGET_FILE:copperstar-windows> -DZIP=${copperstar_zip}
            -P ${copperstar_windows_dir}/make_zip.cmake
    DEPENDS copperstar-windows ${copperstar_windows_dir}/make_zip.cmake
            ${copperstar_windows_dir}/README.txt ${PROJECT_SOURCE_DIR}/README.md
            ${PROJECT_SOURCE_DIR}/LICENSE ${copperstar_commit_log}
    COMMENT "Packing ${copperstar_zip}"
    VERBATIM)
add_custom_target(copperstar-windows-zip DEPENDS ${copperstar_zip})
