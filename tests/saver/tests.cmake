# The screen saver: its command lines and settings model (unit), and on X the program drawing
# into windows a screen saver hands it, under Xvfb (and under XScreenSaver itself where it is
# installed).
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
