# cmake -DOBJDUMP=... -DFILES="a.so;b" -P CheckPrivateFftw.cmake
cmake_minimum_required(VERSION 3.22)
# Fails when a built image shares FFTW with the process it runs in: when it needs an FFTW library
# at run time, or imports or exports an FFTW symbol (ELF: the needed libraries and the dynamic
# symbols; PE: the imported DLLs and names and the exported names). Our copy is linked in with its
# symbols hidden, so that its planner hooks and wisdom are its own and no one else's plan calls
# into it (CMakeLists.txt).
foreach(file IN LISTS FILES)
    execute_process(COMMAND "${OBJDUMP}" -p "${file}" OUTPUT_VARIABLE _dump RESULT_VARIABLE _result)
    if(NOT _result EQUAL 0)
        message(FATAL_ERROR "${OBJDUMP} could not read ${file}")
    endif()

    # An ELF image's dynamic symbols, the imported and the exported, are listed apart.
    if(_dump MATCHES "file format elf")
        execute_process(COMMAND "${OBJDUMP}" -T "${file}" OUTPUT_VARIABLE _symbols RESULT_VARIABLE _result)
        if(NOT _result EQUAL 0)
            message(FATAL_ERROR "${OBJDUMP} could not list the dynamic symbols of ${file}")
        endif()
        string(APPEND _dump "${_symbols}")
    endif()

    # FFTW's libraries (libfftw3f.so.3, libfftw3f-3.dll) and its symbols (fftwf_*, fftw_*, ...);
    # not the image's own path, which objdump prints with its format.
    string(REGEX REPLACE "[^\n]*file format[^\n]*" "" _dump "${_dump}")
    string(REGEX MATCHALL "[^\n]*([Ll][Ii][Bb][Ff][Ff][Tt][Ww]|[^A-Za-z0-9_]fftw[flq]?_)[^\n]*" _shared "${_dump}")
    get_filename_component(_name "${file}" NAME)
    if(_shared)
        list(LENGTH _shared _count)
        list(SUBLIST _shared 0 10 _shown)
        list(JOIN _shown "\n" _shown)
        message(FATAL_ERROR "${_name} shares FFTW with its process (${_count} lines of ${OBJDUMP}; the first):\n${_shown}")
    endif()
    message(STATUS "${_name} neither needs, imports nor exports anything of FFTW's")
endforeach()
