; The machine-wide folder's access rules. Every user may create files and folders in ProgramData,
; and owns what they create there: a folder of ours that anyone but an administrator could write
; to would let any user put rooms into every other user's library. The installer therefore makes
; each folder of ours writable by administrators (and the system) only, readable by every user,
; with nothing inherited from ProgramData, and refuses a folder it cannot make so: one that is a
; link or junction, or that another account owns (a user who made it before the install). Only
; its own folders: "TessvaneDSP" alone (what another product keeps in it keeps its rules), and
; "TessvaneDSP\Lumisca" with everything inside: folder by folder from the top, each secured
; before it is read, every link or junction below removed (never followed), and only then the
; files' owner and rules reset and anything written there.
; Only Windows' own security calls (advapi32, through NSIS's System plug-in) and icacls are used.
; (Wine 8 keeps no access rules on files and its icacls does nothing: under Wine only the
; refusals can be seen.)

!include "LogicLib.nsh"

; Owner: Administrators; DACL, protected from ProgramData's: Administrators and SYSTEM full
; control, Users read and execute, each inherited by every file and folder inside.
!define MACHINE_WIDE_RULES "O:BAG:SYD:PAI(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)(A;OICI;0x1200a9;;;BU)"
; The same for a folder alone, inherited by nothing inside: what another product keeps beside
; ours there keeps its own rules.
!define MACHINE_WIDE_FOLDER_ALONE_RULES "O:BAG:SYD:PAI(A;;FA;;;BA)(A;;FA;;;SY)(A;;0x1200a9;;;BU)"

; The string SID of this installer's account, in $R0 ("" when unknown).
Function InstallingAccountSid
    Push $0
    Push $1
    Push $2
    Push $3
    StrCpy $R0 ""
    System::Call 'kernel32::GetCurrentProcess() p .r0'
    System::Call 'advapi32::OpenProcessToken(p r0, i 8, *p .r1) i .r2'
    ${If} $2 != 0
        ; TOKEN_USER: its first member is the user's SID.
        System::Alloc 1024
        Pop $2
        System::Call 'advapi32::GetTokenInformation(p r1, i 1, p r2, i 1024, *i .r3) i .r3'
        ${If} $3 != 0
            System::Call '*$2(p .r3)'
            System::Call 'advapi32::ConvertSidToStringSidW(p r3, *p .r0) i .r3'
            ${If} $3 != 0
                System::Call 'kernel32::lstrcpynW(w .R0, p r0, i ${NSIS_MAX_STRLEN})'
                System::Call 'kernel32::LocalFree(p r0)'
            ${EndIf}
        ${EndIf}
        System::Free $2
        System::Call 'kernel32::CloseHandle(p r1)'
    ${EndIf}
    Pop $3
    Pop $2
    Pop $1
    Pop $0
FunctionEnd

; Whether the existing folder on the stack may be made ours: not a link or junction, and owned by
; Administrators, SYSTEM, TrustedInstaller or this installer's account. Pushes "" when so, or the
; reason it is not.
Function MachineWideFolderRefusal
    Exch $0     ; the folder
    Push $1
    Push $2
    Push $3
    Push $4
    Push $R0
    StrCpy $4 ""
    System::Call 'kernel32::GetFileAttributesW(w r0) i .r1'
    IntOp $2 $1 & 0x400     ; FILE_ATTRIBUTE_REPARSE_POINT
    ${If} $1 == -1
        StrCpy $4 "it cannot be read"
    ${ElseIf} $2 != 0
        StrCpy $4 "it is a link or junction to another folder"
    ${Else}
        ; SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION
        System::Call 'advapi32::GetNamedSecurityInfoW(w r0, i 1, i 1, *p .r1, p 0, p 0, p 0, *p .r2) i .r3'
        ${If} $3 != 0
            StrCpy $4 "its owner cannot be read (error $3)"
        ${Else}
            System::Call 'advapi32::ConvertSidToStringSidW(p r1, *p .r3) i .r1'
            System::Call 'kernel32::lstrcpynW(w .r1, p r3, i ${NSIS_MAX_STRLEN})'
            System::Call 'kernel32::LocalFree(p r3)'
            System::Call 'kernel32::LocalFree(p r2)'
            Call InstallingAccountSid
            ${If} $1 != "S-1-5-32-544"
            ${AndIf} $1 != "S-1-5-18"
            ${AndIf} $1 != "S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464"
            ${AndIf} $1 != $R0
                StrCpy $4 "another account owns it ($1)"
            ${EndIf}
        ${EndIf}
    ${EndIf}
    StrCpy $0 $4
    Pop $R0
    Pop $4
    Pop $3
    Pop $2
    Pop $1
    Exch $0
FunctionEnd

; Makes the folder on the stack (created when missing) writable by administrators only, its
; contents included. Pushes "" when done, or why not.
Function SecureMachineWideFolder
    Exch $0     ; the folder
    Push $1
    Push $2
    Push $3
    Push $4
    Push $5
    CreateDirectory "$0"
    ; Checked after it is made: someone else may have made it first.
    Push $0
    Call MachineWideFolderRefusal
    Pop $4
    ${If} $4 == ""
        ; Folder by folder from the top, each secured before it is read: once a folder is
        ; secured no one else can put a link into it, so none is missed and none is followed.
        Push $0
        Call SecureFoldersRemovingLinksBelow
        Pop $4
    ${EndIf}
    ${If} $4 == ""
        ; The files, made by anyone before: owned by Administrators, with the rules of their
        ; folder only. No link is left below and none can be made, so nothing leads elsewhere.
        nsExec::Exec '"$SYSDIR\icacls.exe" "$0" /setowner *S-1-5-32-544 /T /C /L /Q'
        Pop $2
        nsExec::Exec '"$SYSDIR\icacls.exe" "$0\*" /reset /T /C /L /Q'
        Pop $2
    ${EndIf}
    StrCpy $0 $4
    Pop $5
    Pop $4
    Pop $3
    Pop $2
    Pop $1
    Exch $0
FunctionEnd

; Makes the folder on the stack (created when missing), and nothing inside it, writable by
; administrators only: SetFileSecurityW, unlike SetNamedSecurityInfoW, passes nothing on to what
; is inside. Pushes "" when done, or why not.
Function SecureMachineWideFolderAlone
    Exch $0     ; the folder
    Push $1
    Push $2
    Push $4
    CreateDirectory "$0"
    Push $0
    Call MachineWideFolderRefusal
    Pop $4
    ${If} $4 == ""
        StrCpy $1 "${MACHINE_WIDE_FOLDER_ALONE_RULES}"
        System::Call 'advapi32::ConvertStringSecurityDescriptorToSecurityDescriptorW(w r1, i 1, *p .r1, p 0) i .r2'
        ${If} $2 == 0
            StrCpy $4 "the access rules could not be made"
        ${Else}
            ; OWNER | DACL
            System::Call 'advapi32::SetFileSecurityW(w r0, i 5, p r1) i .r2'
            System::Call 'kernel32::LocalFree(p r1)'
            ${If} $2 == 0
                StrCpy $4 "its access rules could not be set"
            ${EndIf}
        ${EndIf}
    ${EndIf}
    StrCpy $0 $4
    Pop $4
    Pop $2
    Pop $1
    Exch $0
FunctionEnd

; Removes every link and junction below the folder on the stack, each itself and never what it
; leads to, before anything there is written, renamed or removed with an administrator's rights
; (the folder was writable by every user before this installer secured it, and a link planted
; then would lead those writes elsewhere). Pushes "" when none is left, or the first that could
; not be removed.
; (Defined for the installer and, as un.RemoveLinksBelow, for the uninstaller; with SECURE 1,
; as SecureFoldersRemovingLinksBelow, it also makes each folder writable by administrators only
; before it reads it, or pushes why not.)
!macro RemoveLinksBelowFunction NAME SECURE
Function ${NAME}
    Exch $R0    ; the folder
    Push $R1
    Push $R2
    Push $R3
    Push $R4
    Push $R5
    Push $R6
    Push $R7
    StrCpy $R5 ""
  !if ${SECURE} == 1
    ; In a variable: System's call syntax would read its parentheses as its own.
    StrCpy $R7 "${MACHINE_WIDE_RULES}"
    System::Call 'advapi32::ConvertStringSecurityDescriptorToSecurityDescriptorW(w R7, i 1, *p .R7, p 0) i .R4'
    ${If} $R4 == 0
        StrCpy $R5 "the access rules could not be made"
    ${EndIf}
  !endif
    ${If} $R5 == ""
        ; The folders still to look in, on the stack above a mark.
        Push "|"
        Push $R0
        ${Do}
            Pop $R1
            ${If} $R1 == "|"
                ${Break}
            ${EndIf}
          !if ${SECURE} == 1
            ; Owner and rules of this folder alone (SetFileSecurityW passes nothing on to what is
            ; inside, and follows no link), before anything in it is read.
            System::Call 'advapi32::SetFileSecurityW(w R1, i 5, p R7) i .R4'
            ${If} $R4 == 0
                ${If} $R5 == ""
                    StrCpy $R5 "the access rules of $R1 could not be set"
                ${EndIf}
                ${Continue}
            ${EndIf}
          !endif
            FindFirst $R2 $R3 "$R1\*.*"
            ${DoWhile} $R3 != ""
                ${If} $R3 != "."
                ${AndIf} $R3 != ".."
                    ; In a variable: System's call syntax would read a name's parentheses as its own.
                    StrCpy $R6 "$R1\$R3"
                    System::Call 'kernel32::GetFileAttributesW(w R6) i .R4'
                    IntOp $R0 $R4 & 0x400     ; FILE_ATTRIBUTE_REPARSE_POINT
                    ${If} $R4 == -1
                        ; Gone meanwhile.
                    ${ElseIf} $R0 != 0
                        IntOp $R0 $R4 & 0x10  ; FILE_ATTRIBUTE_DIRECTORY
                        ${If} $R0 != 0
                            System::Call 'kernel32::RemoveDirectoryW(w R6) i .R0'
                        ${Else}
                            System::Call 'kernel32::DeleteFileW(w R6) i .R0'
                        ${EndIf}
                        System::Call 'kernel32::GetFileAttributesW(w R6) i .R4'
                        ${If} $R4 != -1
                        ${AndIf} $R5 == ""
                            StrCpy $R5 "$R6 is a link or junction that could not be removed"
                        ${EndIf}
                    ${Else}
                        IntOp $R0 $R4 & 0x10
                        ${If} $R0 != 0
                            Push $R6
                        ${EndIf}
                    ${EndIf}
                ${EndIf}
                FindNext $R2 $R3
            ${Loop}
            FindClose $R2
        ${Loop}
  !if ${SECURE} == 1
        System::Call 'kernel32::LocalFree(p R7)'
  !endif
    ${EndIf}
    StrCpy $R0 $R5
    Pop $R7
    Pop $R6
    Pop $R5
    Pop $R4
    Pop $R3
    Pop $R2
    Pop $R1
    Exch $R0
FunctionEnd
!macroend
!insertmacro RemoveLinksBelowFunction RemoveLinksBelow 0
!insertmacro RemoveLinksBelowFunction un.RemoveLinksBelow 0
; The same walk, securing each folder before it is read (the installer's).
!insertmacro RemoveLinksBelowFunction SecureFoldersRemovingLinksBelow 1
