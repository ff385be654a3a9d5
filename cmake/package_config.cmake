# Read by cpack when it makes the package: the Maintainer field, found at that moment from
# DEBFULLNAME/DEBEMAIL or git's configuration (package_maintainer.sh), never made up.
execute_process(
    COMMAND ${CPACK_COPPERSTAR_SOURCE_DIR}/cmake/package_maintainer.sh ${CPACK_COPPERSTAR_SOURCE_DIR}
    OUTPUT_VARIABLE maintainer OUTPUT_STRIP_TRAILING_WHITESPACE
    ERROR_VARIABLE why ERROR_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "${why}")
endif()
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${maintainer}")
