# What `cmake --install` puts where, and the Debian package CPack makes of it (`make package`).
# The intro is a game in Debian's sense (an amusement, manual section 6), so it goes to the
# games folder (/usr/games in the package, PREFIX/games otherwise); the capture tool is an
# ordinary command and goes to bin.
include(GNUInstallDirs)
set(COPPERSTAR_INSTALL_GAMESDIR games CACHE STRING "Where the intro is installed, under the prefix")

install(TARGETS copperstar RUNTIME DESTINATION ${COPPERSTAR_INSTALL_GAMESDIR})
install(FILES ${PROJECT_BINARY_DIR}/man/copperstar.6 DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
if(TARGET copperstar-capture)
    install(TARGETS copperstar-capture RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    install(FILES ${PROJECT_BINARY_DIR}/man/copperstar-capture.1
            DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()
foreach(size ${copperstar_icon_sizes})
    install(FILES ${PROJECT_BINARY_DIR}/icons/copperstar-${size}.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
            RENAME copperstar.png)
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/src/desktop/copperstar.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(COPPERSTAR_PACKAGE_MAINTAINER "copperstar developers <copperstar@localhost>"
    CACHE STRING "The Maintainer field of the Debian package")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME copperstar)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${COPPERSTAR_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "copper star ring turning on a 320x200 screen, a 1990s PC intro")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "A ring of polished copper, shaped like an eight-pointed star, turns in front of its\n"
    "title picture in 256 colours, driven by a 70 Hz timer; ESC ends it and a short\n"
    "closing text is left on the console. A C++ rebuild of the intro with the same\n"
    "integer arithmetic, frame for frame, and a tool that writes its frames as PNG and\n"
    "GIF files.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON) # dependencies from the binaries, by dpkg-shlibdeps
set(CPACK_STRIP_FILES ON)
include(CPack)
