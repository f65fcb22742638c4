# Cross-builds for 64-bit Windows with Debian's MinGW-w64 (GCC, posix threads: std::thread and
# std::mutex need them). Programs built here run on the build machine under Wine through
# tools/wine-run.sh (the generators at build time, the tests in CTest).
#
# LUMISCA_WINDOWS_DEPS: the prefixes of the Windows libraries tools/build-windows.sh builds.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(_triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${_triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_triple}-g++-posix)
set(CMAKE_RC_COMPILER ${_triple}-windres)
set(CMAKE_AR ${_triple}-gcc-ar-posix)
set(CMAKE_RANLIB ${_triple}-gcc-ranlib-posix)

# Libraries and headers come from the compiler's own sysroot and our built prefixes; programs
# (juceaide, pandoc, groff, npm) from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${_triple} ${LUMISCA_WINDOWS_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# JUCE's CMake package is the build machine's (Debian's juce-tools, with juceaide).
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
list(APPEND CMAKE_PREFIX_PATH /usr/lib/${CMAKE_HOST_SYSTEM_PROCESSOR}-linux-gnu/cmake)

# try_compile projects do not see the cache: pass the prefixes on.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES LUMISCA_WINDOWS_DEPS)

# Wine's prefix is the build tree's own.
set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/../tools/wine-run.sh;${CMAKE_BINARY_DIR}/wine-prefix")
