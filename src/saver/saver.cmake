# The screen saver's own parts, shared by the desktop and Windows programs: the screen savers'
# command lines and the settings dialog's model. Plain C++, no SDL or windows.h.
add_library(copperstar-saver STATIC
    ${CMAKE_CURRENT_LIST_DIR}/saver_options.cpp
    ${CMAKE_CURRENT_LIST_DIR}/settings_model.cpp)
target_link_libraries(copperstar-saver PUBLIC copperstar-windowed)
