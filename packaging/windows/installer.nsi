; The Windows installer of merrowindstu (shown as 숙제프로그램): per user,
; without administrator rights, into %LOCALAPPDATA%\Programs\merrowindstu,
; the folder the program reads its files and settings from and whose program
; the updater replaces in place. Built by tools/windows/installer.sh, which
; defines:
;   MW_VERSION, MW_VERSION4   the version ("1.2") and its four numbers
;   MW_OUT                    the setup program to write
;   MW_ICON                   the programs' icon (.ico)
;   MW_INSTALL_FILES          the File lines of the staging folder
;   MW_UNINSTALL_FILES        the matching Delete lines
;   MW_SIZE_KB                the installed size, for Windows' app list
;   MW_EXAMPLE_SETTINGS       the example deployment.ini (optional)
;
; Command line (all optional; /S runs without any window or question):
;   /SETTINGS=PATH      an administrator's deployment.ini. Without it, a
;                       deployment.ini beside the setup program is taken.
;   /UPDATEDOMAIN=HOST  the update service's host, written as update_domain.
;                       Without it, an update_domain beside the setup
;                       program is taken.
; Both go into %ProgramData%\merrowindstu, the machine's settings that every
; user's copy reads when its install folder has none of its own; where that
; folder cannot be written, into the install folder. The example
; deployment.ini goes there only when the machine has none yet. What was
; placed where is written to install.log in the install folder.
;
; Exit codes: 0 installed; 1 cancelled; 2 stopped (a bad option, the program
; still running, a file that could not be written).

Target amd64-unicode
Unicode true
ManifestDPIAware true
ManifestSupportedOS all
RequestExecutionLevel user
SetCompressor /SOLID lzma

!include MUI2.nsh
!include LogicLib.nsh

!define PRODUCT "숙제프로그램"
!define FOLDER "merrowindstu"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\merrowindstu"
!define SHORTCUT "$SMPROGRAMS\${PRODUCT}.lnk"

Name "${PRODUCT}"
OutFile "${MW_OUT}"
; Fixed: the program finds its files only there (a /D= is overridden too).
InstallDir "$LOCALAPPDATA\Programs\${FOLDER}"
BrandingText "${PRODUCT} ${MW_VERSION}"
ShowInstDetails show
ShowUninstDetails show

VIProductVersion "${MW_VERSION4}"
VIFileVersion "${MW_VERSION4}"

!define MUI_ICON "${MW_ICON}"
!define MUI_UNICON "${MW_ICON}"
!define MUI_ABORTWARNING
!define MUI_FINISHPAGE_RUN "$INSTDIR\merrowindstu.exe"
!define MUI_FINISHPAGE_RUN_TEXT "${PRODUCT} 실행"

!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "Korean"
; NSIS's Korean texts ask for Gulim, which only Korean editions of Windows
; carry; Malgun Gothic comes with every Windows from 7 on.
SetFont /LANG=${LANG_KOREAN} "Malgun Gothic" 9

VIAddVersionKey /LANG=${LANG_KOREAN} "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=${LANG_KOREAN} "FileDescription" "${PRODUCT} 설치"
VIAddVersionKey /LANG=${LANG_KOREAN} "CompanyName" "merrowindstu developers"
VIAddVersionKey /LANG=${LANG_KOREAN} "FileVersion" "${MW_VERSION}"
VIAddVersionKey /LANG=${LANG_KOREAN} "ProductVersion" "${MW_VERSION}"
VIAddVersionKey /LANG=${LANG_KOREAN} "LegalCopyright" "merrowindstu developers"

Var SettingsFile   ; the administrator's deployment.ini to place, or empty
Var DomainFile     ; an update_domain file to place, or empty
Var DomainHost     ; a host given on the command line, or empty
Var MachineFolder  ; %ProgramData%\merrowindstu
Var Log            ; install.log's handle

; While a copy of a program runs, its files cannot be replaced or removed.
; Each copy of merrowindstu holds a claim named after its file in the
; session's namespace (platform::InstanceClaim; SYNCHRONIZE access is enough
; to see it); the updater holds update.lock open, shared for reading only
; (platform::FileHold), so that opening it shared the same way fails with a
; sharing violation. A lock file that nobody holds is a killed updater's.
!macro CLAIM_HELD NAME
  System::Call 'kernel32::OpenMutexW(i 0x00100000, i 0, w "Local\merrowindstu-instance-${NAME}") p .r2'
  ${If} $2 P<> 0
    System::Call 'kernel32::CloseHandle(p r2)'
    StrCpy $1 "${NAME}"
  ${EndIf}
!macroend
!macro LOCK_HELD
  ${If} ${FileExists} "$INSTDIR\update.lock"
    System::Call 'kernel32::CreateFileW(w "$INSTDIR\update.lock", i 0x80000000, i 1, p 0, i 3, i 0x80, p 0) p .r2 ?e'
    Pop $3
    ${If} $2 P= -1
      ${If} $3 = 32 ; ERROR_SHARING_VIOLATION
        StrCpy $1 update.exe
      ${EndIf}
    ${Else}
      System::Call 'kernel32::CloseHandle(p r2)'
    ${EndIf}
  ${EndIf}
!macroend
!macro WAIT_FOR_PROGRAMS
  retry:
    StrCpy $1 ""
    !insertmacro CLAIM_HELD merrowindstu.exe
    !insertmacro LOCK_HELD
    ${If} $1 != ""
      MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION \
        "${PRODUCT}이 실행 중이거나 업데이트 중입니다. 프로그램을 닫은 다음 [다시 시도]를 누르십시오." \
        /SD IDCANCEL IDRETRY retry
      SetErrorLevel 2
      Quit
    ${EndIf}
!macroend

Function .onInit
  SetShellVarContext current
  StrCpy $INSTDIR "$LOCALAPPDATA\Programs\${FOLDER}"
  SetShellVarContext all
  StrCpy $MachineFolder "$APPDATA\${FOLDER}"
  SetShellVarContext current

  StrCpy $SettingsFile ""
  StrCpy $DomainHost ""
  StrCpy $R8 0 ; 1: /SETTINGS= given
  StrCpy $R9 0 ; 1: /UPDATEDOMAIN= given
  ; The arguments as Windows splits them (quotes taken off, a "/" inside a
  ; value kept), not NSIS's own option search.
  System::Call 'kernel32::GetCommandLineW() p .r0'
  System::Call 'shell32::CommandLineToArgvW(p r0, *i .r1) p .r2'
  ${If} $2 P<> 0
    ${For} $3 1 $1
      ${If} $3 == $1
        ${Break}
      ${EndIf}
      IntOp $4 $3 * 8
      IntPtrOp $4 $2 + $4
      System::Call '*$4(p .r5)'
      System::Call '*$5(&w${NSIS_MAX_STRLEN} .r6)'
      StrCpy $7 $6 10
      StrCpy $8 $6 14
      ${If} $7 == "/SETTINGS="
        StrCpy $SettingsFile $6 "" 10
        StrCpy $R8 1
      ${ElseIf} $8 == "/UPDATEDOMAIN="
        StrCpy $DomainHost $6 "" 14
        StrCpy $R9 1
      ${EndIf}
    ${Next}
    System::Call 'kernel32::LocalFree(p r2)'
  ${EndIf}

  ${If} $R8 == 0
    ${If} ${FileExists} "$EXEDIR\deployment.ini"
      StrCpy $SettingsFile "$EXEDIR\deployment.ini"
    ${EndIf}
  ${ElseIf} $SettingsFile == ""
  ${OrIfNot} ${FileExists} $SettingsFile
  ${OrIf} ${FileExists} "$SettingsFile\*.*"
    MessageBox MB_OK|MB_ICONSTOP "설정 파일이 없습니다: $SettingsFile" /SD IDOK
    SetErrorLevel 2
    Quit
  ${EndIf}

  ${If} $R9 == 0
    ${If} ${FileExists} "$EXEDIR\update_domain"
      StrCpy $DomainFile "$EXEDIR\update_domain"
    ${EndIf}
  ${Else}
    Call CheckHost
  ${EndIf}

  !insertmacro WAIT_FOR_PROGRAMS
FunctionEnd

; A host name or IPv4 address: letters, digits, "." and "-", at most 253.
; (NSIS's == ignores case, which suits the letters.)
!define HOST_CHARS "abcdefghijklmnopqrstuvwxyz0123456789.-"
Function CheckHost
  StrLen $1 $DomainHost
  ${If} $1 == 0
  ${OrIf} $1 > 253
    Goto bad
  ${EndIf}
  StrLen $5 "${HOST_CHARS}"
  StrCpy $2 0
  ${DoWhile} $2 < $1
    StrCpy $3 $DomainHost 1 $2
    StrCpy $4 0
    ${Do}
      ${If} $4 >= $5
        Goto bad
      ${EndIf}
      StrCpy $6 "${HOST_CHARS}" 1 $4
      ${If} $3 == $6
        ${Break}
      ${EndIf}
      IntOp $4 $4 + 1
    ${Loop}
    IntOp $2 $2 + 1
  ${Loop}
  Return
  bad:
    MessageBox MB_OK|MB_ICONSTOP "업데이트 서버 이름이 올바르지 않습니다: $DomainHost" /SD IDOK
    SetErrorLevel 2
    Quit
FunctionEnd

!macro LOG TEXT
  DetailPrint "${TEXT}"
  FileWriteUTF16LE $Log "${TEXT}$\r$\n"
!macroend

; Copies FROM to NAME in the machine's settings folder, else (that folder
; cannot be written without administrator rights) in the install folder.
; OVERWRITE 0: leaves a machine's file that is already there.
!macro PLACE_SETTINGS FROM NAME OVERWRITE
  Push "${FROM}"
  Push "${NAME}"
  Push "${OVERWRITE}"
  Call PlaceSettings
!macroend

Function PlaceSettings
  Pop $R3 ; overwrite
  Pop $R2 ; name
  Pop $R1 ; from
  ${If} $R3 == 0
  ${AndIf} ${FileExists} "$MachineFolder\$R2"
    !insertmacro LOG "$MachineFolder\$R2 이(가) 이미 있어 그대로 둡니다."
    Return
  ${EndIf}
  CreateDirectory $MachineFolder
  System::Call 'kernel32::CopyFileW(w R1, w "$MachineFolder\$R2", i 0) i .r0'
  ${If} $0 != 0
    !insertmacro LOG "$R2 을(를) $MachineFolder 에 두었습니다."
  ${ElseIf} $R3 == 0
    !insertmacro LOG "$MachineFolder 에 쓸 수 없어 예제 $R2 을(를) 두지 않았습니다."
    Return
  ${Else}
    System::Call 'kernel32::CopyFileW(w R1, w "$INSTDIR\$R2", i 0) i .r0'
    ${If} $0 == 0
      !insertmacro LOG "$R2 을(를) 둘 수 없습니다: $MachineFolder, $INSTDIR"
      FileClose $Log
      MessageBox MB_OK|MB_ICONSTOP "설정 파일을 쓸 수 없습니다: $INSTDIR\$R2" /SD IDOK
      SetErrorLevel 2
      Quit
    ${EndIf}
    !insertmacro LOG "$MachineFolder 에 쓸 수 없어 $R2 을(를) 설치 폴더($INSTDIR)에 두었습니다."
  ${EndIf}
  ${If} ${FileExists} "$INSTDIR\$R2"
  ${AndIf} $0 != 0
  ${AndIf} $R3 != 0
    !insertmacro LOG "설치 폴더의 $R2 이(가) 먼저 읽힙니다: $INSTDIR\$R2"
  ${EndIf}
FunctionEnd

Section "${PRODUCT}" SecMain
  SectionIn RO
  SetOverwrite on
  SetOutPath "$INSTDIR"
  FileOpen $Log "$INSTDIR\install.log" w
  FileWriteUTF16LE /BOM $Log ""
  !insertmacro LOG "${PRODUCT} ${MW_VERSION}: $INSTDIR"

  !include "${MW_INSTALL_FILES}"
  SetOutPath "$INSTDIR"
  File "/oname=merrowindstu.ico" "${MW_ICON}"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  ; The administrator's settings, then the example where the machine has none.
  ${If} $SettingsFile != ""
    !insertmacro PLACE_SETTINGS $SettingsFile deployment.ini 1
  ${EndIf}
  ${If} $DomainHost != ""
    InitPluginsDir
    FileOpen $0 "$PLUGINSDIR\update_domain" w
    FileWrite $0 $DomainHost
    FileClose $0
    StrCpy $DomainFile "$PLUGINSDIR\update_domain"
  ${EndIf}
  ${If} $DomainFile != ""
    !insertmacro PLACE_SETTINGS $DomainFile update_domain 1
  ${EndIf}
!ifdef MW_EXAMPLE_SETTINGS
  ${If} $SettingsFile == ""
    InitPluginsDir
    File "/oname=$PLUGINSDIR\deployment.ini" "${MW_EXAMPLE_SETTINGS}"
    !insertmacro PLACE_SETTINGS "$PLUGINSDIR\deployment.ini" deployment.ini 0
  ${EndIf}
!endif

  ; The Start menu's entry, started in the install folder.
  SetOutPath "$INSTDIR"
  CreateShortCut "${SHORTCUT}" "$INSTDIR\merrowindstu.exe" "" "$INSTDIR\merrowindstu.ico" 0 SW_SHOWNORMAL "" \
    "${PRODUCT}"

  ; Windows' list of apps, for this user.
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${MW_VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\merrowindstu.ico"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "merrowindstu developers"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" ${MW_SIZE_KB}

  !insertmacro LOG "완료"
  FileClose $Log
SectionEnd

Function un.onInit
  SetShellVarContext current
  !insertmacro WAIT_FOR_PROGRAMS
FunctionEnd

; Removes the program's files only. Left alone: the recordings (c:\drelfile),
; the saved login (conf), the last branch (academy), the settings
; (deployment.ini, update_domain), the academy's level_*.bmp, anything else
; someone put there, and %ProgramData%\merrowindstu (the machine's settings).
Section "Uninstall"
  !include "${MW_UNINSTALL_FILES}"
  Delete "$INSTDIR\merrowindstu.ico"
  Delete "$INSTDIR\install.log"
  ; The version the updater last brought: it describes the program removed.
  Delete "$INSTDIR\merrowindstu.ver"
  ; What an interrupted update left (src/core/update/updatelock.cpp).
  Delete "$INSTDIR\merrowindstu_tmp_*.exe"
  Delete "$INSTDIR\merrowindstu_tmp.exe"
  Delete "$INSTDIR\merrowindstu_old.exe"
  Delete "$INSTDIR\update.lock"
  Delete "$INSTDIR\update.start.*"
  Delete "$INSTDIR\uninstall.exe"
  ; Only when nothing of the student's is left in it.
  RMDir "$INSTDIR"

  Delete "${SHORTCUT}"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
