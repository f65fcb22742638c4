; The Windows installer, built by makensis on the build machine:
;   makensis -DVERSION=1.0.0 -DBUNDLE=<Lumisca.vst3> -DSTANDALONE=<Lumisca.exe>
;            -DROOM_LIBRARY=<IRLibrary> -DMANUAL=<Lumisca-Manual.pdf> -DOUTFILE=<Setup.exe> Lumisca.nsi
; The VST3 bundle goes to the common VST3 folder, the Standalone to the programs folder, the room
; library and the manual to the machine-wide folder (ProgramData\TessvaneDSP\Lumisca), whichever
; account runs the installer: the plug-in copies what a user lacks from there into that user's
; roaming folder. Each bundle of the included library is replaced whole, so installing again
; repairs it; other bundles and files in the folder stay as they are. A stamp of the install,
; written last, tells each user's plug-in to replace its copies of the included files once, so
; that installing again repairs every user's copy too. The machine-wide folder is made writable
; by administrators only (MachineWideFolder.nsh), and a folder that cannot be made so stops the
; install before anything is installed. Installing again goes to the folder of the last install,
; and stops, saying so, while a running program has the plug-in or the Standalone loaded. /S
; installs and uninstalls silently (exit code 2 when the install stops).

; A 64-bit installer, as the product is (Wine without its 32-bit half runs it too).
Target amd64-unicode
SetCompressor /SOLID lzma
!include "x64.nsh"
!include "LogicLib.nsh"
!include "MachineWideFolder.nsh"    ; beside this script, where makensis runs

Name "Lumisca ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\Lumisca"
RequestExecutionLevel admin
ShowInstDetails show

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Lumisca"
; A reinstall or an update goes where the last install went.
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
; $APPDATA of every user (SetShellVarContext all): the machine-wide application-data folder.
!define COMMON_FOLDER "$APPDATA\TessvaneDSP\Lumisca"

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

; Stops the install, saying why ($0), before anything is installed: exit code 2 when silent.
!macro StopInstall
    MessageBox MB_ICONSTOP "$0" /SD IDOK
    SetErrorLevel 2
    Abort "$0"
!macroend

Section "Lumisca"
    SetShellVarContext all

    ; A program that has the plug-in or the Standalone loaded keeps Windows from replacing it:
    ; said so, rather than leaving the old one or half a bundle in place.
    ${Do}
        StrCpy $0 ""
        ${ForEach} $1 1 2 + 1
            ${If} $1 == 1
                StrCpy $2 "$COMMONFILES64\VST3\Lumisca.vst3\Contents\x86_64-win\Lumisca.vst3"
            ${Else}
                StrCpy $2 "$INSTDIR\Lumisca.exe"
            ${EndIf}
            ${If} ${FileExists} "$2"
                ClearErrors
                FileOpen $3 "$2" a
                ${If} ${Errors}
                    StrCpy $0 "$2 is in use: a program that has Lumisca loaded (a music program or the Standalone) is still running. Close it and install again."
                ${Else}
                    FileClose $3
                ${EndIf}
            ${EndIf}
        ${Next}
        ${If} $0 == ""
            ${Break}
        ${EndIf}
        MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "$0" /SD IDCANCEL IDRETRY lumisca_in_use_retry
        SetErrorLevel 2
        Abort "$0"
        lumisca_in_use_retry:
    ${Loop}

    ; The machine-wide folder, writable by administrators only, or nothing is installed: the
    ; maker's folder alone, ours with everything in it, and then no link or junction below ours.
    Push "$APPDATA\TessvaneDSP"
    Call SecureMachineWideFolderAlone
    Pop $0
    ${If} $0 == ""
        Push "${COMMON_FOLDER}"
        Call SecureMachineWideFolder
        Pop $0
    ${EndIf}
    ${If} $0 == ""
        Push "${COMMON_FOLDER}"
        Call RemoveLinksBelow
        Pop $0
    ${EndIf}
    ${If} $0 != ""
        StrCpy $0 "The folder for the included rooms, ${COMMON_FOLDER}, cannot be made safe: $0. Remove $APPDATA\TessvaneDSP (or make the Administrators group its owner) and install again."
        !insertmacro StopInstall
    ${EndIf}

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

    ; No stamp while the library and the manual change: a plug-in opened meanwhile copies only
    ; what its user lacks. The new one is written beside it: a value of this install's own (a new
    ; GUID); $R9 says why it cannot be used.
    Delete "${COMMON_FOLDER}\install-stamp.txt"
    Delete "${COMMON_FOLDER}\install-stamp.new"
    StrCpy $R9 ""
    System::Call 'ole32::CoCreateGuid(g .R7)'
    ${If} $R7 == ""
        StrCpy $R9 "no GUID"
    ${EndIf}
    ClearErrors
    FileOpen $R8 "${COMMON_FOLDER}\install-stamp.new" w
    FileWriteUTF16LE /BOM $R8 "$R7$\r$\n"
    ${If} ${Errors}
        StrCpy $R9 "not written"
    ${EndIf}

    ; Every included bundle is unpacked beside the library (the plug-in reads every folder in
    ; it), then renamed into place over the bundle of that name: an interrupted copy never looks
    ; installed, and a bundle is only ever absent or whole. Nothing else in the library is touched.
    RMDir /r "${COMMON_FOLDER}\IRLibrary.install"
    RMDir /r "${COMMON_FOLDER}\IRLibrary.replaced"
    CreateDirectory "${COMMON_FOLDER}\IRLibrary.replaced"
    SetOutPath "${COMMON_FOLDER}\IRLibrary.install"
    File /r "${ROOM_LIBRARY}/*"
    CreateDirectory "${COMMON_FOLDER}\IRLibrary"
    FindFirst $0 $1 "${COMMON_FOLDER}\IRLibrary.install\*"
    ${DoWhile} $1 != ""
        ${If} $1 != "."
        ${AndIf} $1 != ".."
        ${AndIf} ${FileExists} "${COMMON_FOLDER}\IRLibrary.install\$1\*.*"
            ClearErrors
            ${If} ${FileExists} "${COMMON_FOLDER}\IRLibrary\$1"
                Rename "${COMMON_FOLDER}\IRLibrary\$1" "${COMMON_FOLDER}\IRLibrary.replaced\$1"
            ${EndIf}
            Rename "${COMMON_FOLDER}\IRLibrary.install\$1" "${COMMON_FOLDER}\IRLibrary\$1"
            ${If} ${Errors}
                DetailPrint "Could not replace the bundle $1 in ${COMMON_FOLDER}\IRLibrary."
                StrCpy $R9 "a bundle not replaced"
            ${EndIf}
        ${EndIf}
        FindNext $0 $1
    ${Loop}
    FindClose $0
    SetOutPath "${COMMON_FOLDER}"
    RMDir /r "${COMMON_FOLDER}\IRLibrary.install"
    RMDir /r "${COMMON_FOLDER}\IRLibrary.replaced"

    ; An earlier copy of the manual is replaced; a folder of that name is not.
    ${IfNot} ${FileExists} "${COMMON_FOLDER}\Lumisca-Manual.pdf\*.*"
        SetOutPath "${COMMON_FOLDER}"
        File "${MANUAL}"
    ${EndIf}

    ; Last, once the library and the manual are complete, the stamp is renamed in: each user's
    ; plug-in compares its value with the one it last applied.
    ClearErrors
    FileClose $R8
    ${If} $R9 == ""
        Delete "${COMMON_FOLDER}\install-stamp.txt"
        Rename "${COMMON_FOLDER}\install-stamp.new" "${COMMON_FOLDER}\install-stamp.txt"
    ${EndIf}
    ${If} ${Errors}
    ${OrIf} $R9 != ""
        Delete "${COMMON_FOLDER}\install-stamp.new"
        DetailPrint "No install stamp was written ($R9): users' copies stay as they are."
    ${EndIf}
    SetOutPath "$INSTDIR"
SectionEnd

Function un.onInit
    SetRegView 64
FunctionEnd

; The plug-in, the Standalone and the machine-wide library and manual go; each user's roaming
; folder, with the copies the plug-in made there, presets and settings, is the user's and stays.
Section "Uninstall"
    SetShellVarContext all
    RMDir /r "$COMMONFILES64\VST3\Lumisca.vst3"
    Delete "$SMPROGRAMS\Lumisca.lnk"
    Delete "$INSTDIR\Lumisca.exe"
    Delete "$INSTDIR\Uninstall.exe"
    RMDir "$INSTDIR"
    DeleteRegKey HKLM "${UNINSTALL_KEY}"

    ; Nothing is removed through a link or junction.
    ${If} ${FileExists} "${COMMON_FOLDER}\*.*"
        Push "${COMMON_FOLDER}"
        Call un.RemoveLinksBelow
        Pop $0
    ${EndIf}
    RMDir /r "${COMMON_FOLDER}\IRLibrary"
    RMDir /r "${COMMON_FOLDER}\IRLibrary.install"
    RMDir /r "${COMMON_FOLDER}\IRLibrary.replaced"
    Delete "${COMMON_FOLDER}\Lumisca-Manual.pdf"
    Delete "${COMMON_FOLDER}\install-stamp.txt"
    Delete "${COMMON_FOLDER}\install-stamp.new"
    RMDir "${COMMON_FOLDER}"
    RMDir "$APPDATA\TessvaneDSP"
SectionEnd
