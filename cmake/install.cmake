# What `cmake --install` puts where, and the Debian package CPack makes of it (`make package`).
# The intro is a game in Debian's sense (an amusement, manual section 6), so it goes to the
# games folder (/usr/games in the package, PREFIX/games otherwise); the capture tool is an
# ordinary command and goes to bin.
include(GNUInstallDirs)
set(COPPERSTAR_INSTALL_GAMESDIR games CACHE STRING "Where the intro is installed, under the prefix")

install(TARGETS copperstar RUNTIME DESTINATION ${COPPERSTAR_INSTALL_GAMESDIR})
install(FILES ${PROJECT_BINARY_DIR}/man/copperstar.6.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
install(FILES ${PROJECT_BINARY_DIR}/man/copperstar.conf.5.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man5)
if(TARGET copperstar-capture)
    install(TARGETS copperstar-capture RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    # Its video part, which it finds from its own folder (src/capture/CMakeLists.txt).
    install(TARGETS copperstar-capture-video
            RUNTIME DESTINATION ${COPPERSTAR_INSTALL_CAPTURE_VIDEO_DIR})
    install(FILES ${PROJECT_BINARY_DIR}/man/copperstar-capture.1.gz
            DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()
foreach(size ${copperstar_icon_sizes})
    install(FILES ${PROJECT_BINARY_DIR}/icons/copperstar-${size}.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
            RENAME copperstar.png)
endforeach()
# The desktop entry names the program as the menu will find it: by name where it is installed
# under /usr (whose games folder is on Debian's default path), by its full path anywhere else
# (PREFIX/games is on no one's path). Written when installing, for the prefix of that run.
install(CODE "
    set(copperstar_desktop_source \"${PROJECT_SOURCE_DIR}/src/desktop/copperstar.desktop\")
    set(copperstar_desktop_staged \"${PROJECT_BINARY_DIR}/desktop/copperstar.desktop\")
    set(copperstar_program \"\${CMAKE_INSTALL_PREFIX}/${COPPERSTAR_INSTALL_GAMESDIR}/copperstar\")
    include(\"${CMAKE_CURRENT_LIST_DIR}/desktop_entry.cmake\")
    file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/applications\"
         TYPE FILE FILES \"\${copperstar_desktop_staged}\")
")

# The screen saver: XScreenSaver's hack is the program itself (a link beside Debian's hacks,
# which XScreenSaver starts with --root), and its settings description for XScreenSaver's
# dialog.
file(RELATIVE_PATH copperstar_hack_target /usr/libexec/xscreensaver
     /usr/${COPPERSTAR_INSTALL_GAMESDIR}/copperstar)
file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/saver)
file(CREATE_LINK ${copperstar_hack_target} ${PROJECT_BINARY_DIR}/saver/copperstar SYMBOLIC)
install(FILES ${PROJECT_BINARY_DIR}/saver/copperstar DESTINATION libexec/xscreensaver)
install(FILES ${PROJECT_SOURCE_DIR}/src/saver/copperstar.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/xscreensaver/config)

# The documentation: the README, which is written for users, with the pictures it shows in
# their docs/ folder beside it (so its links hold both in the sources and installed), and the
# licence in Debian's machine-readable form.
set(copperstar_readme_pictures frame.png ring.gif sphere.png title.png windows.png)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
foreach(picture ${copperstar_readme_pictures})
    install(FILES ${PROJECT_SOURCE_DIR}/docs/${picture} DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs)
endforeach()
install(FILES ${CMAKE_CURRENT_LIST_DIR}/debian/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The Debian package. Its maintainer is found when the package is made
# (package_maintainer.sh, from package_config.cmake); package_finish.cmake then strips what
# Debian's strip leaves out, writes changelog.Debian.gz and adds the lintian overrides.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME copperstar)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_PACKAGE_CONTACT "the copperstar authors")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "copper star ring turning on a 320x200 screen, a 1990s PC intro")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "A ring of polished copper, shaped like an eight-pointed star, turns in\n"
    "front of its title picture in 256 colours, driven by a 70 Hz timer; ESC\n"
    "ends it and a short closing text is left on the console. A C++ rebuild\n"
    "of the intro with the same integer arithmetic, frame for frame, and a\n"
    "tool that writes its frames as PNG and GIF files.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON) # dependencies from the binaries, by dpkg-shlibdeps
set(CPACK_STRIP_FILES ON)
set(CPACK_COPPERSTAR_SOURCE_DIR ${PROJECT_SOURCE_DIR})
set(CPACK_COPPERSTAR_DEBIAN_DIR ${CMAKE_CURRENT_LIST_DIR}/debian)
set(CPACK_COPPERSTAR_BINARIES ${COPPERSTAR_INSTALL_GAMESDIR}/copperstar)
if(TARGET copperstar-capture)
    list(APPEND CPACK_COPPERSTAR_BINARIES ${CMAKE_INSTALL_BINDIR}/copperstar-capture
         ${COPPERSTAR_INSTALL_CAPTURE_VIDEO_DIR}/copperstar-capture-video)
endif()
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/package_config.cmake)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/package_finish.cmake)
include(CPack)
