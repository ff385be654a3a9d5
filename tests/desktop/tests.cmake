# The desktop program's command line run as a user would (no display needed), its desktop
# entry and its manual pages (what installs and the package: tests/install/tests.cmake).
if(TARGET copperstar)
    find_package(Python3 REQUIRED COMPONENTS Interpreter)
    foreach(case help errors write-failure closed-streams)
        add_test(NAME desktop.program.${case}
                 COMMAND Python3::Interpreter ${CMAKE_CURRENT_LIST_DIR}/program_test.py
                         $<TARGET_FILE:copperstar> ${case})
        set_tests_properties(desktop.program.${case} PROPERTIES LABELS desktop)
    endforeach()

    find_program(DESKTOP_FILE_VALIDATE desktop-file-validate REQUIRED)
    add_test(NAME desktop.entry
             COMMAND ${DESKTOP_FILE_VALIDATE} ${PROJECT_SOURCE_DIR}/src/desktop/copperstar.desktop)
    set_tests_properties(desktop.entry PROPERTIES LABELS desktop)

    add_test(NAME desktop.manual.copperstar
             COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/manual_test.sh
                     ${PROJECT_BINARY_DIR}/man/copperstar.6
                     COPPERSTAR SYNOPSIS OPTIONS --fullscreen --window --scale --square-pixels
                     --scaling --display --screenshot-dir --config --no-config copperstar.conf
                     Alt+Enter Ctrl+F5 copperstar-capture ENVIRONMENT DISPLAY XDG_CONFIG_HOME
                     LC_ALL SDL_VIDEODRIVER SDL_RENDER_DRIVER "Keys:" ESC F12 SIGNALS SIGINT
                     SIGTERM SIGHUP SIGKILL nohup "Exit status:" "CLOSING TEXT" DIAGNOSTICS
                     SCREENSHOTS "copperstar.conf(5)")
    # The settings file's page: its rules, and every key the program's --help names.
    add_test(NAME desktop.manual.copperstar.conf
             COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/manual_test.sh
                     ${PROJECT_BINARY_DIR}/man/copperstar.conf.5
                     --settings-of $<TARGET_FILE:copperstar>
                     COPPERSTAR.CONF SETTINGS DIAGNOSTICS EXAMPLES XDG_CONFIG_HOME "NAME = VALUE"
                     "yes | no" --config --no-config "copperstar(6)")
    set_tests_properties(desktop.manual.copperstar desktop.manual.copperstar.conf
                         PROPERTIES LABELS desktop)
    if(TARGET copperstar-capture)
        add_test(NAME desktop.manual.copperstar-capture
                 COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/manual_test.sh
                         ${PROJECT_BINARY_DIR}/man/copperstar-capture.1
                         COPPERSTAR-CAPTURE frame movie assets "copperstar(6)"
                         "WHERE THE BYTES GO" "unnamed file" /dev/stdout "EXIT STATUS" SIGPIPE)
        set_tests_properties(desktop.manual.copperstar-capture PROPERTIES LABELS desktop)
    endif()
endif()
