# The user manual: resources/manual/Lumisca-Manual.md rendered to build/Lumisca-Manual.pdf with
# Debian's pandoc (Markdown to groff ms) and groff (ms to PDF; its PDF device embeds the URW
# fonts that ghostscript installs). tools/install-manual.sh copies the PDF to where the Help
# menu's Manual item looks for it. Without the tools the target says so and builds nothing.
set(LUMISCA_MANUAL_SOURCE "${CMAKE_SOURCE_DIR}/resources/manual/Lumisca-Manual.md")
set(LUMISCA_MANUAL_PDF "${CMAKE_BINARY_DIR}/Lumisca-Manual.pdf")

find_program(LUMISCA_PANDOC pandoc)
find_program(LUMISCA_GROFF groff)

if(LUMISCA_PANDOC AND LUMISCA_GROFF)
    add_custom_command(
        OUTPUT "${LUMISCA_MANUAL_PDF}"
        COMMAND ${CMAKE_COMMAND} -DPANDOC=${LUMISCA_PANDOC} -DGROFF=${LUMISCA_GROFF}
                -DSOURCE=${LUMISCA_MANUAL_SOURCE} -DOUTPUT=${LUMISCA_MANUAL_PDF}
                -P "${CMAKE_SOURCE_DIR}/cmake/RenderManual.cmake"
        DEPENDS "${LUMISCA_MANUAL_SOURCE}" "${CMAKE_SOURCE_DIR}/cmake/RenderManual.cmake"
        COMMENT "Rendering the user manual"
        VERBATIM)
    add_custom_target(lumisca_manual ALL DEPENDS "${LUMISCA_MANUAL_PDF}")
    set(LUMISCA_MANUAL_BUILT ON)
else()
    message(STATUS "pandoc or groff not found: the user manual (Lumisca-Manual.pdf) is not built; "
                   "tools/install-deps.sh installs them")
    add_custom_target(lumisca_manual
        COMMAND ${CMAKE_COMMAND} -E echo "pandoc or groff not found: the user manual is not built")
    set(LUMISCA_MANUAL_BUILT OFF)
endif()
