# The DOS program (make dos) in Debian's DOSBox, under an Xvfb of its own: its screen against
# the capture tool's frames, and what it prints, returns and gives back to the system, checked
# by a DOS program of its own (DOSCHECK.EXE); and in Bochs, whose processor checks segment
# limits, booted by a loader of our own that logs the DOS calls. The DOS build runs no native
# code of this build: under the sanitizers these tests would only repeat themselves, so they
# are not defined there. The DOS build goes to dos/ of this build folder (make dos's DOS_OUT).
if(TARGET copperstar-capture AND TARGET copperstar-live-expect AND NOT COPPERSTAR_SANITIZE)
    find_package(Python3 REQUIRED COMPONENTS Interpreter)
    set(dos_out ${PROJECT_BINARY_DIR}/dos)
    # make test's own job server is not this make's.
    add_test(NAME dos.build
             COMMAND env -u MAKEFLAGS -u MAKELEVEL -u MFLAGS
                     make --no-print-directory -j 4 -C ${PROJECT_SOURCE_DIR} dos-test-files
                     DOS_OUT=${dos_out})
    set_tests_properties(dos.build PROPERTIES TIMEOUT 600 LABELS dos FIXTURES_SETUP dos-build)
    foreach(case screen exit memory keyboard display switches)
        add_test(NAME dos.${case}
                 COMMAND Python3::Interpreter ${CMAKE_CURRENT_LIST_DIR}/dos_test.py ${case}
                         ${dos_out} $<TARGET_FILE:copperstar-capture>
                         $<TARGET_FILE:copperstar-live-expect>)
        set_tests_properties(dos.${case} PROPERTIES TIMEOUT 180 LABELS dos
                             SKIP_RETURN_CODE 77 FIXTURES_REQUIRED dos-build)
    endforeach()
    add_test(NAME dos.instructions
             COMMAND env -u MAKEFLAGS -u MAKELEVEL -u MFLAGS
                     ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/instructions_test.py
                     ${PROJECT_SOURCE_DIR} ${dos_out})
    set_tests_properties(dos.instructions PROPERTIES TIMEOUT 180 LABELS dos
                         FIXTURES_REQUIRED dos-build)
    foreach(case run memory flat refusal display break fault retrace)
        add_test(NAME dos.bochs.${case}
                 COMMAND Python3::Interpreter ${CMAKE_CURRENT_LIST_DIR}/bochs_test.py ${case}
                         ${dos_out} $<TARGET_FILE:copperstar-capture>)
        set_tests_properties(dos.bochs.${case} PROPERTIES TIMEOUT 180 LABELS dos
                             SKIP_RETURN_CODE 77 FIXTURES_REQUIRED dos-build)
    endforeach()
endif()
