# lumisca_use_patched_juce_module: builds a JUCE module from a copy with our patches applied
# (cmake/LumiscaPatchedJuce.cmake says which). Configure stops with a message instead of building
# the unpatched module: for a target or module that JUCE does not make, modules of another JUCE
# version than the patches were written for, a patch that does not apply exactly (no fuzz), and
# a source list in which the copy does not replace the original. The copy is made anew at each
# configure (its unchanged files keep their times), and a change to any original file or patch
# configures again. Call it before the targets that build the module are made: the copy goes on
# the include path of the targets made after the call.
find_program(LUMISCA_PATCH patch REQUIRED)

# The JUCE release the patches are written against.
set(LUMISCA_PATCHED_JUCE_VERSION 7.0.5)

# The version of the JUCE modules in `modules` ("7.0.5"), from juce_core's standard header.
function(_lumisca_juce_modules_version modules result)
    set(header "${modules}/juce_core/system/juce_StandardHeader.h")
    set(lines "")
    if(EXISTS "${header}")
        file(STRINGS "${header}" lines REGEX "^#define JUCE_(MAJOR_VERSION|MINOR_VERSION|BUILDNUMBER) +[0-9]+")
    endif()
    string(REGEX REPLACE "#define JUCE_[A-Z_]+ +([0-9]+)[^;]*" "\\1" parts "${lines}")
    list(JOIN parts "." version)
    set(${result} "${version}" PARENT_SCOPE)
endfunction()

# Makes `target` (a JUCE module's interface target), and every other target that compiles a
# source of `module`, compile it from a patched copy of `module`. EXTRA copies further files of
# the installed modules into the copy (as
# "<source under the modules folder>=<destination in the copy>"); NORMALISE lists the copy's
# files the patches touch, whose CRLF line ends are made LF as the patches are written.
function(lumisca_use_patched_juce_module target module)
    cmake_parse_arguments(ARG "" "" "PATCHES;EXTRA;NORMALISE" ${ARGN})
    set(what "Patched JUCE module ${module} (${target})")

    if(NOT TARGET ${target} OR NOT TARGET juce::${module})
        message(FATAL_ERROR "${what}: JUCE makes no target ${target} or juce::${module}, "
                            "so these patches would not be built: ${ARG_PATCHES}")
    endif()

    get_target_property(modules juce::${module} INTERFACE_JUCE_MODULE_PATH)
    set(original "${modules}/${module}")
    set(copy "${CMAKE_BINARY_DIR}/juce_patched/${module}")

    _lumisca_juce_modules_version("${modules}" version)
    if(NOT version STREQUAL LUMISCA_PATCHED_JUCE_VERSION)
        message(FATAL_ERROR "${what}: the patches are written for JUCE ${LUMISCA_PATCHED_JUCE_VERSION}, "
                            "but the modules in ${modules} are JUCE '${version}': port the patches "
                            "(cmake/patches) to it and change LUMISCA_PATCHED_JUCE_VERSION")
    endif()

    # A change to a patch or to any original file makes the copy anew.
    file(GLOB_RECURSE originals LIST_DIRECTORIES false "${original}/*")
    foreach(extra IN LISTS ARG_EXTRA)
        string(REPLACE "=" ";" pair "${extra}")
        list(GET pair 0 from)
        list(APPEND originals "${modules}/${from}")
    endforeach()
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${ARG_PATCHES} ${originals})

    # Made in a staging folder, then only files whose text changed are written into the copy, so
    # a configure that changes nothing leaves the copy's files, and what is built from them, as
    # they were.
    set(staging "${CMAKE_BINARY_DIR}/juce_patched_staging/${module}")
    file(REMOVE_RECURSE "${staging}")
    file(COPY "${original}/" DESTINATION "${staging}")

    foreach(extra IN LISTS ARG_EXTRA)
        string(REPLACE "=" ";" pair "${extra}")
        list(GET pair 0 from)
        list(GET pair 1 to)
        file(COPY "${modules}/${from}" DESTINATION "${staging}/${to}")
    endforeach()

    foreach(file IN LISTS ARG_NORMALISE)
        file(READ "${staging}/${file}" text)
        string(REPLACE "\r\n" "\n" text "${text}")
        file(WRITE "${staging}/${file}" "${text}")
    endforeach()

    # Exactly as written: a hunk whose context has moved may apply at another line, never with
    # context lines that differ.
    foreach(patch IN LISTS ARG_PATCHES)
        execute_process(COMMAND "${LUMISCA_PATCH}" -p1 --forward --batch --fuzz=0 --no-backup-if-mismatch -i "${patch}"
                        WORKING_DIRECTORY "${staging}"
                        RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
        if(NOT result EQUAL 0)
            message(FATAL_ERROR "${what}: ${patch} does not apply exactly to ${original}:\n${output}")
        endif()
    endforeach()

    file(GLOB_RECURSE made LIST_DIRECTORIES false RELATIVE "${staging}" "${staging}/*")
    file(GLOB_RECURSE kept LIST_DIRECTORIES false RELATIVE "${copy}" "${copy}/*")
    foreach(file IN LISTS kept)
        if(NOT file IN_LIST made)
            file(REMOVE "${copy}/${file}")
        endif()
    endforeach()
    foreach(file IN LISTS made)
        get_filename_component(folder "${copy}/${file}" DIRECTORY)
        file(MAKE_DIRECTORY "${folder}")
        file(COPY_FILE "${staging}/${file}" "${copy}/${file}" ONLY_IF_DIFFERENT)
    endforeach()
    file(REMOVE_RECURSE "${staging}")

    # Every target that compiles a source of the module compiles it from the copy: the module's
    # sources are split among several of JUCE's targets (the plug-in client's formats and its
    # utilities), and one left on the original would reach the copy's headers by the module's
    # name and the original's by its own folder.
    get_directory_property(candidates DIRECTORY "${CMAKE_SOURCE_DIR}" BUILDSYSTEM_TARGETS)
    foreach(candidate IN LISTS candidates)
        get_target_property(type ${candidate} TYPE)
        if(NOT type STREQUAL "INTERFACE_LIBRARY")
            continue()
        endif()
        get_target_property(sources ${candidate} INTERFACE_SOURCES)
        if(sources)
            string(REPLACE "${original}/" "${copy}/" patched "${sources}")
            set_property(TARGET ${candidate} PROPERTY INTERFACE_SOURCES "${patched}")
        endif()
    endforeach()

    get_target_property(sources ${target} INTERFACE_SOURCES)
    string(FIND "${sources}" "${copy}/" copied)
    if(copied EQUAL -1)
        message(FATAL_ERROR "${what}: the copy does not replace the original in the target's sources, "
                            "so the unpatched module would be built: ${sources}")
    endif()

    # The copy also stands in for the original on the include path of every target made from here
    # on: the module's own sources reach its headers by the module's name too
    # (<juce_audio_plugin_client/juce_audio_plugin_client.h>), and that name must lead to the
    # copy. A header reached under two paths is compiled twice wherever the compiler does not take
    # the two files for one, and GCC decides that by their times.
    include_directories(BEFORE "${CMAKE_BINARY_DIR}/juce_patched")
    set_property(GLOBAL APPEND PROPERTY LUMISCA_PATCHED_JUCE_ORIGINALS "${original}")
endfunction()
