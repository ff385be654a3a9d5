# Packs copperstar-VERSION-win64.zip: one folder copperstar-VERSION\ (VERSION from the archive's
# name), so that unpacking it in Downloads makes one folder, holding copperstar.exe, README.txt
# (src/windows/README.txt, for Windows users), README.md and LICENSE.txt, the text with CR LF
# lines. Every file is dated by
# SOURCE_DATE_EPOCH, by default the time of the last commit, and the archive is written in a
# fixed order without extra fields, so that the same commit gives the same bytes.
#   cmake -DSOURCE_DIR=... -DBINARY_DIR=... -DPROGRAM=... -DZIP=... -P make_zip.cmake
cmake_policy(SET CMP0054 NEW) # if() takes a quoted "bom" as text
get_filename_component(archive_name ${ZIP} NAME)
string(REGEX REPLACE "-win64\\.zip$" "" top ${archive_name})
set(root ${BINARY_DIR}/zip-stage)
set(stage ${root}/${top})
file(REMOVE_RECURSE ${root})
file(MAKE_DIRECTORY ${stage})
file(COPY_FILE ${PROGRAM} ${stage}/copperstar.exe)
file(COPY_FILE ${PROGRAM} ${stage}/copperstar.scr) # the screen saver: the same program renamed
# The text files for Windows' own editors: CR LF line ends, and the README files with a UTF-8
# byte-order mark, so that every Notepad reads their few non-ASCII characters (such as ×) as UTF-8.
# README.txt is written for Windows users; README.md is the project's README, which the intro's
# closing text points to.
foreach(entry "${SOURCE_DIR}/src/windows/README.txt;README.txt;bom"
              "${SOURCE_DIR}/README.md;README.md;bom" "${SOURCE_DIR}/LICENSE;LICENSE.txt;plain")
    list(GET entry 0 from)
    list(GET entry 1 to)
    list(GET entry 2 mark)
    file(READ ${from} text)
    string(REPLACE "\r\n" "\n" text "${text}")
    string(REPLACE "\n" "\r\n" text "${text}")
    if(mark STREQUAL "bom")
        string(ASCII 239 187 191 byte_order_mark) # EF BB BF
        string(PREPEND text "${byte_order_mark}")
    endif()
    file(WRITE ${stage}/${to} "${text}")
endforeach()

set(epoch "$ENV{SOURCE_DATE_EPOCH}")
if(epoch STREQUAL "")
    execute_process(COMMAND git -C ${SOURCE_DIR} log -1 --format=%ct OUTPUT_VARIABLE epoch
                    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
endif()
if(epoch STREQUAL "")
    set(epoch 315532800) # 1980-01-01, the first time a zip file can hold
endif()
set(files ${top}/copperstar.exe ${top}/copperstar.scr ${top}/LICENSE.txt ${top}/README.md
          ${top}/README.txt)
execute_process(COMMAND touch -d @${epoch} ${top} ${files} WORKING_DIRECTORY ${root})
file(REMOVE ${ZIP})
# -X: no extra fields (owners, Unix times); the folder's entry first, then its files; times as
# UTC.
execute_process(COMMAND ${CMAKE_COMMAND} -E env TZ=UTC0 zip -X -q -9 ${ZIP} ${top}/ ${files}
                WORKING_DIRECTORY ${root} RESULT_VARIABLE failed)
if(failed)
    message(FATAL_ERROR "zip failed")
endif()
