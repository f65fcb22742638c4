# Embedded resources: everything in resources/ plus the fonts that come from npm at build time.
#
# juceaide regenerates BinaryData only when its input list changes, so every resource file is
# also made a dependency of the generator's command: editing or regenerating one re-embeds it.

set(LUMISCA_FONT_DIR "${CMAKE_BINARY_DIR}/fonts")
execute_process(
    COMMAND bash "${CMAKE_SOURCE_DIR}/tools/fonts/fetch-fonts.sh" "${LUMISCA_FONT_DIR}"
    RESULT_VARIABLE _fonts_result)
if(NOT _fonts_result EQUAL 0)
    message(FATAL_ERROR "Could not fetch the embedded fonts (tools/fonts/fetch-fonts.sh); is npm installed?")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
    "${CMAKE_SOURCE_DIR}/tools/fonts/package-lock.json")

file(GLOB LUMISCA_RESOURCE_FILES CONFIGURE_DEPENDS
    "${CMAKE_SOURCE_DIR}/resources/*.json"
    "${CMAKE_SOURCE_DIR}/resources/*.svg"
    "${CMAKE_SOURCE_DIR}/resources/*.lmcpreset"
    "${CMAKE_SOURCE_DIR}/resources/*.lmcroom"
    "${CMAKE_SOURCE_DIR}/resources/*.lmfr")
file(GLOB LUMISCA_FONT_FILES CONFIGURE_DEPENDS "${LUMISCA_FONT_DIR}/*.ttf")

# Generated resources (built by tools of ours) register themselves here before this runs.
set(LUMISCA_ALL_RESOURCES ${LUMISCA_RESOURCE_FILES} ${LUMISCA_FONT_FILES} ${LUMISCA_GENERATED_RESOURCES})
list(SORT LUMISCA_ALL_RESOURCES)

juce_add_binary_data(LumiscaBinaryData SOURCES ${LUMISCA_ALL_RESOURCES})
set_target_properties(LumiscaBinaryData PROPERTIES POSITION_INDEPENDENT_CODE ON)

add_custom_command(
    OUTPUT "${CMAKE_CURRENT_BINARY_DIR}/juce_binarydata_LumiscaBinaryData/JuceLibraryCode/BinaryData1.cpp"
    APPEND
    DEPENDS ${LUMISCA_ALL_RESOURCES})
