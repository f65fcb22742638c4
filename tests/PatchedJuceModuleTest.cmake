# cmake/LumiscaPatchedJuceModule.cmake on a small JUCE-like module: a patch that applies exactly
# is built from the copy, in every target that compiles a source of the module, and the copy
# leads the include path; every way the unpatched module could be built instead stops configure
# with a message; a changed original makes the copy anew at the next build.
#
#   cmake -DSOURCE_DIR=<source tree> -DWORK=<scratch folder> -P PatchedJuceModuleTest.cmake
cmake_minimum_required(VERSION 3.22)

set(original_text "one\ntwo\nthree\nfour\nfive\nsix\nseven\neight\n")
set(patch_text [=[
--- a/juce_fake.cpp
+++ b/juce_fake.cpp
@@ -2,7 +2,7 @@
 two
 three
 four
-five
+FIVE
 six
 seven
 eight
]=])

# Writes a fixture project into WORK/<name>: modules/ with juce_core's version header and the
# module juce_fake, whose target gets `sources` (@modules@ stands for the modules folder).
function(write_fixture name version module_text target sources)
    set(dir "${WORK}/${name}")
    file(REMOVE_RECURSE "${dir}")
    file(WRITE "${dir}/modules/juce_core/system/juce_StandardHeader.h"
         "#define JUCE_MAJOR_VERSION      ${version}\n#define JUCE_MINOR_VERSION      0\n#define JUCE_BUILDNUMBER        5\n")
    file(WRITE "${dir}/modules/juce_fake/juce_fake.cpp" "${module_text}")
    file(WRITE "${dir}/fix.patch" "${patch_text}")
    string(REPLACE "@modules@" "\${modules}" sources "${sources}")
    file(WRITE "${dir}/CMakeLists.txt" "
cmake_minimum_required(VERSION 3.22)
project(fixture NONE)
set(modules \"\${CMAKE_CURRENT_SOURCE_DIR}/modules\")
add_library(juce_fake INTERFACE)
set_target_properties(juce_fake PROPERTIES INTERFACE_JUCE_MODULE_PATH \"\${modules}\" INTERFACE_SOURCES \"${sources}\")
add_library(juce::juce_fake ALIAS juce_fake)
add_library(juce_fake_utils INTERFACE)
set_target_properties(juce_fake_utils PROPERTIES INTERFACE_SOURCES \"\${modules}/juce_fake/juce_fake_utils.cpp\")
include(\"${SOURCE_DIR}/cmake/LumiscaPatchedJuceModule.cmake\")
lumisca_use_patched_juce_module(${target} juce_fake PATCHES \"\${CMAKE_CURRENT_SOURCE_DIR}/fix.patch\")
get_target_property(sources juce_fake INTERFACE_SOURCES)
get_target_property(utils juce_fake_utils INTERFACE_SOURCES)
get_directory_property(includes INCLUDE_DIRECTORIES)
file(WRITE \"\${CMAKE_BINARY_DIR}/sources.txt\" \"\${sources}|\${utils}|\${includes}\")
")
endfunction()

function(configure name result_var output_var)
    execute_process(COMMAND "${CMAKE_COMMAND}" -G "Unix Makefiles" -S "${WORK}/${name}" -B "${WORK}/${name}/build"
                    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
    string(REGEX REPLACE "[ \n]+" " " output "${output}")   # CMake wraps its messages
    set(${result_var} "${result}" PARENT_SCOPE)
    set(${output_var} "${output}" PARENT_SCOPE)
endfunction()

set(failures "")
string(REPLACE "two" "tw0" moved_context "${original_text}")

# name; JUCE major version; module text; target; sources; the message configure stops with
# (empty: configure succeeds).
set(cases
    "applies|7|original|juce_fake|@modules@/juce_fake/juce_fake.cpp|"
    "missing target|7|original|juce_fake_VST3|@modules@/juce_fake/juce_fake.cpp|JUCE makes no target juce_fake_VST3"
    "needs fuzz|7|moved|juce_fake|@modules@/juce_fake/juce_fake.cpp|does not apply exactly"
    "other JUCE version|8|original|juce_fake|@modules@/juce_fake/juce_fake.cpp|but the modules in"
    "original not in the sources|7|original|juce_fake|@modules@/../modules/juce_fake/juce_fake.cpp|the copy does not replace the original")

foreach(case IN LISTS cases)
    string(REPLACE "|" ";" fields "${case}")
    list(GET fields 0 name)
    list(GET fields 1 version)
    list(GET fields 2 text)
    list(GET fields 3 target)
    list(GET fields 4 sources)
    list(LENGTH fields count)
    set(expected "")
    if(count GREATER 5)
        list(GET fields 5 expected)
    endif()
    if(text STREQUAL "moved")
        set(text "${moved_context}")
    else()
        set(text "${original_text}")
    endif()
    string(REPLACE " " "-" dir "${name}")

    write_fixture("${dir}" "${version}" "${text}" "${target}" "${sources}")
    configure("${dir}" result output)

    if(expected STREQUAL "")
        file(READ "${WORK}/${dir}/build/sources.txt" built)
        file(READ "${WORK}/${dir}/build/juce_patched/juce_fake/juce_fake.cpp" copied)
        # The module's sources in every target come from the copy, which leads the include path.
        set(copy "${WORK}/${dir}/build/juce_patched")
        if(NOT result EQUAL 0
           OR NOT built STREQUAL "${copy}/juce_fake/juce_fake.cpp|${copy}/juce_fake/juce_fake_utils.cpp|${copy}"
           OR NOT copied MATCHES "FIVE")
            list(APPEND failures "${name}: configure ${result}, sources ${built}\n${output}")
        endif()
    elseif(result EQUAL 0 OR NOT output MATCHES "${expected}")
        list(APPEND failures "${name}: configure ${result}, expected it to stop with '${expected}'\n${output}")
    endif()
endforeach()

# A JUCE update changes an original file: the next build configures again and copies it anew.
set(copied_file "${WORK}/applies/build/juce_patched/juce_fake/juce_fake.cpp")
set(updated "${original_text}nine\n")
file(WRITE "${WORK}/applies/modules/juce_fake/juce_fake.cpp" "${updated}")
execute_process(COMMAND "${CMAKE_COMMAND}" --build "${WORK}/applies/build" RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
file(READ "${copied_file}" copied)
if(NOT result EQUAL 0 OR NOT copied MATCHES "nine" OR NOT copied MATCHES "FIVE")
    list(APPEND failures "a changed original: build ${result}, the copy stays\n${copied}\n${output}")
endif()

if(failures)
    list(JOIN failures "\n----\n" text)
    message(FATAL_ERROR "${text}")
endif()
message(STATUS "patched JUCE module checks ok")
