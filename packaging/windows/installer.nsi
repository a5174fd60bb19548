; The Windows installer, made by scripts/build-windows.sh with Debian's makensis:
;   makensis -DVERSION=1.0.0 -DDIST=build-windows/dist -DOUTFILE=...-setup.exe packaging/windows/installer.nsi
; Installs the programs of DIST into Program Files\srvIntegradorNDD (or the folder chosen, /D=
; on the command line) and registers the service through "srvIntegradorNDD.exe /INSTALL", under
; the name the folder's Parametros.ini gives (SrvID) when one is there already. A service of an
; earlier install in the same folder is stopped while its program is replaced and started again
; when it was running. The uninstaller stops the service, removes it and the programs, and leaves
; what the service and its operator made there: Parametros.ini, Log\, the list files, documents.
; /S installs or uninstalls without a window.
; A 64-bit installer: it runs where the service runs, and under wine64 without 32-bit Wine.
Target amd64-unicode
!include LogicLib.nsh
!include StrFunc.nsh
!include x64.nsh
${StrStr}
${UnStrStr}

!ifndef VERSION | DIST | OUTFILE
  !error "define VERSION, DIST and OUTFILE (see scripts/build-windows.sh)"
!endif

!define PRODUCT "Tirvel Sistemas - Integrador NDD"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\srvIntegradorNDD"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\srvIntegradorNDD"
RequestExecutionLevel admin
SetCompressor /SOLID lzma
ShowInstDetails show
ShowUninstDetails show

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

; Whether the service named in $R0 runs: "1" or "0" in $R1 (the installer's and the
; uninstaller's copy).
Function ServiceRuns
    nsExec::ExecToStack 'sc query "$R0"'
    Pop $R1  ; the exit code
    Pop $R1  ; the output
    ${StrStr} $R1 $R1 "RUNNING"
    ${If} $R1 == ""
      StrCpy $R1 "0"
    ${Else}
      StrCpy $R1 "1"
    ${EndIf}
FunctionEnd

Function un.ServiceRuns
    nsExec::ExecToStack 'sc query "$R0"'
    Pop $R1  ; the exit code
    Pop $R1  ; the output
    ${UnStrStr} $R1 $R1 "RUNNING"
    ${If} $R1 == ""
      StrCpy $R1 "0"
    ${Else}
      StrCpy $R1 "1"
    ${EndIf}
FunctionEnd

Function .onInit
  ${IfNot} ${RunningX64}
    MessageBox MB_OK|MB_ICONSTOP "${PRODUCT} runs on 64-bit Windows only." /SD IDOK
    Abort
  ${EndIf}
  SetRegView 64
FunctionEnd

Function un.onInit
  SetRegView 64
FunctionEnd

Section "Install"
  SetOutPath "$INSTDIR"
  Var /GLOBAL service
  Var /GLOBAL wasRunning
  StrCpy $wasRunning "0"
  ${If} ${FileExists} "$INSTDIR\srvIntegradorNDD.exe"
    ; An upgrade: the running program cannot be replaced; its cycle ends first.
    ReadINIStr $service "$INSTDIR\Parametros.ini" "Params" "SrvID"
    StrCpy $service "srvIntegradorNDD$service"
    StrCpy $R0 $service
    Call ServiceRuns
    StrCpy $wasRunning $R1
    ${If} $wasRunning == "1"
      DetailPrint "Stopping $service"
      nsExec::ExecToLog 'net stop "$service"'
      Pop $0
    ${EndIf}
  ${EndIf}
  File /r "${DIST}/*"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  nsExec::ExecToLog '"$INSTDIR\srvIntegradorNDD.exe" /INSTALL'
  Pop $0
  ${If} $0 != "0"
    SetErrors
    DetailPrint "srvIntegradorNDD.exe /INSTALL failed ($0)"
    MessageBox MB_OK|MB_ICONSTOP "The service could not be registered (srvIntegradorNDD.exe /INSTALL: $0)." /SD IDOK
    Abort
  ${EndIf}
  ${If} $wasRunning == "1"
    nsExec::ExecToLog 'net start "$service"'
    Pop $0
  ${EndIf}

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "Tirvel Sistemas"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
  ReadINIStr $service "$INSTDIR\Parametros.ini" "Params" "SrvID"
  StrCpy $service "srvIntegradorNDD$service"
  StrCpy $R0 $service
  Call un.ServiceRuns
  StrCpy $wasRunning $R1
  ${If} $wasRunning == "1"
    DetailPrint "Stopping $service"
    nsExec::ExecToLog 'net stop "$service"'
    Pop $0
  ${EndIf}
  nsExec::ExecToLog '"$INSTDIR\srvIntegradorNDD.exe" /UNINSTALL'
  Pop $0
  ; The programs and what came with them; the rest of the folder is the operator's.
  Delete "$INSTDIR\srvIntegradorNDD.exe"
  Delete "$INSTDIR\oracle-credentials.exe"
  Delete "$INSTDIR\README.md"
  RMDir /r "$INSTDIR\docs"
  RMDir /r "$INSTDIR\schema"
  RMDir /r "$INSTDIR\examples"
  RMDir /r "$INSTDIR\licenses"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"  ; only when nothing of the operator's is left
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
