# CMake toolchain of the Windows build: Debian's MinGW-w64 for 64-bit Windows, GCC with POSIX
# threads (g++-mingw-w64-x86-64-posix), its own headers and libraries only.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(copperstar_mingw x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${copperstar_mingw}-gcc-posix)
set(CMAKE_CXX_COMPILER ${copperstar_mingw}-g++-posix)
set(CMAKE_RC_COMPILER ${copperstar_mingw}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${copperstar_mingw})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
