# Some JUCE modules are compiled from a copy with our patches applied in order (each patch says
# why at its top), on every system: what a patch changes for one system only is inside that
# system's own branch of JUCE's code. The copies live in the build tree and are made anew at
# each configure.
find_program(LUMISCA_PATCH patch REQUIRED)

# Makes `target` (a JUCE module's interface target) compile its sources from a patched copy of
# `module`. EXTRA copies further files of the installed modules into the copy (as
# "<source under the modules folder>=<destination in the copy>"); NORMALISE lists the copy's
# files the patches touch, whose CRLF line ends are made LF as the patches are written.
function(lumisca_use_patched_juce_module target module)
    cmake_parse_arguments(ARG "" "" "PATCHES;EXTRA;NORMALISE" ${ARGN})

    if(NOT TARGET ${target})
        return()
    endif()

    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${ARG_PATCHES})

    get_target_property(modules juce::${module} INTERFACE_JUCE_MODULE_PATH)
    set(original "${modules}/${module}")
    set(copy "${CMAKE_BINARY_DIR}/juce_patched/${module}")

    file(REMOVE_RECURSE "${copy}")
    file(COPY "${original}/" DESTINATION "${copy}")

    foreach(extra IN LISTS ARG_EXTRA)
        string(REPLACE "=" ";" pair "${extra}")
        list(GET pair 0 from)
        list(GET pair 1 to)
        file(COPY "${modules}/${from}" DESTINATION "${copy}/${to}")
    endforeach()

    foreach(file IN LISTS ARG_NORMALISE)
        file(READ "${copy}/${file}" text)
        string(REPLACE "\r\n" "\n" text "${text}")
        file(WRITE "${copy}/${file}" "${text}")
    endforeach()

    foreach(patch IN LISTS ARG_PATCHES)
        execute_process(COMMAND "${LUMISCA_PATCH}" -p1 --forward --batch -i "${patch}"
                        WORKING_DIRECTORY "${copy}"
                        RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
        if(NOT result EQUAL 0)
            message(FATAL_ERROR "${patch} does not apply to ${original}:\n${output}")
        endif()
    endforeach()

    get_target_property(sources ${target} INTERFACE_SOURCES)
    string(REPLACE "${original}/" "${copy}/" sources "${sources}")
    set_property(TARGET ${target} PROPERTY INTERFACE_SOURCES "${sources}")
endfunction()

set(_lumisca_patches "${CMAKE_SOURCE_DIR}/cmake/patches")

# The VST3 client, with its own copy of the VST3 helpers it shares with JUCE's hosting code.
lumisca_use_patched_juce_module(juce_audio_plugin_client_VST3 juce_audio_plugin_client
    PATCHES "${_lumisca_patches}/juce-plugin-message-thread-wait.patch"
            "${_lumisca_patches}/juce-vst3-client-process-without-allocation.patch"
    EXTRA "juce_audio_processors/format_types/juce_VST3Common.h=VST3"
    NORMALISE VST3/juce_VST3_Wrapper.cpp VST3/juce_VST3Common.h utility/juce_LinuxMessageThread.h)

# The message loop's timers, in every program built here.
lumisca_use_patched_juce_module(juce_events juce_events
    PATCHES "${_lumisca_patches}/juce-timer-thread-sleeps-without-timers.patch"
    NORMALISE timers/juce_Timer.cpp)
