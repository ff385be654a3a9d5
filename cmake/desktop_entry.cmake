# The installed desktop entry, from src/desktop/copperstar.desktop: its Exec line names the
# program by name where the prefix is /usr, otherwise by its full path, quoted as the desktop
# entry format asks where the path holds a blank or a character with a meaning there.
# Included at install time with copperstar_desktop_source, copperstar_desktop_staged and
# copperstar_program (the program's installed path, without DESTDIR) set.
file(READ "${copperstar_desktop_source}" entry)
set(exec copperstar)
if(NOT CMAKE_INSTALL_PREFIX STREQUAL "/usr")
    set(exec "${copperstar_program}")
    # '%' starts a field code: written twice. Inside double quotes '"', '`', '$' and '\\' take
    # a backslash, and the backslash is itself escaped once more by the string rules.
    string(REPLACE "%" "%%" exec "${exec}")
    if(exec MATCHES "[ \t\n\"'\\\\><~|&;$*?#()`]")
        string(REPLACE "\\" "\\\\\\\\" exec "${exec}")
        string(REPLACE "\"" "\\\\\"" exec "${exec}")
        string(REPLACE "`" "\\\\`" exec "${exec}")
        string(REPLACE "$" "\\\\$" exec "${exec}")
        set(exec "\"${exec}\"")
    endif()
endif()
string(REGEX REPLACE "\nExec=[^\n]*\n" "\nExec=${exec}\n" entry "${entry}")
file(WRITE "${copperstar_desktop_staged}" "${entry}")
