# The list of the included files (the generated room library and the manual) with their SHA-256,
# generated after both are built and compiled into core/IncludedFilesList.cpp only.

set(_included_list "${LUMISCA_GENERATED_INCLUDE_DIR}/generated/IncludedFiles.inc")
set(_included_args "-DLIBRARY=${LUMISCA_ROOM_LIBRARY_DIR}" "-DOUTPUT=${_included_list}")
set(_included_depends "${CMAKE_BINARY_DIR}/IRLibrary.stamp" "${CMAKE_SOURCE_DIR}/cmake/IncludedFilesList.cmake")

if(LUMISCA_MANUAL_BUILT)
    list(APPEND _included_args "-DMANUAL=${LUMISCA_MANUAL_PDF}")
    list(APPEND _included_depends "${LUMISCA_MANUAL_PDF}")
endif()

add_custom_command(
    OUTPUT "${_included_list}.stamp"
    COMMAND ${CMAKE_COMMAND} ${_included_args} -P "${CMAKE_SOURCE_DIR}/cmake/IncludedFilesList.cmake"
    COMMAND ${CMAKE_COMMAND} -E touch "${_included_list}.stamp"
    DEPENDS ${_included_depends}
    BYPRODUCTS "${_included_list}"
    COMMENT "Listing the included files and their checksums"
    VERBATIM)

# The room library and the manual are made by their own targets; this one waits for them.
add_custom_target(lumisca_included_files_list DEPENDS "${_included_list}.stamp")
add_dependencies(lumisca_included_files_list lumisca_room_library lumisca_manual)
add_dependencies(Lumisca lumisca_included_files_list)
