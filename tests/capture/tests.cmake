# The capture tool, run as a program; its PNG and GIF files are read back with libpng and giflib.
if(TARGET copperstar-capture)
    find_package(PNG REQUIRED)
    find_package(GIF REQUIRED)
    # WebP animations are read back with libwebp's demuxer.
    find_package(PkgConfig REQUIRED)
    pkg_check_modules(COPPERSTAR_WEBP_DEMUX REQUIRED IMPORTED_TARGET libwebpdemux)
    add_executable(copperstar-capture-tests ${CMAKE_CURRENT_LIST_DIR}/capture_test.cpp
                   ${CMAKE_CURRENT_LIST_DIR}/output_test.cpp ${CMAKE_CURRENT_LIST_DIR}/video_test.cpp)
    # Its comparisons go over millions of decoded pixels: optimized in every build.
    set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/video_test.cpp PROPERTIES
                                COMPILE_OPTIONS -O2)
    target_link_libraries(copperstar-capture-tests PRIVATE copperstar-windowed
                          copperstar-test-support PNG::PNG GIF::GIF GTest::gtest GTest::gtest_main
                          PkgConfig::COPPERSTAR_WEBP_DEMUX)
    target_compile_definitions(copperstar-capture-tests PRIVATE
        COPPERSTAR_CAPTURE_TOOL="${PROJECT_BINARY_DIR}/test-tools/copperstar-capture-hooked"
        COPPERSTAR_SHIPPED_CAPTURE_TOOL="${PROJECT_BINARY_DIR}/copperstar-capture"
        COPPERSTAR_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
    add_dependencies(copperstar-capture-tests copperstar-capture copperstar-capture-hooked)
    gtest_discover_tests(copperstar-capture-tests DISCOVERY_TIMEOUT 60 PROPERTIES LABELS capture)
endif()

# The movie command's ffmpeg recipe works as written (skipped where ffmpeg is not installed).
if(TARGET copperstar-capture)
    add_test(NAME CaptureFfmpegRecipe
             COMMAND ${CMAKE_CURRENT_LIST_DIR}/ffmpeg_recipe.sh
                     ${PROJECT_BINARY_DIR}/copperstar-capture)
    set_tests_properties(CaptureFfmpegRecipe PROPERTIES SKIP_RETURN_CODE 77 LABELS capture)
endif()
