# The Windows program (make windows) under Wine: its image (64-bit, only system DLLs imported,
# its manifest and version, no time stamp), its archive (the same bytes packed again), its
# command line, its window's frames against the capture tool's 512 states, the ways it ends and
# the closing text against the Linux program's, the screenshot key. One Wine prefix for the
# suite, made first inside this build folder; each case in an Xvfb of its own, one case at a
# time (a prefix's Wine server and desktop belong to one X display). The Windows program runs
# no native code of this build: under the sanitizers these tests would only repeat themselves,
# so they are not defined there. The Windows build goes to windows/ of this build folder (make
# windows's WINDOWS_OUT), the Wine prefix to windows/wine-prefix.
if(TARGET copperstar AND TARGET copperstar-capture AND TARGET copperstar-live-expect
   AND NOT COPPERSTAR_SANITIZE)
    find_package(Python3 REQUIRED COMPONENTS Interpreter)
    set(windows_out ${PROJECT_BINARY_DIR}/windows)
    set(windows_exe ${windows_out}/copperstar.exe)
    set(windows_prefix ${windows_out}/wine-prefix)
    set(windows_test ${CMAKE_CURRENT_LIST_DIR}/wine_test.py)
    # make test's own job server is not this make's.
    add_test(NAME windows.build
             COMMAND env -u MAKEFLAGS -u MAKELEVEL -u MFLAGS
                     make --no-print-directory -C ${PROJECT_SOURCE_DIR} windows JOBS=4
                     WINDOWS_OUT=${windows_out})
    set_tests_properties(windows.build PROPERTIES TIMEOUT 900 LABELS windows
                         FIXTURES_SETUP windows-build)
    add_test(NAME windows.prefix
             COMMAND Python3::Interpreter ${windows_test} prefix ${windows_exe} ${windows_prefix})
    set_tests_properties(windows.prefix PROPERTIES TIMEOUT 300 LABELS windows
                         FIXTURES_SETUP windows-prefix)
    foreach(case image zip)
        add_test(NAME windows.${case}
                 COMMAND Python3::Interpreter ${windows_test} ${case} ${windows_exe}
                         ${windows_prefix})
        set_tests_properties(windows.${case} PROPERTIES TIMEOUT 120 LABELS windows
                             FIXTURES_REQUIRED windows-build)
    endforeach()
    foreach(case help options command-line settings settings-windows frames-nearest
                 frames-integer escape close sigint session-end fullscreen explorer dialogs
                 screenshot screenshot-explorer)
        add_test(NAME windows.${case}
                 COMMAND Python3::Interpreter ${windows_test} ${case} ${windows_exe}
                         ${windows_prefix} $<TARGET_FILE:copperstar>
                         $<TARGET_FILE:copperstar-live-expect> $<TARGET_FILE:copperstar-capture>)
        set_tests_properties(windows.${case} PROPERTIES TIMEOUT 180 LABELS windows
                             FIXTURES_REQUIRED "windows-build;windows-prefix"
                             RESOURCE_LOCK windows-wine-prefix)
    endforeach()
    # A display at 150 % and 200 %: in a prefix of its own (its scale is the prefix's).
    add_test(NAME windows.dpi
             COMMAND Python3::Interpreter ${windows_test} dpi ${windows_exe} ${windows_prefix}
                     $<TARGET_FILE:copperstar> $<TARGET_FILE:copperstar-live-expect>
                     $<TARGET_FILE:copperstar-capture>)
    set_tests_properties(windows.dpi PROPERTIES TIMEOUT 300 LABELS windows
                         FIXTURES_REQUIRED windows-build)
endif()
