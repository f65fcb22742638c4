# Generated resources: the six built-in rooms and the filter-family table are made at build
# time by two tools of ours (plain C++, no JUCE: the library they feed links their output) and
# embedded like any file in resources/. Included from the top CMakeLists before the resources.

set(LUMISCA_GENERATED_RESOURCE_DIR "${CMAKE_BINARY_DIR}/generated-resources")
set(LUMISCA_GENERATED_INCLUDE_DIR "${CMAKE_BINARY_DIR}/generated-include")
file(MAKE_DIRECTORY "${LUMISCA_GENERATED_RESOURCE_DIR}" "${LUMISCA_GENERATED_INCLUDE_DIR}/generated")

set(_room_tool_dir "${CMAKE_SOURCE_DIR}/tools/room_generator")
set(_filter_tool_dir "${CMAKE_SOURCE_DIR}/tools/filter_generator")

# Bit-identical output on every machine: no fused multiply-add, no fast-math, and the tools'
# own elementary functions (DeterministicMath.h) instead of the C library's.
function(lumisca_add_generator target)
    add_executable(${target} ${ARGN})
    target_include_directories(${target} PRIVATE "${CMAKE_SOURCE_DIR}")
    target_compile_options(${target} PRIVATE -ffp-contract=off -fno-fast-math)
endfunction()

lumisca_add_generator(lumisca_room_generator
    "${_room_tool_dir}/BandFilters.cpp"
    "${_room_tool_dir}/DecayAnalysis.cpp"
    "${_room_tool_dir}/Fft.cpp"
    "${_room_tool_dir}/LibraryBundleDesigns.cpp"
    "${_room_tool_dir}/RoomDesigns.cpp"
    "${_room_tool_dir}/RoomFileSummary.cpp"
    "${_room_tool_dir}/RoomFileWriter.cpp"
    "${_room_tool_dir}/RoomGeneratorMain.cpp"
    "${_room_tool_dir}/RoomSynthesiser.cpp"
    "${_room_tool_dir}/Sha256.cpp")

lumisca_add_generator(lumisca_filter_generator
    "${_filter_tool_dir}/FilterGeneratorMain.cpp"
    "${_filter_tool_dir}/SphericalHeadModel.cpp"
    "${_room_tool_dir}/Sha256.cpp")

# juce_add_binary_data wants every resource to exist at configure time: empty placeholders
# stand in until the first build overwrites them (the tools are newer, so the commands run).
foreach(room IN ITEMS Larkmere2 TinRoof Timberloft Quietbox Kilnhouse Hollow)
    set(_room_file "${LUMISCA_GENERATED_RESOURCE_DIR}/${room}.lmcroom")

    if(NOT EXISTS "${_room_file}")
        file(TOUCH "${_room_file}")
    endif()

    # One command per room, so a parallel build makes them side by side.
    add_custom_command(
        OUTPUT "${_room_file}"
        COMMAND lumisca_room_generator --room ${room} --out "${_room_file}"
        DEPENDS lumisca_room_generator
        COMMENT "Generating built-in room ${room}"
        VERBATIM)

    list(APPEND LUMISCA_GENERATED_RESOURCES "${_room_file}")
    list(APPEND _built_in_room_files "${_room_file}")
endforeach()

# The room files feed two targets, the embedded resources and the room library. Make builds
# targets side by side, and each target that lists a command's output runs it itself: one target
# owns the rooms and both wait for it, or two writers race for the same file.
add_custom_target(lumisca_built_in_rooms DEPENDS ${_built_in_room_files})
cmake_language(DEFER CALL add_dependencies LumiscaBinaryData lumisca_built_in_rooms)

# The room library installed with the plug-in (tools/install-room-library.sh copies it into
# the per-user folder): three bundle folders, the built-in rooms copied from the files above.
set(LUMISCA_ROOM_LIBRARY_DIR "${CMAKE_BINARY_DIR}/IRLibrary")
set(_room_library_stamp "${CMAKE_BINARY_DIR}/IRLibrary.stamp")

add_custom_command(
    OUTPUT "${_room_library_stamp}"
    COMMAND ${CMAKE_COMMAND} -E rm -rf "${LUMISCA_ROOM_LIBRARY_DIR}"
    COMMAND lumisca_room_generator --library "${LUMISCA_ROOM_LIBRARY_DIR}" --built-in-rooms "${LUMISCA_GENERATED_RESOURCE_DIR}"
    COMMAND ${CMAKE_COMMAND} -E touch "${_room_library_stamp}"
    DEPENDS lumisca_room_generator ${LUMISCA_GENERATED_RESOURCES}
    COMMENT "Generating the room library"
    VERBATIM)

add_custom_target(lumisca_room_library ALL DEPENDS "${_room_library_stamp}")
add_dependencies(lumisca_room_library lumisca_built_in_rooms)

set(_filter_table "${LUMISCA_GENERATED_RESOURCE_DIR}/family_filter.lmfr")
set(_filter_digest_header "${LUMISCA_GENERATED_INCLUDE_DIR}/generated/FilterFamilyDigest.h")

if(NOT EXISTS "${_filter_table}")
    file(TOUCH "${_filter_table}")
endif()

add_custom_command(
    OUTPUT "${_filter_table}" "${_filter_digest_header}"
    COMMAND lumisca_filter_generator --table "${_filter_table}" --digest-header "${_filter_digest_header}"
    DEPENDS lumisca_filter_generator
    COMMENT "Generating the filter-family table"
    VERBATIM)

list(APPEND LUMISCA_GENERATED_RESOURCES "${_filter_table}")

# The table's loader includes "generated/FilterFamilyDigest.h". Lumisca builds after its
# binary data, whose generation runs the command above, so the header is there in time.
cmake_language(DEFER CALL target_include_directories Lumisca PRIVATE "${LUMISCA_GENERATED_INCLUDE_DIR}")
