# What installs and uninstalls, the Debian package and what lintian says of it, the package's
# maintainer, and the capture tool's manual page against the tool itself.
if(TARGET copperstar AND TARGET copperstar-capture)
    foreach(mode install uninstall package)
        add_test(NAME install.${mode}
                 COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/install_test.sh ${PROJECT_SOURCE_DIR}
                         ${PROJECT_BINARY_DIR} ${mode})
        set_tests_properties(install.${mode} PROPERTIES TIMEOUT 120 LABELS install
                             ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0")
    endforeach()
    # cpack and the installations read and write the same build tree: one at a time.
    set_tests_properties(install.install install.uninstall install.package PROPERTIES
                         RESOURCE_LOCK install)

    # make package itself, in a build folder of the test's own: its own Release build, so the
    # sanitizer runs leave it out (label package).
    find_program(LINTIAN lintian REQUIRED)
    add_test(NAME install.lintian
             COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/lintian_test.sh ${PROJECT_SOURCE_DIR})
    set_tests_properties(install.lintian PROPERTIES TIMEOUT 300 LABELS package)

    add_test(NAME install.maintainer
             COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/maintainer_test.sh
                     ${PROJECT_SOURCE_DIR}/cmake/package_maintainer.sh)
    set_tests_properties(install.maintainer PROPERTIES LABELS package)

    add_test(NAME install.capture-page
             COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/capture_page_test.sh
                     ${PROJECT_BINARY_DIR}/man/copperstar-capture.1.gz
                     $<TARGET_FILE:copperstar-capture>)
    set_tests_properties(install.capture-page PROPERTIES TIMEOUT 300 LABELS install
                         ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0")
endif()
