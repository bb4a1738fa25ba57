# Cross-compiling for Windows with Debian's MinGW-w64 (the POSIX threads
# variant, which the C++ standard library's threads need), for the
# processor MINGW_ARCH that the toolchain file including this one sets.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR ${MINGW_ARCH})
set(CMAKE_C_COMPILER ${MINGW_ARCH}-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER ${MINGW_ARCH}-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER ${MINGW_ARCH}-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${MINGW_ARCH}-w64-mingw32)
# The suite's Windows SDK (Qt and the libraries tools/build-windows builds
# from Debian's sources), read from the environment so that CMake's own
# test projects see it too.
if(DEFINED ENV{SUITE_WINDOWS_SDK})
  list(APPEND CMAKE_FIND_ROOT_PATH $ENV{SUITE_WINDOWS_SDK})
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# Packages only from there: never the host's Qt or libraries of Linux.
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
