# Packs copperstar-VERSION-win64.zip: copperstar.exe, README.txt (the user's part of README.md,
# as the installed README is made) and LICENSE.txt, both with CR LF lines. Every file is dated by
# SOURCE_DATE_EPOCH, by default the time of the last commit, and the archive is written in a
# fixed order without extra fields, so that the same commit gives the same bytes.
#   cmake -DSOURCE_DIR=... -DBINARY_DIR=... -DPROGRAM=... -DZIP=... -P make_zip.cmake
set(stage ${BINARY_DIR}/zip-stage)
file(REMOVE_RECURSE ${stage})
file(MAKE_DIRECTORY ${stage})
file(COPY_FILE ${PROGRAM} ${stage}/copperstar.exe)
# Only what concerns the program in the archive: not the Linux package, the capture tool, the
# browser page, the DOS program nor the measurements; the pictures are not in the archive.
execute_process(COMMAND awk "-vDROP=Performance|Performance of the live program|Building blocks|Installing|Keeping frames: copperstar-capture|In a browser|On DOS|Reporting"
                        -vOUT=${stage}/README.md
                        -f ${SOURCE_DIR}/cmake/user_readme.awk ${SOURCE_DIR}/README.md
                RESULT_VARIABLE failed)
if(failed)
    message(FATAL_ERROR "cannot make the README")
endif()
# How to start it, for this archive; no pictures.
execute_process(COMMAND sed -i -e "/^!\\[/,/^$/d"
                        -e "/^Installed, the intro is the command/,/list their options\\.$/c\\"
                        -e "In this archive the intro is `copperstar.exe`: `copperstar.exe --help` lists its options."
                        ${stage}/README.md
                RESULT_VARIABLE failed)
if(failed)
    message(FATAL_ERROR "cannot make the README")
endif()
foreach(pair "README.md;README.txt" "${SOURCE_DIR}/LICENSE;LICENSE.txt")
    list(GET pair 0 from)
    list(GET pair 1 to)
    if(NOT IS_ABSOLUTE ${from})
        set(from ${stage}/${from})
    endif()
    file(READ ${from} text)
    string(REPLACE "\r\n" "\n" text "${text}")
    string(REPLACE "\n" "\r\n" text "${text}")
    file(WRITE ${stage}/${to} "${text}")
endforeach()
file(REMOVE ${stage}/README.md)

set(epoch "$ENV{SOURCE_DATE_EPOCH}")
if(epoch STREQUAL "")
    execute_process(COMMAND git -C ${SOURCE_DIR} log -1 --format=%ct OUTPUT_VARIABLE epoch
                    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
endif()
if(epoch STREQUAL "")
    set(epoch 315532800) # 1980-01-01, the first time a zip file can hold
endif()
set(files copperstar.exe LICENSE.txt README.txt)
execute_process(COMMAND touch -d @${epoch} ${files} WORKING_DIRECTORY ${stage})
file(REMOVE ${ZIP})
# -X: no extra fields (owners, Unix times); -D: no folder entries; times as UTC.
execute_process(COMMAND ${CMAKE_COMMAND} -E env TZ=UTC0 zip -X -D -q -9 ${ZIP} ${files}
                WORKING_DIRECTORY ${stage} RESULT_VARIABLE failed)
if(failed)
    message(FATAL_ERROR "zip failed")
endif()
