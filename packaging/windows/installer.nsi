; The Windows installer, made by scripts/build-windows.sh with Debian's makensis:
;   makensis -DVERSION=1.0.0 -DDIST=build-windows/dist -DOUTFILE=...-setup.exe packaging/windows/installer.nsi
; Installs the programs of DIST into Program Files\srvIntegradorNDD (or the folder chosen, /D=
; on the command line) and registers the service through "srvIntegradorNDD.exe /INSTALL", under
; the name the folder's Parametros.ini gives (SrvID) when one is there already. A service of an
; earlier install in the same folder that is in any state but stopped (starting, running,
; stopping) is stopped, and waited for until its process has ended, before its program is
; replaced, and started again afterwards. The uninstaller stops the service the same way, removes
; it and the programs, and leaves what the service and its operator made there: Parametros.ini,
; Log\, the list files, documents. A service that will not stop leaves everything as it was: the
; installer or uninstaller says so and fails (exit code 2 with /S).
; /S installs or uninstalls without a window.
; A 64-bit installer: it runs where the service runs, and under wine64 without 32-bit Wine.
Target amd64-unicode
!include LogicLib.nsh
!include x64.nsh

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

;; The service: its status read from the service control manager itself (a pending state counts),
;; and a stop that waits until the service has stopped and its program has ended. The same
;; functions for the installer and the uninstaller (NSIS wants "un." copies for the latter).
!macro ServiceFunctions un
; The status of the service named in $R0: $R1 its state (0: no such service; otherwise
; SERVICE_STATUS's dwCurrentState: 1 stopped, 2 start pending, 3 stop pending, 4 running...),
; $R2 its checkpoint, $R3 its wait hint in milliseconds, $R4 the id of its process (0: none).
; Changes nothing else.
Function ${un}ServiceStatus
  Push $R5
  Push $R6
  Push $R7
  Push $R8
  Push $R9
  StrCpy $R1 0
  StrCpy $R2 0
  StrCpy $R3 0
  StrCpy $R4 0
  System::Call 'advapi32::OpenSCManagerW(p 0, p 0, i 0x0001) p.R5'  ; SC_MANAGER_CONNECT
  ${If} $R5 != 0
    System::Call 'advapi32::OpenServiceW(p R5, w R0, i 0x0004) p.R6'  ; SERVICE_QUERY_STATUS
    ${If} $R6 != 0
      System::Call '*(i 0, i 0, i 0, i 0, i 0, i 0, i 0, i 0, i 0) p.R7'  ; SERVICE_STATUS_PROCESS
      System::Call 'advapi32::QueryServiceStatusEx(p R6, i 0, p R7, i 36, *i .R9) i.R8'
      ${If} $R8 != 0
        System::Call '*$R7(i, i .R1, i, i, i, i .R2, i .R3, i .R4, i)'
      ${EndIf}
      System::Free $R7
      System::Call 'advapi32::CloseServiceHandle(p R6)'
    ${EndIf}
    System::Call 'advapi32::CloseServiceHandle(p R5)'
  ${EndIf}
  Pop $R9
  Pop $R8
  Pop $R7
  Pop $R6
  Pop $R5
FunctionEnd

; Stops the service named in $R0 and waits until it has stopped and its process has ended: $R1 "1"
; when it has (or was not running), "0" when it would not stop; then $R2 says why. "net stop" asks
; for the stop, again every 5 seconds while the service has not taken it (one that has just been
; started takes no control yet). The wait goes on as long as the state or the checkpoint moves at
; least once in the service's wait hint and a minute more (the service advances its checkpoint
; while its work moves on, and ends itself when its work stalls for that long), 30 minutes at
; most; then a minute for the process to end.
Function ${un}StopService
  Push $R3
  Push $R4
  Push $R5
  Push $R6
  Push $R7
  Push $R8
  Push $R9
  Push $5
  StrCpy $R5 ""  ; the state and checkpoint last seen
  StrCpy $R6 0   ; milliseconds since they last moved
  StrCpy $R7 0   ; milliseconds in all
  StrCpy $R8 "none"  ; the exit code of the last "net stop"
  StrCpy $R9 0   ; milliseconds since the last "net stop"
  StrCpy $5 0    ; the service's process
  ${Do}
    Call ${un}ServiceStatus
    ${If} $R4 != 0
      StrCpy $5 $R4
    ${EndIf}
    ${If} $R1 <= 1
      StrCpy $R1 "1"
      ${Break}
    ${EndIf}
    ${If} "$R1:$R2" != $R5
      StrCpy $R5 "$R1:$R2"
      StrCpy $R6 0
    ${EndIf}
    IntOp $R3 $R3 + 60000
    ${If} $R6 > $R3
    ${OrIf} $R7 > 1800000
      StrCpy $R2 "state $R1, checkpoint $R2, unchanged for $R6 ms; net stop: exit code $R8"
      StrCpy $R1 "0"
      ${Break}
    ${EndIf}
    ${If} $R1 != 3  ; no stop taken yet
      ${If} $R8 == "none"
      ${OrIf} $R9 >= 5000
        DetailPrint "Stopping $R0"
        nsExec::ExecToLog 'net stop "$R0"'
        Pop $R8
        StrCpy $R9 0
        ${Continue}
      ${EndIf}
    ${EndIf}
    Sleep 250
    IntOp $R6 $R6 + 250
    IntOp $R7 $R7 + 250
    IntOp $R9 $R9 + 250
  ${Loop}
  ; Stopped is reported before the process exits: its program is still in use until then.
  ${If} $R1 == "1"
  ${AndIf} $5 != 0
    System::Call 'kernel32::OpenProcess(i 0x00100000, i 0, i r5) p.R5'  ; SYNCHRONIZE
    ${If} $R5 != 0
      System::Call 'kernel32::WaitForSingleObject(p R5, i 60000) i.R6'
      System::Call 'kernel32::CloseHandle(p R5)'
      ${If} $R6 != 0
        StrCpy $R2 "stopped, but its process $5 did not end"
        StrCpy $R1 "0"
      ${EndIf}
    ${EndIf}
  ${EndIf}
  Pop $5
  Pop $R9
  Pop $R8
  Pop $R7
  Pop $R6
  Pop $R5
  Pop $R4
  Pop $R3
FunctionEnd
!macroend
!insertmacro ServiceFunctions ""
!insertmacro ServiceFunctions "un."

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
    ; Every state but stopped is a running program: starting (the start delay, the first cycle),
    ; running or stopping.
    ReadINIStr $service "$INSTDIR\Parametros.ini" "Params" "SrvID"
    StrCpy $service "srvIntegradorNDD$service"
    StrCpy $R0 $service
    Call ServiceStatus
    ${If} $R1 > 1
      StrCpy $wasRunning "1"
      Call StopService
      ${If} $R1 != "1"
        SetErrors
        DetailPrint "$service did not stop ($R2)"
        MessageBox MB_OK|MB_ICONSTOP "The service $service did not stop ($R2). Nothing was installed." /SD IDOK
        Abort
      ${EndIf}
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
    ${If} $0 != "0"
      DetailPrint "net start $service failed ($0)"
    ${EndIf}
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
  Call un.StopService
  ${If} $R1 != "1"
    SetErrors
    DetailPrint "$service did not stop ($R2)"
    MessageBox MB_OK|MB_ICONSTOP "The service $service did not stop ($R2). Nothing was removed." /SD IDOK
    Abort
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
