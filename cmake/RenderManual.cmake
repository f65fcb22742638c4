# cmake -DPANDOC=... -DGROFF=... -DSOURCE=manual.md -DOUTPUT=manual.pdf -P RenderManual.cmake
# Markdown to groff ms to PDF. A failed step, or a PDF that groff could not finish (its PDF
# device still exits 0 when a font file is missing), fails the build instead of leaving a
# broken manual behind; the PDF appears only once it is complete.
get_filename_component(_dir "${OUTPUT}" DIRECTORY)
set(_ms "${OUTPUT}.ms")
set(_partial "${OUTPUT}.partial")

execute_process(COMMAND "${PANDOC}" --standalone --from markdown --to ms --output "${_ms}" "${SOURCE}"
                RESULT_VARIABLE _result ERROR_VARIABLE _errors)
if(NOT _result EQUAL 0)
    message(FATAL_ERROR "pandoc could not convert ${SOURCE}: ${_errors}")
endif()

# -k reads UTF-8, -t runs tbl for the tables.
execute_process(COMMAND "${GROFF}" -ms -k -t -Tpdf "${_ms}"
                OUTPUT_FILE "${_partial}" RESULT_VARIABLE _result ERROR_VARIABLE _errors)
file(READ "${_partial}" _head LIMIT 5)
file(SIZE "${_partial}" _size)
if(NOT _result EQUAL 0 OR NOT _head MATCHES "^%PDF-" OR _size LESS 10000 OR _errors MATCHES "Failed to open")
    file(REMOVE "${_partial}")
    message(FATAL_ERROR "groff could not render the manual (are groff and ghostscript's fonts installed?): ${_errors}")
endif()
if(_errors)
    message(WARNING "groff: ${_errors}")
endif()

file(RENAME "${_partial}" "${OUTPUT}")
file(REMOVE "${_ms}")
