; The Windows installer, built by makensis on the build machine:
;   makensis -DVERSION=1.0.0 -DBUNDLE=<Lumisca.vst3> -DSTANDALONE=<Lumisca.exe>
;            -DROOM_LIBRARY=<IRLibrary> -DMANUAL=<Lumisca-Manual.pdf> -DOUTFILE=<Setup.exe> Lumisca.nsi
; The VST3 bundle goes to the common VST3 folder, the Standalone to the programs folder, the room
; library and the manual to the user's roaming folder (where the plug-in looks for them). Each
; bundle of the included library is replaced whole, so installing again repairs it; the user's
; own bundles and files in the library stay as they are. /S installs and uninstalls silently.

; A 64-bit installer, as the product is (Wine without its 32-bit half runs it too).
Target amd64-unicode
SetCompressor /SOLID lzma
!include "x64.nsh"
!include "LogicLib.nsh"

Name "Lumisca ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\Lumisca"
RequestExecutionLevel admin
ShowInstDetails show

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Lumisca"
!define USER_FOLDER "$APPDATA\TessvaneDSP\Lumisca"

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Function .onInit
    ${IfNot} ${RunningX64}
        MessageBox MB_ICONSTOP "Lumisca needs 64-bit Windows." /SD IDOK
        Abort
    ${EndIf}
    SetRegView 64
FunctionEnd

Section "Lumisca"
    SetShellVarContext all
    ; A bundle of an earlier version goes first: no stale file stays inside the new one.
    RMDir /r "$COMMONFILES64\VST3\Lumisca.vst3"
    SetOutPath "$COMMONFILES64\VST3\Lumisca.vst3"
    File /r "${BUNDLE}/*"

    SetOutPath "$INSTDIR"
    File "${STANDALONE}"
    CreateShortCut "$SMPROGRAMS\Lumisca.lnk" "$INSTDIR\Lumisca.exe"
    WriteUninstaller "$INSTDIR\Uninstall.exe"

    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "Lumisca"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "Tessvane DSP"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe"'
    WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /S'
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1

    ; The user's own files: the roaming folder of the user who installs.
    SetShellVarContext current
    ; Every included bundle is unpacked beside the library (the plug-in reads every folder in
    ; it), then renamed into place over the bundle of that name: an interrupted copy never looks
    ; installed, and a bundle is only ever absent or whole. Nothing else in the library is touched.
    RMDir /r "${USER_FOLDER}\IRLibrary.install"
    RMDir /r "${USER_FOLDER}\IRLibrary.replaced"
    CreateDirectory "${USER_FOLDER}\IRLibrary.replaced"
    SetOutPath "${USER_FOLDER}\IRLibrary.install"
    File /r "${ROOM_LIBRARY}/*"
    CreateDirectory "${USER_FOLDER}\IRLibrary"
    FindFirst $0 $1 "${USER_FOLDER}\IRLibrary.install\*"
    ${DoWhile} $1 != ""
        ${If} $1 != "."
        ${AndIf} $1 != ".."
        ${AndIf} ${FileExists} "${USER_FOLDER}\IRLibrary.install\$1\*.*"
            ClearErrors
            ${If} ${FileExists} "${USER_FOLDER}\IRLibrary\$1"
                Rename "${USER_FOLDER}\IRLibrary\$1" "${USER_FOLDER}\IRLibrary.replaced\$1"
            ${EndIf}
            Rename "${USER_FOLDER}\IRLibrary.install\$1" "${USER_FOLDER}\IRLibrary\$1"
            ${If} ${Errors}
                DetailPrint "Could not replace the bundle $1 in ${USER_FOLDER}\IRLibrary."
            ${EndIf}
        ${EndIf}
        FindNext $0 $1
    ${Loop}
    FindClose $0
    SetOutPath "${USER_FOLDER}"
    RMDir /r "${USER_FOLDER}\IRLibrary.install"
    RMDir /r "${USER_FOLDER}\IRLibrary.replaced"

    ; An earlier copy of the manual is replaced; a folder the user made under its name is not.
    ${IfNot} ${FileExists} "${USER_FOLDER}\Lumisca-Manual.pdf\*.*"
        SetOutPath "${USER_FOLDER}"
        File "${MANUAL}"
    ${EndIf}
    SetOutPath "$INSTDIR"
SectionEnd

Function un.onInit
    SetRegView 64
FunctionEnd

; The plug-in, the Standalone and the manual go; the room library, presets and settings in the
; user's folder are the user's and stay.
Section "Uninstall"
    SetShellVarContext all
    RMDir /r "$COMMONFILES64\VST3\Lumisca.vst3"
    Delete "$SMPROGRAMS\Lumisca.lnk"
    Delete "$INSTDIR\Lumisca.exe"
    Delete "$INSTDIR\Uninstall.exe"
    RMDir "$INSTDIR"
    DeleteRegKey HKLM "${UNINSTALL_KEY}"

    SetShellVarContext current
    Delete "${USER_FOLDER}\Lumisca-Manual.pdf"
SectionEnd
