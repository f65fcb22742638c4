# The VST3 client is compiled from a copy of JUCE's plug-in client module with our patches
# applied in order (each patch says why at its top), on every system: what a patch changes for
# one system only is inside that system's own branch of JUCE's code.
if(NOT TARGET juce_audio_plugin_client_VST3)
    return()
endif()

find_program(LUMISCA_PATCH patch REQUIRED)
set(_lumisca_client_patches
    "${CMAKE_SOURCE_DIR}/cmake/patches/juce-plugin-message-thread-wait.patch"
    "${CMAKE_SOURCE_DIR}/cmake/patches/juce-vst3-client-process-without-allocation.patch")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_lumisca_client_patches})

get_target_property(_lumisca_modules juce::juce_audio_plugin_client INTERFACE_JUCE_MODULE_PATH)
set(_lumisca_client_original "${_lumisca_modules}/juce_audio_plugin_client")
set(_lumisca_client_copy "${CMAKE_BINARY_DIR}/juce_patched/juce_audio_plugin_client")

file(REMOVE_RECURSE "${_lumisca_client_copy}")
file(COPY "${_lumisca_client_original}/" DESTINATION "${_lumisca_client_copy}")
# The client's own copy of the VST3 helpers it shares with JUCE's hosting code.
file(COPY "${_lumisca_modules}/juce_audio_processors/format_types/juce_VST3Common.h"
     DESTINATION "${_lumisca_client_copy}/VST3")

# The installed sources have CRLF line ends; the patches are written against LF.
foreach(_file VST3/juce_VST3_Wrapper.cpp VST3/juce_VST3Common.h utility/juce_LinuxMessageThread.h)
    file(READ "${_lumisca_client_copy}/${_file}" _text)
    string(REPLACE "\r\n" "\n" _text "${_text}")
    file(WRITE "${_lumisca_client_copy}/${_file}" "${_text}")
endforeach()

foreach(_patch IN LISTS _lumisca_client_patches)
    execute_process(COMMAND "${LUMISCA_PATCH}" -p1 --forward --batch -i "${_patch}"
                    WORKING_DIRECTORY "${_lumisca_client_copy}"
                    RESULT_VARIABLE _result OUTPUT_VARIABLE _output ERROR_VARIABLE _output)
    if(NOT _result EQUAL 0)
        message(FATAL_ERROR "${_patch} does not apply to ${_lumisca_client_original}:\n${_output}")
    endif()
endforeach()

get_target_property(_lumisca_sources juce_audio_plugin_client_VST3 INTERFACE_SOURCES)
string(REPLACE "${_lumisca_client_original}/" "${_lumisca_client_copy}/" _lumisca_sources "${_lumisca_sources}")
set_property(TARGET juce_audio_plugin_client_VST3 PROPERTY INTERFACE_SOURCES "${_lumisca_sources}")
