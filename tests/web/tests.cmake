# The web build in a browser: Debian's chromium, driven by playwright-core, and Debian's Firefox
# ESR, driven by puppeteer-core, against the page served on 127.0.0.1. The script builds the web
# version itself (make web) into web/ of this build folder, one engine at a time; the still
# frames are compared with what copperstar-capture writes for the same ticks.
set(copperstar_web_capture "")
if(TARGET copperstar-capture)
    set(copperstar_web_capture $<TARGET_FILE:copperstar-capture>)
endif()
add_test(NAME web.page
         COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/run_web_test.sh ${PROJECT_SOURCE_DIR}
                 ${PROJECT_BINARY_DIR}/web chromium ${copperstar_web_capture})
add_test(NAME web.page-firefox
         COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/run_web_test.sh ${PROJECT_SOURCE_DIR}
                 ${PROJECT_BINARY_DIR}/web firefox ${copperstar_web_capture})
set_tests_properties(web.page web.page-firefox PROPERTIES
                     SKIP_RETURN_CODE 77 TIMEOUT 900 LABELS web RESOURCE_LOCK web-build)

# Where make web puts its files: never into, or out of, a folder holding anything else.
add_test(NAME web.output-folder
         COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/place_files_test.sh ${PROJECT_SOURCE_DIR})
set_tests_properties(web.output-folder PROPERTIES LABELS "unit;web")
