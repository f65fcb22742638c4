# Settings of the Windows build (cross-built with cmake/WindowsToolchain.cmake by
# tools/build-windows.sh), included before any target exists.

if(NOT LUMISCA_WINDOWS_DEPS)
    message(FATAL_ERROR "The Windows build needs LUMISCA_WINDOWS_DEPS, the prefixes of its Windows "
                        "libraries: build it with tools/build-windows.sh")
endif()

foreach(prefix IN LISTS LUMISCA_WINDOWS_DEPS)
    include_directories(SYSTEM "${prefix}/include")
    link_directories("${prefix}/lib")
endforeach()

# JUCE's larger modules exceed the object format's section limit.
add_compile_options(-Wa,-mbig-obj)

# libstdc++, libgcc and winpthread linked in: the products need no DLL that Windows lacks.
add_link_options(-static)

# Debian's JUCE takes zlib, libpng and libjpeg from the system instead of its bundled copies;
# on Windows they are the static builds in LUMISCA_WINDOWS_DEPS.
set(LUMISCA_WINDOWS_IMAGE_LIBRARIES png16 jpeg z)

# The release folder (cmake/LumiscaWindowsRelease.cmake fills it; the installer's test reads it).
set(LUMISCA_DIST_DIR "${CMAKE_BINARY_DIR}/dist")
