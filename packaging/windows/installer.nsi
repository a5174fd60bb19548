; The Windows installer, made by scripts/build-windows.sh with Debian's makensis:
;   makensis -DVERSION=1.0.0 -DDIST=build-windows/dist -DOUTFILE=...-setup.exe packaging/windows/installer.nsi
; Installs the programs of DIST into Program Files\srvIntegradorNDD (or the folder chosen, /D=
; on the command line) and registers the service through "srvIntegradorNDD.exe /INSTALL", under
; the name the folder's Parametros.ini gives (SrvID) when one is there already. A service of an
; earlier install in the same folder that is in any state but stopped (starting, running,
; stopping) is stopped, and waited for until its process has ended, before its program is
; replaced, and started again afterwards; so is a running service of that name that starts
; another program (the one a store ran before), which /INSTALL stops and takes over. The uninstaller stops the service the same way, removes
; it and the programs, and leaves what the service and its operator made there: Parametros.ini,
; Log\, the list files, documents. A service that will not stop leaves everything as it was: the
; installer or uninstaller says so and fails (exit code 2 with /S).
; /S installs or uninstalls without a window. /SRVID=<id> names the instance: written to the
; folder's Parametros.ini (made when missing) before anything else, so the service is registered
; under its own name (srvIntegradorNDD<id>) from the start. An SrvID that makes no service name
; (letters A-Z and a-z, digits 0-9 and _ only) stops the installer before it copies anything.
; Each instance has its own Apps and Features entry, keyed by its service name, which records its
; folder: an install without /D= goes to the folder the instance (the one /SRVID= names, else the
; instance without an SrvID) was installed in before, and its uninstaller removes only its own
; entry. What the installer did and why it stopped is also in setup.log of the folder (or of TEMP
; when it stopped before making the folder).
; A 64-bit installer: it runs where the service runs, and under wine64 without 32-bit Wine.
Target amd64-unicode
!include LogicLib.nsh
!include x64.nsh
!include FileFunc.nsh
!include StrFunc.nsh
${StrLoc}

!ifndef VERSION | DIST | OUTFILE
  !error "define VERSION, DIST and OUTFILE (see scripts/build-windows.sh)"
!endif

!define PRODUCT "Tirvel Sistemas - Integrador NDD"
; Followed by the service's name: one entry per instance.
!define UNINSTALL_KEYS "Software\Microsoft\Windows\CurrentVersion\Uninstall"
!define SRVID_LETTERS "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_"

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

Var srvid        ; /SRVID= of the command line, else the SrvID the instance's Parametros.ini gives
Var srvidGiven   ; "1" when /SRVID= was on it
Var data         ; the service's data folder (--dir): /DATA=, recorded, the program's, or ProgramData's
Var dataGiven    ; "1" when /DATA= was on the command line
Var service      ; srvIntegradorNDD<SrvID>

; Says $R9 in the details and in setup.log of the folder (of TEMP before it exists).
!macro SayFunction un
Function ${un}Say
  Push $R8
  DetailPrint $R9
  ${If} ${FileExists} "$INSTDIR\*.*"
    FileOpen $R8 "$INSTDIR\setup.log" a
  ${Else}
    FileOpen $R8 "$TEMP\srvintegradorndd-setup.log" a
  ${EndIf}
  ${If} $R8 != ""
    FileSeek $R8 0 END
    FileWrite $R8 "$R9$\r$\n"
    FileClose $R8
  ${EndIf}
  Pop $R8
FunctionEnd
!macroend
!insertmacro SayFunction ""
!insertmacro SayFunction "un."

; $R1 "1" when the SrvID in $R0 makes a service name (letters A-Z and a-z, digits 0-9, _).
Function ValidSrvID
  Push $R2
  Push $R3
  Push $R4
  StrCpy $R1 "1"
  StrCpy $R2 0
  ${Do}
    StrCpy $R3 $R0 1 $R2
    ${If} $R3 == ""
      ${Break}
    ${EndIf}
    ${StrLoc} $R4 "${SRVID_LETTERS}" $R3 ">"
    ${If} $R4 == ""
      StrCpy $R1 "0"
      ${Break}
    ${EndIf}
    IntOp $R2 $R2 + 1
  ${Loop}
  Pop $R4
  Pop $R3
  Pop $R2
FunctionEnd

Function .onInit
  ${IfNot} ${RunningX64}
    MessageBox MB_OK|MB_ICONSTOP "${PRODUCT} runs on 64-bit Windows only." /SD IDOK
    Abort
  ${EndIf}
  SetRegView 64
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/SRVID=" $srvid
  ${If} ${Errors}
    StrCpy $srvid ""
    StrCpy $srvidGiven "0"
  ${Else}
    StrCpy $srvidGiven "1"
  ${EndIf}
  ClearErrors
  ${GetOptions} $R0 "/DATA=" $data
  ${If} ${Errors}
    StrCpy $data ""
    StrCpy $dataGiven "0"
  ${Else}
    StrCpy $dataGiven "1"
  ${EndIf}
  ; The instance: /SRVID=, else what the Parametros.ini of the data folder /DATA= names says, else
  ; what the program's folder's says (a folder where a store keeps program and data together).
  ${If} $srvidGiven != "1"
    ${If} $dataGiven == "1"
      ReadINIStr $srvid "$data\Parametros.ini" "Params" "SrvID"
    ${Else}
      ReadINIStr $srvid "$INSTDIR\Parametros.ini" "Params" "SrvID"
    ${EndIf}
  ${EndIf}
  StrCpy $service "srvIntegradorNDD$srvid"
  ; No /D=: the folder this instance was installed in before, as its entry records it; else the
  ; default folder when it holds this instance's data (an earlier install, program and data
  ; together); else a folder of its own name.
  ${If} $INSTDIR == "$PROGRAMFILES64\srvIntegradorNDD"
    ReadRegStr $R1 HKLM "${UNINSTALL_KEYS}\$service" "InstallLocation"
    ClearErrors
    ReadINIStr $R2 "$INSTDIR\Parametros.ini" "Params" "SrvID"
    ${If} $R1 != ""
    ${AndIf} ${FileExists} "$R1\srvIntegradorNDD.exe"
      StrCpy $INSTDIR $R1
    ${ElseIfNot} ${FileExists} "$INSTDIR\Parametros.ini"
    ${OrIf} $R2 != $srvid
      StrCpy $INSTDIR "$PROGRAMFILES64\$service"
    ${EndIf}
  ${EndIf}
  ; The data folder: /DATA=, else the one this instance's entry records, else the program's folder
  ; when its Parametros.ini is there (that layout is kept: moving a store's files is not the
  ; installer's to do), else one of its own under ProgramData.
  ${If} $dataGiven != "1"
    ReadRegStr $R1 HKLM "${UNINSTALL_KEYS}\$service" "InstallLocation"
    ReadRegStr $data HKLM "${UNINSTALL_KEYS}\$service" "DataFolder"
    ${If} $R1 != $INSTDIR
    ${OrIf} $data == ""
      ${If} ${FileExists} "$INSTDIR\Parametros.ini"
        StrCpy $data $INSTDIR
      ${Else}
        SetShellVarContext all
        StrCpy $data "$APPDATA\$service"
      ${EndIf}
    ${EndIf}
  ${EndIf}
FunctionEnd

Function un.onInit
  SetRegView 64
FunctionEnd

Section "Install"
  Var /GLOBAL wasRunning
  Var /GLOBAL previous
  Var /GLOBAL exitCode
  StrCpy $wasRunning "0"
  StrCpy $R0 $srvid
  Call ValidSrvID
  ${If} $R1 != "1"
    SetErrors
    StrCpy $R9 "SrvID $\"$R0$\" makes no service name: it may hold only the letters A-Z and a-z, the digits 0-9 and _ (no blank, hyphen, dot or accented letter). Nothing was installed."
    Call Say
    MessageBox MB_OK|MB_ICONSTOP "$R9" /SD IDOK
    Abort
  ${EndIf}
  SetOutPath "$INSTDIR"
  CreateDirectory "$data"
  ${If} $srvidGiven == "1"
    WriteINIStr "$data\Parametros.ini" "Params" "SrvID" $srvid
  ${EndIf}
  StrCpy $R9 "${PRODUCT} ${VERSION}: the service $service in $INSTDIR, its data in $data"
  Call Say
  ; Every state but stopped is a running program: starting (the start delay, the first cycle),
  ; running or stopping. It runs again once this one is in place.
  StrCpy $R0 $service
  Call ServiceStatus
  ${If} $R1 > 1
    StrCpy $wasRunning "1"
  ${EndIf}
  ${If} ${FileExists} "$INSTDIR\srvIntegradorNDD.exe"
    ; An upgrade: the running program cannot be replaced; its cycle ends first. (A service of
    ; this name that starts another program is stopped by /INSTALL, which says what it replaces.)
    ${If} $wasRunning == "1"
      Call StopService
      ${If} $R1 != "1"
        SetErrors
        DetailPrint "$service did not stop ($R2)"
        MessageBox MB_OK|MB_ICONSTOP "The service $service did not stop ($R2). Nothing was installed." /SD IDOK
        Abort
      ${EndIf}
    ${EndIf}
  ${EndIf}
  ; The program's folder is the administrators' before anything is copied into it, whatever
  ; folder /D= names (a new folder would take its drive's rules, which let users change it): done
  ; by the new program, run from the installer's own temporary folder. A folder that is also the
  ; data folder (program and data together, as a store had them) keeps its rules.
  InitPluginsDir
  ${If} $data != $INSTDIR
    File "/oname=$PLUGINSDIR\protect.exe" "${DIST}/srvIntegradorNDD.exe"
    nsExec::ExecToStack '"$SYSDIR\cmd.exe" /c ""$PLUGINSDIR\protect.exe" --dir "$INSTDIR" /PROTECT >>"$INSTDIR\setup.log" 2>&1"'
    Pop $0
    Pop $1
    Delete "$PLUGINSDIR\protect.exe"
    ${If} $0 != "0"
      SetErrors
      StrCpy $R9 "The program's folder $INSTDIR could not be made the administrators' alone (exit code $0: see setup.log). Nothing was installed."
      Call Say
      MessageBox MB_OK|MB_ICONSTOP "$R9" /SD IDOK
      Abort
    ${EndIf}
  ${EndIf}
  ; The earlier program, kept until the new one is registered: put back if /INSTALL fails.
  StrCpy $previous "0"
  ${If} ${FileExists} "$INSTDIR\srvIntegradorNDD.exe"
    CreateDirectory "$PLUGINSDIR\previous"
    ClearErrors
    CopyFiles /SILENT "$INSTDIR\srvIntegradorNDD.exe" "$PLUGINSDIR\previous"
    ${IfNot} ${Errors}
      StrCpy $previous "1"
      CopyFiles /SILENT "$INSTDIR\oracle-credentials.exe" "$PLUGINSDIR\previous"
      CopyFiles /SILENT "$INSTDIR\uninstall.exe" "$PLUGINSDIR\previous"
    ${EndIf}
  ${EndIf}
  File /r "${DIST}/*"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  ; Exit code 0: done; 3: done, with /INSTALL's warnings; 4: done, but the service, which ran
  ; before, did not start again. A failure stops the installer with exit code 2.
  ; Its whole report goes into setup.log (what nsExec hands back is cut at 1024 characters).
  StrCpy $exitCode 0
  nsExec::ExecToStack '"$SYSDIR\cmd.exe" /c ""$INSTDIR\srvIntegradorNDD.exe" --dir "$data" /INSTALL >>"$INSTDIR\setup.log" 2>&1"'
  Pop $0
  Pop $1
  StrCpy $1 "see $INSTDIR\setup.log"
  ${If} $0 == "3"
    StrCpy $exitCode 3
    StrCpy $R9 "Installed with warnings (srvIntegradorNDD.exe /INSTALL: exit code 3): see the Warning: lines above"
    Call Say
  ${ElseIf} $0 != "0"
    SetErrors
    StrCpy $R9 "srvIntegradorNDD.exe /INSTALL failed ($0): $1"
    Call Say
    ${If} $previous == "1"
      CopyFiles /SILENT "$PLUGINSDIR\previous\*.exe" "$INSTDIR"
      StrCpy $R9 "The earlier program was put back in $INSTDIR."
    ${Else}
      StrCpy $R9 "The programs are in $INSTDIR; no service runs them."
    ${EndIf}
    Call Say
    ${If} $wasRunning == "1"
      nsExec::ExecToLog 'net start "$service"'
      Pop $0
      StrCpy $R9 "net start $service (the earlier program): exit code $0"
      Call Say
    ${EndIf}
    MessageBox MB_OK|MB_ICONSTOP "The service could not be registered (srvIntegradorNDD.exe /INSTALL: $0).$\r$\n$1" /SD IDOK
    Abort
  ${EndIf}
  ${If} $wasRunning == "1"
    nsExec::ExecToLog 'net start "$service"'
    Pop $0
    ${If} $0 != "0"
      StrCpy $exitCode 4
      StrCpy $R9 "The service $service ran before and did not start again (net start: exit code $0): start it with net start $service once the cause in its log is mended"
      Call Say
    ${EndIf}
  ${EndIf}

  ; The instance's own entry, under its service name.
  StrCpy $R0 "${UNINSTALL_KEYS}\$service"
  WriteRegStr HKLM $R0 "DisplayName" "${PRODUCT} ($service)"
  WriteRegStr HKLM $R0 "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM $R0 "Publisher" "Tirvel Sistemas"
  WriteRegStr HKLM $R0 "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM $R0 "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM $R0 "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM $R0 "NoModify" 1
  WriteRegDWORD HKLM $R0 "NoRepair" 1
  ; An earlier version's entry, one fixed name for every instance, when it recorded this folder.
  ${If} $service != "srvIntegradorNDD"
    ReadRegStr $R1 HKLM "${UNINSTALL_KEYS}\srvIntegradorNDD" "InstallLocation"
    ${If} $R1 == $INSTDIR
      DeleteRegKey HKLM "${UNINSTALL_KEYS}\srvIntegradorNDD"
    ${EndIf}
  ${EndIf}
  WriteRegStr HKLM $R0 "ServiceName" "$service"
  WriteRegStr HKLM $R0 "DataFolder" "$data"
  StrCpy $R9 "Installed: the service $service in $INSTDIR, its data in $data"
  Call Say
  SetErrorLevel $exitCode
SectionEnd

; $service: the service this folder's program was installed as. The instance's entry records it
; (the one whose folder is this one); an entry of an earlier version records only the folder, and
; then the SrvID of its Parametros.ini, as that version read it, names it.
Function un.FindService
  StrCpy $service ""
  StrCpy $data ""
  StrCpy $R2 0
  ${Do}
    EnumRegKey $R0 HKLM "${UNINSTALL_KEYS}" $R2
    ${If} $R0 == ""
      ${Break}
    ${EndIf}
    IntOp $R2 $R2 + 1
    StrCpy $R1 $R0 16
    ${If} $R1 != "srvIntegradorNDD"
      ${Continue}
    ${EndIf}
    ReadRegStr $R1 HKLM "${UNINSTALL_KEYS}\$R0" "InstallLocation"
    ${If} $R1 == $INSTDIR
      ReadRegStr $service HKLM "${UNINSTALL_KEYS}\$R0" "ServiceName"
      ReadRegStr $data HKLM "${UNINSTALL_KEYS}\$R0" "DataFolder"
      ${If} $service == ""
        StrCpy $service $R0
      ${EndIf}
      ${Break}
    ${EndIf}
  ${Loop}
  ${If} $data == ""
    StrCpy $data $INSTDIR
  ${EndIf}
  ${If} $service == ""
    ReadINIStr $service "$data\Parametros.ini" "Params" "SrvID"
    StrCpy $service "srvIntegradorNDD$service"
  ${EndIf}
FunctionEnd

; Exit code 0: the service and its other registrations gone, the programs removed; 2: something
; stays registered (said in setup.log), and then nothing was removed.
Section "Uninstall"
  Call un.FindService
  StrCpy $R9 "Uninstalling the service $service from $INSTDIR"
  Call un.Say
  StrCpy $R0 $service
  Call un.StopService
  ${If} $R1 != "1"
    SetErrors
    StrCpy $R9 "The service $service did not stop ($R2). Nothing was removed."
    Call un.Say
    MessageBox MB_OK|MB_ICONSTOP "$R9" /SD IDOK
    Abort
  ${EndIf}
  ; /UNINSTALL removes the registration its SrvID names and every other one of the folder (the
  ; name recorded here among them, when an SrvID edit changed the first).
  CreateDirectory "$data"  ; (--dir wants it; an operator may have removed it)
  nsExec::ExecToStack '"$SYSDIR\cmd.exe" /c ""$INSTDIR\srvIntegradorNDD.exe" --dir "$data" /UNINSTALL >>"$INSTDIR\setup.log" 2>&1"'
  Pop $0
  Pop $1
  StrCpy $R0 $service
  Call un.ServiceStatus
  ; (Exit code 4: nothing was registered for the folder, a service removed by hand.)
  ${If} $0 S!= "0"
  ${AndIf} $0 S!= "4"
  ${OrIf} $R1 != 0
    SetErrors
    StrCpy $R9 "srvIntegradorNDD.exe /UNINSTALL: exit code $0; the service $service: state $R1 (0: not registered). Nothing was removed: the programs stay while a registration starts them."
    Call un.Say
    MessageBox MB_OK|MB_ICONSTOP "$R9" /SD IDOK
    Abort
  ${EndIf}
  ; The programs and what came with them; the rest of the folder is the operator's.
  Delete "$INSTDIR\srvIntegradorNDD.exe"
  Delete "$INSTDIR\oracle-credentials.exe"
  Delete "$INSTDIR\README.md"
  RMDir /r "$INSTDIR\docs"
  RMDir /r "$INSTDIR\schema"
  RMDir /r "$INSTDIR\examples"
  RMDir /r "$INSTDIR\licenses"
  Delete "$INSTDIR\uninstall.exe"
  StrCpy $R9 "Uninstalled: the service $service and the programs of $INSTDIR"
  Call un.Say
  RMDir "$INSTDIR"  ; only when nothing of the operator's is left
  ; Its own entry only, when it records this folder: another instance's stays.
  ReadRegStr $R1 HKLM "${UNINSTALL_KEYS}\$service" "InstallLocation"
  ${If} $R1 == $INSTDIR
    DeleteRegKey HKLM "${UNINSTALL_KEYS}\$service"
  ${EndIf}
SectionEnd
