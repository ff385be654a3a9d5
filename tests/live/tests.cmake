# Live tests of the built program: its window in an Xvfb of their own, its frame, the ways it
# ends, and the one-line error without a display.
if(TARGET copperstar)
    find_package(Python3 REQUIRED COMPONENTS Interpreter)
    add_executable(copperstar-live-expect ${CMAKE_CURRENT_LIST_DIR}/live_expect.cpp)
    target_link_libraries(copperstar-live-expect PRIVATE copperstar-machine)
    foreach(case escape renderer close sigint sigterm no-display)
        add_test(NAME live.${case}
                 COMMAND Python3::Interpreter ${CMAKE_CURRENT_LIST_DIR}/live_test.py
                         $<TARGET_FILE:copperstar> $<TARGET_FILE:copperstar-live-expect> ${case})
        # The display libraries the program loads keep a little memory past their unloading,
        # where no suppression can name them: leak checks stay with the unit tests.
        set_tests_properties(live.${case} PROPERTIES TIMEOUT 90 LABELS live
                             ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0")
    endforeach()
    # How it ends: signals, window closes and keys at any moment, a terminal, failed writes.
    foreach(case timeout signal-bursts key-flood terminal write-failure text-mode ignored
                 display-lost harmless-error charset)
        add_test(NAME live.ending.${case}
                 COMMAND Python3::Interpreter ${CMAKE_CURRENT_LIST_DIR}/ending_test.py
                         $<TARGET_FILE:copperstar> $<TARGET_FILE:copperstar-live-expect> ${case})
        set_tests_properties(live.ending.${case} PROPERTIES TIMEOUT 120 LABELS live
                             ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0")
    endforeach()
    # The window: fitted to the display, the options' sizes, resizes it cannot show, its icon.
    add_test(NAME live.window
             COMMAND Python3::Interpreter ${CMAKE_CURRENT_LIST_DIR}/window_test.py
                     $<TARGET_FILE:copperstar> $<TARGET_FILE:copperstar-live-expect>)
    set_tests_properties(live.window PROPERTIES TIMEOUT 120 LABELS live
                         ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0")
    # Fullscreen as the window really is, without a window manager and under openbox.
    foreach(case bare openbox)
        add_test(NAME live.fullscreen.${case}
                 COMMAND Python3::Interpreter ${CMAKE_CURRENT_LIST_DIR}/fullscreen_test.py
                         $<TARGET_FILE:copperstar> $<TARGET_FILE:copperstar-live-expect> ${case})
        set_tests_properties(live.fullscreen.${case} PROPERTIES TIMEOUT 120 LABELS live
                             ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0")
    endforeach()
    # The picture modes (--scaling) from screenshots in both drawing paths.
    add_test(NAME live.scaling
             COMMAND Python3::Interpreter ${CMAKE_CURRENT_LIST_DIR}/scaling_test.py
                     $<TARGET_FILE:copperstar> $<TARGET_FILE:copperstar-live-expect>)
    set_tests_properties(live.scaling PROPERTIES TIMEOUT 120 LABELS live
                         ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0")
    # Settings kept: the settings file with --config, --no-config and the screenshot folder
    # (which takes a screenshot), the display the window opens on.
    set(settings_cases display special)
    if(TARGET copperstar-screenshot)
        list(APPEND settings_cases file)
    endif()
    foreach(case ${settings_cases})
        add_test(NAME live.settings.${case}
                 COMMAND Python3::Interpreter ${CMAKE_CURRENT_LIST_DIR}/settings_test.py
                         $<TARGET_FILE:copperstar> ${case})
        set_tests_properties(live.settings.${case} PROPERTIES TIMEOUT 120 LABELS live
                             ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0")
    endforeach()
    # The screenshot key against the capture tool's frame of the tick it names.
    if(TARGET copperstar-capture AND TARGET copperstar-screenshot)
        add_test(NAME live.screenshot
                 COMMAND Python3::Interpreter ${CMAKE_CURRENT_LIST_DIR}/screenshot_test.py
                         $<TARGET_FILE:copperstar> $<TARGET_FILE:copperstar-capture>)
        set_tests_properties(live.screenshot PROPERTIES TIMEOUT 120 LABELS live
                             ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0")
    endif()
    # A short soak: flat memory and the timer's rate over 20 s (soak.py --seconds 600 for the
    # long one). Not under the sanitizers, whose quarantine makes memory grow by design.
    if(NOT COPPERSTAR_SANITIZE)
        add_test(NAME live.soak
                 COMMAND Python3::Interpreter ${CMAKE_CURRENT_LIST_DIR}/soak.py
                         --program $<TARGET_FILE:copperstar> --seconds 20)
        set_tests_properties(live.soak PROPERTIES TIMEOUT 120 LABELS "live;soak")
    endif()
endif()
