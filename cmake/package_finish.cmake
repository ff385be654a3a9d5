# Run by cpack on the files staged for the package, before it packs them: what Debian's own
# tools (dh_strip, dh_installchangelogs, dh_lintian) do for a package.
set(root ${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX})
set(doc ${root}/share/doc/${CPACK_PACKAGE_NAME})
if(NOT EXISTS ${doc}/copyright)
    message(FATAL_ERROR "package_finish.cmake: no ${doc}/copyright in the staged files")
endif()

# The compiler's notes (.comment, .note) mean nothing at run time.
find_program(OBJCOPY NAMES ${CPACK_OBJCOPY} objcopy REQUIRED)
foreach(binary ${CPACK_COPPERSTAR_BINARIES})
    execute_process(COMMAND ${OBJCOPY} --remove-section=.comment --remove-section=.note
                            ${root}/${binary} COMMAND_ERROR_IS_FATAL ANY)
endforeach()

# The package's changelog, one entry for this version by its maintainer. Its date is the time
# given by SOURCE_DATE_EPOCH when set (reproducible builds), else that of the sources' last
# commit, else now.
set(commit_time)
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
    execute_process(COMMAND git -C ${CPACK_COPPERSTAR_SOURCE_DIR} log -1 --format=%ct
                    OUTPUT_VARIABLE commit_time OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
endif()
if(commit_time MATCHES "^[0-9]+$")
    set(ENV{SOURCE_DATE_EPOCH} ${commit_time})
    string(TIMESTAMP date "%a, %d %b %Y %H:%M:%S +0000" UTC)
    unset(ENV{SOURCE_DATE_EPOCH})
else()
    string(TIMESTAMP date "%a, %d %b %Y %H:%M:%S +0000" UTC)
endif()
set(version ${CPACK_PACKAGE_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE})
file(WRITE ${doc}/changelog.Debian
    "${CPACK_PACKAGE_NAME} (${version}) unstable; urgency=medium\n\n"
    "  * Package ${version} of copperstar, made with CPack from its sources.\n\n"
    " -- ${CPACK_DEBIAN_PACKAGE_MAINTAINER}  ${date}\n")
find_program(GZIP gzip REQUIRED)
execute_process(COMMAND ${GZIP} -9 -n -f ${doc}/changelog.Debian COMMAND_ERROR_IS_FATAL ANY)

# Documentation over 4 kB is compressed in the package (Debian Policy 12.3, as dh_compress
# does): the README; its pictures stay as they are, beside it.
if(EXISTS ${doc}/README.md)
    execute_process(COMMAND ${GZIP} -9 -n -f ${doc}/README.md COMMAND_ERROR_IS_FATAL ANY)
endif()

# Warnings of lintian that are deliberate choices, each with its reason.
file(MAKE_DIRECTORY ${root}/share/lintian/overrides)
file(COPY_FILE ${CPACK_COPPERSTAR_DEBIAN_DIR}/copperstar.lintian-overrides
     ${root}/share/lintian/overrides/${CPACK_PACKAGE_NAME})
