# cmake -DKIND=release|test -DFILES="a.dll;b.exe" -P CheckReleaseImages.cmake
cmake_minimum_required(VERSION 3.22)
# The names through which only a test build moves the per-user and machine-wide folders
# (core/UserDataFolder.h). A release's images must not carry them; a test build's must, or the
# check could not see what it is there to refuse.
if(NOT KIND MATCHES "^(release|test)$")
    message(FATAL_ERROR "KIND must be 'release' or 'test'")
endif()
foreach(file IN LISTS FILES)
    if(NOT EXISTS "${file}")
        message(FATAL_ERROR "${file} is missing")
    endif()
    file(STRINGS "${file}" names REGEX "LUMISCA_[A-Z_]*DATA_DIR")
    if(KIND STREQUAL "release" AND names)
        list(JOIN names ", " names)
        message(FATAL_ERROR "${file} is a test build's (it names ${names}): build the release without "
                            "the tests (tools/build-windows.sh, tools/build-release.sh)")
    elseif(KIND STREQUAL "test" AND NOT names)
        message(FATAL_ERROR "${file} names none of the test build's folder variables: the release check "
                            "cannot tell a test build's image from a release's")
    endif()
endforeach()
