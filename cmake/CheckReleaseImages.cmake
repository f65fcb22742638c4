# cmake -DFILES="a.dll;b.exe" -P CheckReleaseImages.cmake
cmake_minimum_required(VERSION 3.22)
# Fails when a release image carries a name only a test build reads: the variables through which
# the tests move the per-user and machine-wide folders (core/UserDataFolder.h).
foreach(file IN LISTS FILES)
    file(STRINGS "${file}" names REGEX "LUMISCA_[A-Z_]*DATA_DIR")
    if(names)
        list(JOIN names ", " names)
        message(FATAL_ERROR "${file} is a test build's (it names ${names}): build the release without "
                            "the tests (tools/build-windows.sh)")
    endif()
endforeach()
