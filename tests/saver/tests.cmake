# The screen saver: its command lines and settings model (unit); on X the program drawing into
# the windows a screen saver hands it, under Xvfb and under XScreenSaver itself (live, saver);
# copperstar.scr under Wine (windows, saver).
target_sources(copperstar-tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/saver_test.cpp)
target_link_libraries(copperstar-tests PRIVATE copperstar-saver)

if(TARGET copperstar AND TARGET copperstar-live-expect)
    find_package(Python3 REQUIRED COMPONENTS Interpreter)
    foreach(case window environment root destroyed bad-id xscreensaver xml)
        add_test(NAME saver.x.${case}
                 COMMAND Python3::Interpreter ${CMAKE_CURRENT_LIST_DIR}/x_saver_test.py
                         $<TARGET_FILE:copperstar> $<TARGET_FILE:copperstar-live-expect> ${case})
        set_tests_properties(saver.x.${case} PROPERTIES TIMEOUT 120 LABELS "live;saver"
                             ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0")
    endforeach()
endif()

# copperstar.scr under Wine, with the Windows suite's build and prefix (tests/windows): /s, /p
# into a test program's window, /c's dialog and the settings file.
if(TARGET copperstar AND TARGET copperstar-live-expect AND NOT COPPERSTAR_SANITIZE)
    foreach(case fullscreen preview settings)
        add_test(NAME saver.wine.${case}
                 COMMAND Python3::Interpreter ${CMAKE_CURRENT_LIST_DIR}/wine_saver_test.py
                         ${case} ${PROJECT_BINARY_DIR}/windows/copperstar.scr
                         ${PROJECT_BINARY_DIR}/windows/wine-prefix
                         $<TARGET_FILE:copperstar-live-expect>)
        set_tests_properties(saver.wine.${case} PROPERTIES TIMEOUT 180 LABELS "windows;saver"
                             FIXTURES_REQUIRED "windows-build;windows-prefix"
                             RESOURCE_LOCK windows-wine-prefix)
    endforeach()
endif()
