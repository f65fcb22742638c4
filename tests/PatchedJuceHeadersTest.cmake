# Every translation unit of the build reaches the headers of a patched JUCE module through the
# copy alone: no compiler dependency file names a file under the original module's folder, and
# the copies are seen at all (a build that made no dependency files would otherwise pass).
#
#   cmake -DBUILD_DIR=<build tree> -DORIGINALS=<folder>|<folder>... -P PatchedJuceHeadersTest.cmake
#
# A compile under a compiler cache may write the copies' paths relative to the build tree, so they
# are found by their folder "juce_patched/<module>/"; a dependency file whose object is gone (a
# compile that failed, or an object of an earlier configuration) is not read.
cmake_minimum_required(VERSION 3.22)

string(REPLACE "|" ";" originals "${ORIGINALS}")
file(GLOB_RECURSE depfiles LIST_DIRECTORIES false "${BUILD_DIR}/*.o.d" "${BUILD_DIR}/*.obj.d")

set(twice "")
set(seen "")
foreach(depfile IN LISTS depfiles)
    string(REGEX REPLACE "\\.d$" "" object "${depfile}")
    if(NOT EXISTS "${object}")
        continue()
    endif()
    file(READ "${depfile}" text)
    foreach(original IN LISTS originals)
        string(FIND "${text}" "${original}/" at)
        if(NOT at EQUAL -1)
            list(APPEND twice "${depfile} names ${original}/")
        endif()
        get_filename_component(module "${original}" NAME)
        string(FIND "${text}" "juce_patched/${module}/" at)
        if(NOT at EQUAL -1)
            list(APPEND seen "${module}")
        endif()
    endforeach()
endforeach()

set(failures "${twice}")
foreach(original IN LISTS originals)
    get_filename_component(module "${original}" NAME)
    if(NOT module IN_LIST seen)
        list(APPEND failures "no dependency file under ${BUILD_DIR} names the copy juce_patched/${module}/")
    endif()
endforeach()

if(failures)
    list(JOIN failures "\n" text)
    message(FATAL_ERROR "A patched JUCE module's headers are reached from the original module:\n${text}")
endif()
list(LENGTH depfiles count)
message(STATUS "${count} dependency files reach the patched modules through their copies only")
