# The Windows release folder, build-windows/dist: the VST3 bundle, the Standalone and the
# installer (cmake/windows/Lumisca.nsi, built with NSIS's makensis on the build machine). The
# DLL and the executables are checked to import only Windows' own DLLs, and the DLL and the
# Standalone to import and export nothing of FFTW's.

find_program(LUMISCA_MAKENSIS makensis REQUIRED)
find_program(LUMISCA_OBJDUMP ${CMAKE_SYSTEM_PROCESSOR}-w64-mingw32-objdump REQUIRED)

get_target_property(_bundle Lumisca_VST3 JUCE_PLUGIN_ARTEFACT_FILE)
set(_standalone "$<TARGET_FILE:Lumisca_Standalone>")
set(_installer "${LUMISCA_DIST_DIR}/Lumisca-Setup.exe")
set(_nsi "${CMAKE_SOURCE_DIR}/cmake/windows/Lumisca.nsi")

# A release holds no test build: every assembly checks its images, a release's for the names only
# a test build reads, a test build's (the test command's, in its own folder, for the installer's
# test) for those names being found, so the check is seen to work whenever it runs.
if(LUMISCA_BUILD_TESTS)
    set(_image_kind test)
else()
    set(_image_kind release)
endif()
set(_release_check COMMAND ${CMAKE_COMMAND} -DKIND=${_image_kind}
    "-DFILES=${LUMISCA_DIST_DIR}/Lumisca.vst3/Contents/x86_64-win/Lumisca.vst3;${LUMISCA_DIST_DIR}/Lumisca.exe"
    -P "${CMAKE_SOURCE_DIR}/cmake/CheckReleaseImages.cmake")

if(NOT LUMISCA_MANUAL_BUILT)
    message(FATAL_ERROR "The installer carries the manual: install pandoc and groff (tools/install-deps.sh)")
endif()

add_custom_command(
    OUTPUT "${_installer}"
    COMMAND ${CMAKE_COMMAND} -E rm -rf "${LUMISCA_DIST_DIR}"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${LUMISCA_DIST_DIR}"
    COMMAND ${CMAKE_COMMAND} -E copy_directory "${_bundle}" "${LUMISCA_DIST_DIR}/Lumisca.vst3"
    COMMAND ${CMAKE_COMMAND} -E copy "${_standalone}" "${LUMISCA_DIST_DIR}/Lumisca.exe"
    ${_release_check}
    COMMAND ${LUMISCA_MAKENSIS} -V2 -DVERSION=${PROJECT_VERSION}
            "-DBUNDLE=${LUMISCA_DIST_DIR}/Lumisca.vst3" "-DSTANDALONE=${LUMISCA_DIST_DIR}/Lumisca.exe"
            "-DROOM_LIBRARY=${LUMISCA_ROOM_LIBRARY_DIR}" "-DMANUAL=${LUMISCA_MANUAL_PDF}"
            "-DOUTFILE=${_installer}.partial" "${_nsi}"
    COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${LUMISCA_OBJDUMP}
            "-DFILES=${LUMISCA_DIST_DIR}/Lumisca.vst3/Contents/x86_64-win/Lumisca.vst3;${LUMISCA_DIST_DIR}/Lumisca.exe;${_installer}.partial"
            -P "${CMAKE_SOURCE_DIR}/cmake/CheckWindowsImports.cmake"
    COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${LUMISCA_OBJDUMP}
            "-DFILES=${LUMISCA_DIST_DIR}/Lumisca.vst3/Contents/x86_64-win/Lumisca.vst3;${LUMISCA_DIST_DIR}/Lumisca.exe"
            -P "${CMAKE_SOURCE_DIR}/cmake/CheckPrivateFftw.cmake"
    COMMAND ${CMAKE_COMMAND} -E rename "${_installer}.partial" "${_installer}"
    DEPENDS Lumisca_VST3 Lumisca_Standalone "${_nsi}" "${LUMISCA_MANUAL_PDF}"
            "${CMAKE_SOURCE_DIR}/cmake/CheckReleaseImages.cmake"
            "${CMAKE_BINARY_DIR}/IRLibrary.stamp" "${CMAKE_SOURCE_DIR}/cmake/CheckWindowsImports.cmake"
            "${CMAKE_SOURCE_DIR}/cmake/CheckPrivateFftw.cmake"
    COMMENT "Assembling the Windows release in ${LUMISCA_DIST_DIR}"
    VERBATIM)

add_custom_target(lumisca_windows_dist DEPENDS "${_installer}")
add_dependencies(lumisca_windows_dist lumisca_room_library lumisca_manual)
