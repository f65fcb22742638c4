# cmake -DCHECK=CheckReleaseImages.cmake -DFILES="images of this test build" -P ReleaseImageCheckTest.cmake
# The release check refuses this test build's images, naming why.
cmake_minimum_required(VERSION 3.22)
foreach(file IN LISTS FILES)
    execute_process(COMMAND ${CMAKE_COMMAND} -DKIND=release "-DFILES=${file}" -P "${CHECK}"
                    RESULT_VARIABLE status ERROR_VARIABLE error OUTPUT_QUIET)
    if(status EQUAL 0)
        message(FATAL_ERROR "The release check accepted a test build's image: ${file}")
    endif()
    string(REGEX REPLACE "[ \t\n]+" " " error "${error}")     # CMake wraps its messages
    if(NOT error MATCHES "is a test build's")
        message(FATAL_ERROR "The release check refused ${file} for another reason: ${error}")
    endif()
endforeach()
message(STATUS "the release check refuses the test build's images")
