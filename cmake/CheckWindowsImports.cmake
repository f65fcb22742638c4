# cmake -DOBJDUMP=... -DFILES="a.dll;b.exe" -P CheckWindowsImports.cmake
cmake_minimum_required(VERSION 3.22)
# Fails when a Windows binary imports a DLL that Windows itself does not ship: everything of
# ours, the C++ runtime, winpthread and FFTW must be linked in.
set(_system_dlls
    advapi32 comctl32 comdlg32 crypt32 d2d1 d3d11 dwmapi dwrite dxgi gdi32 gdiplus glu32 imm32
    kernel32 msimg32 msvcrt ole32 oleaut32 opengl32 rpcrt4 setupapi shell32 shlwapi user32 userenv
    uuid uxtheme version winhttp wininet winmm ws2_32 wsock32 dsound ksuser mfplat mf mfuuid
    mfreadwrite propsys avrt winspool iphlpapi netapi32 secur32 bcrypt ntdll dbghelp psapi
    usp10 cfgmgr32 hid)

foreach(file IN LISTS FILES)
    execute_process(COMMAND "${OBJDUMP}" -p "${file}" OUTPUT_VARIABLE _dump RESULT_VARIABLE _result)
    if(NOT _result EQUAL 0)
        message(FATAL_ERROR "${OBJDUMP} could not read ${file}")
    endif()
    string(REGEX MATCHALL "DLL Name: [^\n]+" _imports "${_dump}")
    set(_names)
    foreach(line IN LISTS _imports)
        string(REGEX REPLACE "DLL Name: *" "" dll "${line}")
        string(STRIP "${dll}" dll)
        string(TOLOWER "${dll}" lower)
        string(REGEX REPLACE "\\.dll$" "" base "${lower}")
        list(APPEND _names "${dll}")
        # api-ms-win-* are Windows' own API sets.
        if(NOT base IN_LIST _system_dlls AND NOT base MATCHES "^api-ms-win-")
            message(FATAL_ERROR "${file} imports ${dll}, which Windows does not ship: link it statically")
        endif()
    endforeach()
    list(JOIN _names ", " _names)
    get_filename_component(_name "${file}" NAME)
    message(STATUS "${_name} imports only Windows' own DLLs: ${_names}")
endforeach()
