#!/usr/bin/env bash
# Tests the Windows build (scripts/build-windows.sh, run first when build-windows/ has no
# programs) under Wine, in a Wine prefix of its own that is removed at the end:
#   1. every Windows test program of build-windows/bin/ (tests_*.exe), those of the Firebird back
#      office against the tests' server through the Windows client scripts/windows-deps.sh builds;
#   2. the service end to end: the installer run silently into C:\Program Files\srvIntegradorNDD
#      (where the operator's Parametros.ini waits), "net start" (running only after the first
#      cycle), one cycle against the stand-in concentrator (HTTPS, its CA in CertificadoCA) and
#      tax-receipt service (Linux processes on loopback) and the PostgreSQL stand-in of the Oracle
#      back office through Wine's odbc32 and the host's unixODBC, "net stop"; checked: the rows
#      stored (a Windows-1252 document among them), each file (a read-only one among them)
#      archived with its ExpFiscal copy, the service's account in the registry (its own virtual
#      account) and the access /INSTALL reports giving it,
#      the installer run again over the running service (stopped, replaced, started again), the
#      log beside the executable in Windows-1252 with CR LF, "#Sistema finalizado"; the event
#      source /INSTALL registers and the texts of the executable's message table;
#   2b. the states the service passes through (every one, read by service-probe.exe) when
#      "net stop" comes during the start delay or the first cycle (never running once stopping),
#      and the installer run again during the first cycle (the service stopped and its process
#      ended before its program is replaced);
#   2c. a service whose cycle stalls (one write that never returns, on the power-cut file system
#      of the Linux build): with the real configuration's watchdog period it logs the stall and
#      ends with an error, which the service control manager's failure actions would answer with
#      a restart (started first, checked last: the stall takes two minutes);
#   3. bad input, each a clear log line and nothing lost: a refused ODBC logon, a folder that
#      does not exist, an HTTPS peer whose certificate does not verify, a missing Parametros.ini;
#   4. a Firebird back office through that client, found as a store's (the registry's Firebird
#      instance): a wrong password, a missing database and a link that freezes mid-import (a
#      relay of the test's own) each a clear log line with every document left waiting; then
#      the import, with its grouped requests, storing value for value the rows the Linux build
#      stores from the same documents (a Windows-1252 one among them);
#   5. the uninstaller, silent, with the service running: stopped, removed (the event source
#      too), the programs gone, Parametros.ini and the log kept.
# The servers come from scripts/test-servers.sh (started here when they are not running), the
# stand-ins and the power-cut file system from the Linux build (build/, made here when missing).
# Must run as root, with /dev/fuse.
set -euo pipefail
# shellcheck source=scripts/wine-test-setup.sh
source "$(dirname "$0")/wine-test-setup.sh"

[ -x "$BUILD/dist/srvIntegradorNDD.exe" ] || bash scripts/build-windows.sh
linux_programs concentrator-standin taxreceipt-standin tcp-relay srvIntegradorNDD powercut-fs
# The Oracle back office is reached as the Linux tests reach it, through the Linux build's driver
# that behaves as Oracle's own ODBC driver documents itself (Wine's odbc32 hands the connection to
# the host's unixODBC, which loads it).
ODBC_DRIVER="$(cd "$LINUX_BUILD" && pwd)/bin/liboracle_profile_odbc.so"
[ -f "$ODBC_DRIVER" ] || cmake --build "$LINUX_BUILD" --target oracle_profile_odbc
[ -w /dev/fuse ] || fail "no /dev/fuse: the stalled service's volume needs it"
PROBE_EXE="$BUILD/bin/service-probe.exe"

new_wine_work
PIDS=()
SERVERS_STARTED=0
STALL_FS_PID=""
cleanup() {
  local code=$?
  # The stalled volume goes first: its power cut ends the call that never returns.
  if [ -n "$STALL_FS_PID" ]; then
    kill -USR1 "$STALL_FS_PID" 2>/dev/null || true
    timeout 30 tail --pid="$STALL_FS_PID" -f /dev/null 2>/dev/null || kill -9 "$STALL_FS_PID" 2>/dev/null || true
    umount -l "$WORK/stall-in" 2>/dev/null || true
  fi
  for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
  "$WINESERVER" -k 2>/dev/null || true
  [ -z "${FB_DB:-}" ] || rm -f "$FB_DB" "$FB_DB_LINUX"
  # A Windows process of this prefix that outlived its server (none should) ends here too.
  local pid
  for pid in $(pgrep -f '\.exe|wineserver' || true); do
    { tr '\0' '\n' <"/proc/$pid/environ"; } 2>/dev/null | grep -qxF "WINEPREFIX=$WINEPREFIX" && { kill -9 "$pid" 2>/dev/null || true; }
  done
  [ "$SERVERS_STARTED" -eq 0 ] || bash scripts/test-servers.sh stop-started >/dev/null 2>&1 || true
  if [ "$code" -ne 0 ] && [ -n "${KEEP_WINE_WORK:-}" ]; then
    echo "test-windows: kept $WORK" >&2
  else
    rm -rf "$WORK"
  fi
  exit "$code"
}
trap cleanup EXIT

# One wine server for every call below, so a service registered by one call is seen by the next.
boot_wine_prefix
# Every Wine call is bounded, so a program that hangs under Wine fails the run instead of stalling it.
wine() { timeout 300 "$WINE" "$@"; }
expect_line() {  # expect_line CASE TEXT LOG
  grep -qF -- "$2" <<<"$3" || fail "$1: no line \"$2\" in the log:
$(tail -30 <<<"$3")"
}

# Servers already running are used as they are; those started here are stopped at the end.
bash scripts/test-servers.sh start >/dev/null
SERVERS_STARTED=1
# shellcheck disable=SC1091
source .test-servers/env
# Firebird's Windows client, built for the tests by scripts/windows-deps.sh (a store has its own).
FBCLIENT="$(bash scripts/windows-deps.sh 2>/dev/null | tail -n 1)/test-bin/fbclient.dll"
[ -s "$FBCLIENT" ] || fail "no Windows Firebird client at $FBCLIENT"

# --- 1. the Windows test programs ------------------------------------------------------------
# Those that need the Firebird server reach it through the Windows client, and must (the
# PostgreSQL cluster is reached through psql, which Windows has not: those cases skip).
for test in "$BUILD"/bin/tests_*.exe; do
  say "$(basename "$test")"
  env -u INTEGRADOR_PG_HOST INTEGRADOR_FBCLIENT="Z:${FBCLIENT//\//\\}" INTEGRADOR_REQUIRE_SERVERS=firebird \
    timeout 300 "$WINE" "$test" --gtest_brief=1 || fail "$(basename "$test")"
done

# --- 2. the service end to end ---------------------------------------------------------------
export PGHOST=$INTEGRADOR_PG_HOST PGPORT=$INTEGRADOR_PG_PORT PGUSER=$INTEGRADOR_PG_USER PGPASSWORD=$INTEGRADOR_PG_PASSWORD
DB=windows_backoffice
psql -X -q -d postgres -c "DROP DATABASE IF EXISTS $DB WITH (FORCE)" >/dev/null
schema/create-postgres-standin.sh "$DB"
rows() { psql -X -At -d "$DB" -c "SELECT count(*) FROM $1"; }

DRIVE_C="$WINEPREFIX/drive_c"
INSTALL="$DRIVE_C/Program Files/srvIntegradorNDD"
INSTALL_WIN='C:\Program Files\srvIntegradorNDD'
FOLDER="$DRIVE_C/integracao"
mkdir -p "$INSTALL" "$FOLDER"   # the operator's Parametros.ini comes first, the installer keeps it

free_port() {  # a loopback port nothing listens on
  local port
  while :; do
    port=$((20000 + RANDOM % 40000))
    (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null || { echo "$port"; return; }
  done
}
NDD_PORT=$(free_port)
DFE_PORT=$(free_port)
cp examples/integration/nfce400-autorizada_env.xml "$FOLDER/"
# Read-only, as files copied from read-only media arrive (Wine shows a file without write
# permission as one with the read-only attribute): archived like the others.
chmod 0444 "$FOLDER/nfce400-autorizada_env.xml"
cp examples/integration/nfce310-autorizada_env.xml "$WORK/"
# The tax-receipt service's document in Windows-1252, as Windows systems write it: read through the
# program's own converter (the Windows libxml2 has no iconv).
sed '1s/encoding="UTF-8"/encoding="windows-1252"/' examples/integration/nfce400-protocolo-aninhado_env.xml |
  iconv -f UTF-8 -t WINDOWS-1252 >"$WORK/nfce400-windows-1252_env.xml"
"$LINUX_BUILD/bin/concentrator-standin" --port "$NDD_PORT" --https --cert-out "$INSTALL/standin-ca.pem" \
  --document "$WORK/nfce310-autorizada_env.xml" >"$WORK/concentrator.log" 2>&1 &
PIDS+=($!)
"$LINUX_BUILD/bin/taxreceipt-standin" --port "$DFE_PORT" \
  --document "12345678000190:0:$WORK/nfce400-windows-1252_env.xml" >"$WORK/taxreceipt.log" 2>&1 &
PIDS+=($!)
for _ in $(seq 50); do
  [ -s "$INSTALL/standin-ca.pem" ] && (exec 3<>"/dev/tcp/127.0.0.1/$DFE_PORT") 2>/dev/null && break
  sleep 0.1
done

# Parametros.ini as a Windows operator writes it: CR LF, Windows paths.
write_ini() {  # write_ini [sed expressions that change it...]
  local edits=()
  for edit in "$@"; do edits+=(-e "$edit"); done
  sed "${edits[@]}" -e 's/$/\r/' >"$INSTALL/Parametros.ini" <<INI
[Params]
SrvID=WIN
ImportaXMLAtivo=1
PathRetornoERP=C:\\integracao\\
BD=ORACLE
IPServidorTirvel=127.0.0.1
ArquivoMetricas=C:\\metricas\\textfile_inputs\\srvintegrador.prom
[Oracle]
Host=127.0.0.1
Port=$PGPORT
Instance=$DB
Usuario=$PGUSER
Senha=$PGPASSWORD
ConexaoODBC=Driver=$ODBC_DRIVER;Server={host};Port={port};Database={instance};Uid={user};Pwd={password}
[NDD]
DownloadXMLAtivo=1
Url=https://127.0.0.1:$NDD_PORT/eForms_WSNFCe/ExchangeMessage.asmx
SourceId=1
EnterpriseID=1
TokenID=test
CertificadoCA=$INSTALL_WIN\\standin-ca.pem
[TIRdfe]
DownloadXMLAtivo=1
Url=http://127.0.0.1:$DFE_PORT
ListaCNPJ=12345678000190
[Firebird]
Porta=$INTEGRADOR_FB_PORT
Banco=127.0.0.1/$INTEGRADOR_FB_PORT:C:\\dados\\dbsrv.gdb
INI
}
write_ini

LOG_DIR="$INSTALL/Log"
log_text() { cat "$LOG_DIR"/Log_*.txt 2>/dev/null | iconv -f WINDOWS-1252 -t UTF-8; }
state_of() { wine sc query srvIntegradorNDDWIN 2>/dev/null | sed -n 's/.*STATE *: *[0-9]* *\([A-Z_]*\).*/\1/p'; }
wait_state() {  # wait_state STATE SECONDS
  for _ in $(seq $(($2 * 5))); do
    [ "$(state_of)" = "$1" ] && return 0
    sleep 0.2
  done
  fail "the service is $(state_of), not $1, after $2 s; its log:
$(log_text | tail -40)"
}

# Every state a service passes through, read by service-probe.exe (it polls every few
# milliseconds: a state that lasts a moment shows too). probe_states NAME FILE UNTIL SECONDS
# [MILLISECONDS] starts it in the background (its process in PROBE) and returns once it has read
# the first state; it ends when the service enters UNTIL from another state.
probe_states() {
  timeout $(($4 + 60)) "$WINE" "$PROBE_EXE" states "$1" "$4" "$3" "${5:-2}" >"$2" 2>&1 &
  PROBE=$!
  # Its first line comes once Wine has started it and it has read the state: seconds, more while
  # wineserver is still busy with a service that just stopped.
  for _ in $(seq 600); do
    [ -s "$2" ] && return 0
    sleep 0.1
  done
  fail "service-probe read no state of $1: $(cat "$2")"
}
# The states of a probe's FILE in order, each change once: "STOPPED START_PENDING ...".
state_names() { awk '$1 != "TIMEOUT" {print $1}' "$1" | uniq | paste -sd ' '; }

# --- 2c, started here and checked at the end -------------------------------------------------
# srvIntegradorNDDSTALL, a service of its own folder and database, imports from a folder on the
# power-cut file system whose first write never returns (and which serves every other call). Its
# time-outs are short, so its watchdog period is the shortest the rule gives: 2 × (30 + 30) =
# 120 s. Its first cycle finds the folder empty and it runs; then a document is put there, and the
# next cycle (Intervalo=1, a minute later) stores it and stalls on the first write of its archive.
say "stalled service: started now, checked at the end"
STALL="$DRIVE_C/stall"
STALL_DISK="$WORK/stall-disk"
STALL_IN="$WORK/stall-in"
mkdir -p "$STALL" "$STALL_DISK" "$STALL_IN"
cp "$BUILD/dist/srvIntegradorNDD.exe" "$STALL/"
psql -X -q -d postgres -c "DROP DATABASE IF EXISTS windows_stall WITH (FORCE)" >/dev/null
schema/create-postgres-standin.sh windows_stall
"$LINUX_BUILD/bin/powercut-fs" "$STALL_DISK" "$STALL_IN" --status "$WORK/stall.status" --stall-at write:1 \
  >"$WORK/powercut.log" 2>&1 &
STALL_FS_PID=$!
stall_status() { head -n 1 "$WORK/stall.status" 2>/dev/null || true; }
for _ in $(seq 100); do
  [ "$(stall_status)" = mounted ] && break
  sleep 0.1
done
[ "$(stall_status)" = mounted ] || fail "the power-cut file system did not mount: $(cat "$WORK/powercut.log")"
STALL_IN_WIN="Z:$(tr / '\\' <<<"$STALL_IN")\\"
sed -e 's/$/\r/' >"$STALL/Parametros.ini" <<INI
[Params]
SrvID=STALL
ImportaXMLAtivo=1
PathRetornoERP=$STALL_IN_WIN
BD=ORACLE
Intervalo=1
[Oracle]
Host=127.0.0.1
Port=$PGPORT
Instance=windows_stall
Usuario=$PGUSER
Senha=$PGPASSWORD
ConexaoODBC=Driver=$ODBC_DRIVER;Server={host};Port={port};Database={instance};Uid={user};Pwd={password}
TimeoutComando=5
[Firebird]
TimeoutComando=5
[NDD]
DownloadXMLAtivo=0
TimeoutConexao=10
Timeout=10
[TIRdfe]
DownloadXMLAtivo=0
TimeoutConexao=10
Timeout=10
INI
wine 'C:\stall\srvIntegradorNDD.exe' /INSTALL >/dev/null || fail "the stalled service's /INSTALL"
probe_states srvIntegradorNDDSTALL "$WORK/stall.states" STOPPED 480 200
STALL_PROBE=$PROBE
wine net start srvIntegradorNDDSTALL >/dev/null
# Once it runs, the document of its next cycle, put beside the file system (which serves the
# folder as it finds it).
(
  for _ in $(seq 600); do
    grep -q '^RUNNING' "$WORK/stall.states" && break
    sleep 0.2
  done
  cp examples/integration/nfce400-autorizada_env.xml "$STALL_DISK/"
) &
STALL_FEEDER=$!

say "install (the installer, silent) and start"
VERSION=$(sed -n 's/^project(IntegradorNDD VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
wine "$BUILD/srvintegradorndd-$VERSION-setup.exe" /S
[ -f "$INSTALL/srvIntegradorNDD.exe" ] && [ -f "$INSTALL/uninstall.exe" ] || fail "the installer put no program in $INSTALL"
# Started with the system (SERVICE_AUTO_START, 2), by the command line of the installed program.
SERVICE_KEY='HKLM\System\CurrentControlSet\Services\srvIntegradorNDDWIN'
start_type=$(wine reg query "$SERVICE_KEY" /v Start)
grep -q 'REG_DWORD *0x2' <<<"$start_type" || fail "the service does not start with the system"
image_path=$(wine reg query "$SERVICE_KEY" /v ImagePath)
grep -qF "\"$INSTALL_WIN\\srvIntegradorNDD.exe\"" <<<"$image_path" \
  || fail "the service runs another program: $(wine reg query "$SERVICE_KEY" /v ImagePath)"
# Run as its own virtual account, not LocalSystem.
object_name=$(wine reg query "$SERVICE_KEY" /v ObjectName)
grep -qF 'NT SERVICE\srvIntegradorNDDWIN' <<<"$object_name" || fail "the service does not run as its own account: $object_name"
# What /INSTALL gave that account, as it reports it (run again: the installer shows no output).
# Wine keeps no access rules on files and runs every service as the same Unix user, so only the
# grants' report is seen here; tests_platform reads rules back where a file system keeps them.
wine "$INSTALL_WIN\\srvIntegradorNDD.exe" /INSTALL >"$WORK/install.out" 2>"$WORK/install.err" || fail "/INSTALL again: $(cat "$WORK/install.err")"
for granted in 'NT SERVICE\srvIntegradorNDDWIN: modify C:\integracao (and below)' \
  "NT SERVICE\\srvIntegradorNDDWIN: read and execute $INSTALL_WIN (and below)" \
  "NT SERVICE\\srvIntegradorNDDWIN: create files and folders in $INSTALL_WIN" \
  "NT SERVICE\\srvIntegradorNDDWIN: modify $INSTALL_WIN\\Log (and below; nobody else but SYSTEM and the administrators)" \
  "NT SERVICE\\srvIntegradorNDDWIN: read $INSTALL_WIN\\Parametros.ini" \
  'NT SERVICE\srvIntegradorNDDWIN: modify C:\metricas\textfile_inputs (and below)'; do
  grep -qF "$granted" <(tr -d '\r' <"$WORK/install.out") || fail "/INSTALL did not report \"$granted\":
$(cat "$WORK/install.out" "$WORK/install.err")"
done
grep -qF 'NT SERVICE\srvIntegradorNDDWIN' <<<"$(wine reg query "$SERVICE_KEY" /v ObjectName)" \
  || fail "/INSTALL again changed the service's account"
# The metrics file's folder did not exist: the installer's /INSTALL made it, both levels.
for made in 'made the folder C:\metricas' 'made the folder C:\metricas\textfile_inputs'; do
  grep -qxF "  $made" <(tr -d '\r' <"$INSTALL/setup.log") || fail "setup.log does not say \"$made\": $(cat "$INSTALL/setup.log")"
done
wine net start srvIntegradorNDDWIN
wait_state RUNNING 120   # the start delay and the first cycle come first
[ "$(rows toff_evento_nfce)" = 3 ] || fail "$(rows toff_evento_nfce) NFC-e rows, not 3 (the folder's, the concentrator's, the tax-receipt service's in Windows-1252); log:
$(log_text | tail -60)"
grep -q 'acknowledgement of 1 id' "$WORK/concentrator.log" || fail "the concentrator's document was not acknowledged"
grep -q 'update_pendents: 1' "$WORK/taxreceipt.log" || fail "the tax-receipt document was not confirmed"
left=$(find "$FOLDER" -maxdepth 1 -name '*_*.xml' | wc -l)
[ "$left" -eq 0 ] || fail "$left file(s) left in the integration folder: $(ls "$FOLDER")"
archived=$(find "$FOLDER" -mindepth 3 -maxdepth 3 -path '*/[0-9][0-9][0-9][0-9][0-9][0-9]/*' -name '*_*.xml' | wc -l)
exported=$(find "$FOLDER/ExpFiscal" -maxdepth 1 -name '*_*.xml' -size +0 | wc -l)
[ "$archived" -eq 3 ] && [ "$exported" -eq 3 ] || fail "$archived archived, $exported in ExpFiscal, not 3 and 3: $(find "$FOLDER")"
# A copy takes the rules of its folder, as a file made there does (Wine shows owner-only rules as
# a mode without bits for others): an ERP export reading ExpFiscal under its own account reads it.
for copy in "$FOLDER"/ExpFiscal/*_*.xml; do
  mode=$(stat -c %a "$copy")
  [ $((0$mode & 04)) -ne 0 ] || fail "the ExpFiscal copy $(basename "$copy") is owner-only (mode $mode)"
done
grep -q '^srvintegrador_cycles_total{srvid="WIN"} 1$' "$DRIVE_C/metricas/textfile_inputs/srvintegrador.prom" \
  || fail "the first cycle wrote no metrics file: $(cat "$DRIVE_C/metricas/textfile_inputs/srvintegrador.prom" 2>&1)"

say "the event source of its Application event log entries"
EVENT_KEY='HKLM\SYSTEM\CurrentControlSet\Services\EventLog\Application\srvIntegradorNDDWIN'
message_file=$(wine reg query "$EVENT_KEY" /v EventMessageFile 2>/dev/null | tr -d '\r' |
  sed -n 's/^ *EventMessageFile *REG_EXPAND_SZ *//p')
[ "$message_file" = "$INSTALL_WIN\\srvIntegradorNDD.exe" ] \
  || fail "the event source's EventMessageFile is \"$message_file\", not the installed program"
wine reg query "$EVENT_KEY" /v TypesSupported | grep -q 'REG_DWORD *0x7' || fail "the event source's TypesSupported is not 7"
# Each event's text, formatted from the program's own message table as Event Viewer does.
messages=$(wine "$PROBE_EXE" messages "$message_file" | tr -d '\r') \
  || fail "the program's message table does not give each event's message: $messages"
echo "$messages"

say "one process per folder: --once beside the running service"
if out=$(wine "$INSTALL_WIN\\srvIntegradorNDD.exe" --once 2>&1); then fail "--once ran beside the running service: $out"; fi
expect_line "--once beside the service" "Another process works on the folder $INSTALL_WIN\\: srvIntegradorNDD $VERSION, pid " "$out"
expect_line "--once beside the service" ", the service srvIntegradorNDDWIN since " "$out"
if log_text | grep -qF 'starts one cycle (--once'; then fail "the refused --once wrote to the log"; fi

say "upgrade: the installer again, over the running service"
wine "$BUILD/srvintegradorndd-$VERSION-setup.exe" /S
wait_state RUNNING 120
[ "$(log_text | grep -c '#Sistema finalizado')" = 1 ] || fail "the upgrade did not stop the service to replace its program"
[ "$(rows toff_evento_nfce)" = 3 ] || fail "the upgrade's cycle changed the rows: $(rows toff_evento_nfce)"

say "stop"
wine net stop srvIntegradorNDDWIN
wait_state STOPPED 60
# Read whole before it is searched: under pipefail, a grep -q that stops reading at its match
# fails the pipeline when the writer still had more to write (SIGPIPE).
final_log=$(log_text)
grep -qF '#Sistema finalizado' <<<"$final_log" || fail "no #Sistema finalizado in the log"
# Windows-1252 and CR LF: every line ends in CR LF, and an accented word is one octet per letter.
if grep -q -v $'\r$' "$LOG_DIR"/Log_*.txt; then fail "a log line does not end in CR LF"; fi
grep -q $'N\xe3o\|n\xe3o\|\xe7\xe3o' "$LOG_DIR"/Log_*.txt || fail "no Windows-1252 accented text in the log"

# --- 2b. the states the service passes through ----------------------------------------------
# "net stop", again until the service has taken a stop (Wine's "net start" returns before the
# service takes controls).
stop_service() {
  for _ in $(seq 50); do
    wine net stop srvIntegradorNDDWIN >/dev/null 2>&1 && return 0
    case "$(state_of)" in STOP_PENDING | STOPPED) return 0 ;; esac
    sleep 0.2
  done
  fail "net stop refused for 10 s (the service is $(state_of))"
}
start_service() {
  wine net start srvIntegradorNDDWIN >"$WORK/net-start.log" 2>&1 || fail "net start: $(cat "$WORK/net-start.log")"
}
expect_states() {  # expect_states CASE FILE "STATE ..." ["STATE ..."...]: one of those sequences
  local seen expected
  seen=$(state_names "$2")
  for expected in "${@:3}"; do [ "$seen" = "$expected" ] && return 0; done
  fail "$1: the service went through $seen, not $(printf '%s or ' "${@:3}" | sed 's/ or $//'):
$(cat "$2")
its log:
$(log_text | tail -30)"
}

say "states: net stop during the start delay"
rm -f "$LOG_DIR"/Log_*.txt  # the folder stays: the service never makes it
probe_states srvIntegradorNDDWIN "$WORK/states-delay" STOPPED 120
start_service
stop_service
wait "$PROBE" || fail "a stop during the start delay: the service did not stop: $(cat "$WORK/states-delay")"
# The stop ends the start delay at once: its STOP_PENDING may last less than the probe's poll.
expect_states "a stop during the start delay" "$WORK/states-delay" "STOPPED START_PENDING STOP_PENDING STOPPED" \
  "STOPPED START_PENDING STOPPED"
tail -n 1 "$WORK/states-delay" | grep -q ' exit=0/0$' || fail "a stop during the start delay ended with an error: $(tail -n 1 "$WORK/states-delay")"
log=$(log_text)
grep -qF '#Sistema finalizado' <<<"$log" || fail "a stop during the start delay: no #Sistema finalizado"
if grep -qF '#Sistema iniciado' <<<"$log"; then fail "the stop came after the start delay: the first cycle ran"; fi

# A concentrator that answers each request 8 seconds late: the first cycle lasts that long.
SLOW_PORT=$(free_port)
"$LINUX_BUILD/bin/concentrator-standin" --port "$SLOW_PORT" --delay 8 >"$WORK/slow.log" 2>&1 &
SLOW_PID=$!
PIDS+=("$SLOW_PID")
for _ in $(seq 50); do (exec 3<>"/dev/tcp/127.0.0.1/$SLOW_PORT") 2>/dev/null && break; sleep 0.1; done
write_ini "s#^Url=.*#Url=http://127.0.0.1:$SLOW_PORT/eForms_WSNFCe/ExchangeMessage.asmx#"
requests() { grep -c 'ExchangeMessage.asmx' "$WORK/slow.log" || true; }
wait_request() {  # wait_request COUNT: until the slow concentrator has had more than COUNT requests
  for _ in $(seq 300); do
    [ "$(requests)" -gt "$1" ] && return 0
    sleep 0.2
  done
  fail "the first cycle never asked the concentrator; the log:
$(log_text | tail -30)"
}

# in_first_cycle FILE UNTIL SECONDS: starts the service with its states recorded in FILE as
# probe_states does; returns once its first cycle has asked the slow concentrator.
in_first_cycle() {
  rm -f "$LOG_DIR"/Log_*.txt  # the folder stays: the service never makes it
  probe_states srvIntegradorNDDWIN "$1" "$2" "$3"
  local asked
  asked=$(requests)
  start_service
  wait_request "$asked"
}

say "states: net stop during the first cycle"
in_first_cycle "$WORK/states-cycle" STOPPED 120
stop_service
wait "$PROBE" || fail "a stop during the first cycle: the service did not stop: $(cat "$WORK/states-cycle")"
expect_states "a stop during the first cycle" "$WORK/states-cycle" "STOPPED START_PENDING STOP_PENDING STOPPED"
tail -n 1 "$WORK/states-cycle" | grep -q ' exit=0/0$' || fail "a stop during the first cycle ended with an error: $(tail -n 1 "$WORK/states-cycle")"
grep -qF '#Sistema finalizado' <<<"$(log_text)" || fail "a stop during the first cycle: no #Sistema finalizado"

say "states: the installer again (silent), during the first cycle"
in_first_cycle "$WORK/states-upgrade" RUNNING 240
wine "$BUILD/srvintegradorndd-$VERSION-setup.exe" /S || fail "the installer failed (exit code $?) while the service was starting; its states:
$(cat "$WORK/states-upgrade")"
wait "$PROBE" || fail "after the upgrade the service did not run again: $(cat "$WORK/states-upgrade")"
# Stopped, its process ended, and only then the program replaced and started again: a new process.
expect_states "an upgrade during the first cycle" "$WORK/states-upgrade" \
  "STOPPED START_PENDING STOP_PENDING STOPPED START_PENDING RUNNING"
old_pid=$(sed -n 's/^STOP_PENDING pid=\([0-9]*\).*/\1/p' "$WORK/states-upgrade" | head -n 1)
new_pid=$(sed -n 's/^RUNNING pid=\([0-9]*\).*/\1/p' "$WORK/states-upgrade" | tail -n 1)
[ -n "$old_pid" ] && [ "$old_pid" != 0 ] && [ "$new_pid" != "$old_pid" ] \
  || fail "the upgrade did not replace the service's process: $(cat "$WORK/states-upgrade")"
[ "$(log_text | grep -c '#Sistema finalizado')" = 1 ] || fail "the upgrade did not let the first cycle finish"
stop_service
wait_state STOPPED 60
kill "$SLOW_PID"
write_ini

# --- 3. bad input ----------------------------------------------------------------------------
# One cycle (--once) per case, its log alone: the line that says what is wrong, nothing lost.
once() {  # once [sed expressions for Parametros.ini...]; the cycle's log in UTF-8 on stdout
  rm -rf "$LOG_DIR"
  write_ini "$@"
  wine "$INSTALL_WIN\\srvIntegradorNDD.exe" --once >/dev/null 2>&1 || true
  log_text | tr -d '\r'
}
cp examples/integration/nfce400-denegada-302_env.xml "$FOLDER/"
waiting=$(ls "$FOLDER"/*_*.xml)

say "bad input: a refused ODBC logon"
log=$(once 's/^Senha=.*/Senha=wrong/')
expect_line "refused logon" "Erro ao tentar conectar em: 127.0.0.1:$PGPORT:$DB" "$log"
expect_line "refused logon" "password authentication failed" "$log"
[ "$(ls "$FOLDER"/*_*.xml)" = "$waiting" ] || fail "refused logon: the waiting file moved"

say "bad input: a folder that does not exist"
log=$(once 's/^PathRetornoERP=.*/PathRetornoERP=C:\\nao-existe\\/')
expect_line "missing folder" 'Pasta de integração não encontrada: C:\nao-existe\' "$log"

say "bad input: an HTTPS peer whose certificate does not verify"
kill "${PIDS[0]}"  # the first concentrator, replaced by one with a document queued again
wait "${PIDS[0]}" 2>/dev/null || true
"$LINUX_BUILD/bin/concentrator-standin" --port "$NDD_PORT" --https \
  --document "$WORK/nfce310-autorizada_env.xml" >"$WORK/concentrator2.log" 2>&1 &
PIDS+=($!)
for _ in $(seq 50); do (exec 3<>"/dev/tcp/127.0.0.1/$NDD_PORT") 2>/dev/null && break; sleep 0.1; done
log=$(once 's/^CertificadoCA=.*/CertificadoCA=/')
expect_line "unverified peer" "Error in executeDownloadXML: SSL peer certificate or SSH remote key was not OK" "$log"
if grep -q 'acknowledgement' "$WORK/concentrator2.log"; then fail "unverified peer: a document was acknowledged"; fi

say "bad input: a Firebird back office (its server answers) and no Firebird client"
log=$(once 's/^BD=ORACLE/BD=FIREBIRD/')
expect_line "no fbclient.dll" "Firebird client library not loaded: $INSTALL_WIN\\fbclient.dll: " "$log"
expect_line "no fbclient.dll" "; C:\\windows\\system32\\fbclient.dll: " "$log"

# DLLs of the names the program loads, put beside it and into the folder an administrator's
# console runs it from, with Wine told to prefer such files to its own: never loaded, by an
# Oracle cycle (odbc32) nor by a Firebird one (fbclient). (crypt32 and bcrypt cannot be tried so:
# Wine's own DLLs load them at the start from the program's folder, which Windows' do not; the
# Windows test programs check that the programs import neither when they load.)
say "planted DLLs: none loaded from the program's folder or the current folder"
PLANTED="$WORK/console-folder"
mkdir -p "$PLANTED"
cp "$BUILD/bin/planted-library.dll" "$INSTALL/odbc32.dll"
for dll in odbc32 fbclient; do cp "$BUILD/bin/planted-library.dll" "$PLANTED/$dll.dll"; done
planted_once() {  # planted_once [sed expressions for Parametros.ini...]
  rm -rf "$LOG_DIR"
  write_ini "$@"
  (cd "$PLANTED" && WINEDLLOVERRIDES="odbc32,fbclient=n,b" wine "$INSTALL_WIN\\srvIntegradorNDD.exe" --once \
    >/dev/null 2>&1) || true
  log_text | tr -d '\r'
}
log=$(planted_once)
expect_line "planted DLLs, Oracle" "Error in executeDownloadXML: SSL peer certificate" "$log"
log=$(planted_once 's/^BD=ORACLE/BD=FIREBIRD/')
expect_line "planted DLLs, Firebird" "Firebird client library not loaded: " "$log"
marks=$(ls "$INSTALL"/loaded-* "$PLANTED"/loaded-* 2>/dev/null || true)
[ -z "$marks" ] || fail "planted DLLs were loaded: $marks"
rm -f "$INSTALL/odbc32.dll"
firebird_instance() {  # firebird_instance FOLDER: the machine's Firebird installation, as its installer records it
  wine reg add 'HKLM\SOFTWARE\Firebird Project\Firebird Server\Instances' /v DefaultInstance /t REG_SZ /d "$1" /f >/dev/null
}
# The client of the machine's Firebird installation, where its installer records it, is found
# there (Firebird 3: in its folder; 2.5: in its bin\): a stand-in DLL that is no Firebird client
# takes the load as far as its first function. A file that is no 64-bit DLL is named as such.
mkdir -p "$DRIVE_C/Firebird_3_0" "$DRIVE_C/Firebird_2_5/bin"
echo 'no DLL' >"$DRIVE_C/Firebird_3_0/fbclient.dll"
firebird_instance 'C:\Firebird_3_0\'
log=$(once 's/^BD=ORACLE/BD=FIREBIRD/')
expect_line "fbclient.dll that is no 64-bit DLL" 'C:\Firebird_3_0\fbclient.dll: ' "$log"
expect_line "fbclient.dll that is no 64-bit DLL" "(not a 64-bit Windows DLL: this program is 64-bit and needs a 64-bit one)" "$log"
if grep -qF '%1' <<<"$log"; then fail "a system message with its insert left unfilled: $(grep -F '%1' <<<"$log")"; fi
echo 'int placeholder;' | x86_64-w64-mingw32-gcc-posix -shared -x c - -o "$DRIVE_C/Firebird_2_5/bin/fbclient.dll"
firebird_instance 'C:\Firebird_2_5\'
log=$(once 's/^BD=ORACLE/BD=FIREBIRD/')
expect_line "fbclient.dll in the installation's bin\\" "Firebird client library lacks isc_attach_database" "$log"
cp "$DRIVE_C/Firebird_2_5/bin/fbclient.dll" "$DRIVE_C/Firebird_3_0/fbclient.dll"
firebird_instance 'C:\Firebird_3_0\'
log=$(once 's/^BD=ORACLE/BD=FIREBIRD/')
expect_line "fbclient.dll of the installation" "Firebird client library lacks isc_attach_database" "$log"

# --- 4. a Firebird back office, through the Windows Firebird client ---------------------------
# The installation's client (the registry's Firebird instance folder) is now a real one. The same
# documents go through the Windows build and through the Linux build, each into a dialect-1
# database of its own on the tests' server: the rows must be the same, value for value.
cp "$FBCLIENT" "$DRIVE_C/Firebird_3_0/fbclient.dll"
export ISC_USER=$INTEGRADOR_FB_USER ISC_PASSWORD=$INTEGRADOR_FB_PASSWORD
FB_TAG=$$-$(date +%s)
FB_DB="$INTEGRADOR_FB_DBDIR/windows-$FB_TAG.gdb"
FB_DB_LINUX="$INTEGRADOR_FB_DBDIR/linux-$FB_TAG.gdb"
for db in "$FB_DB" "$FB_DB_LINUX"; do
  schema/create-firebird-database.sh "127.0.0.1/$INTEGRADOR_FB_PORT:$db"
  # The point of sale the voiding names (its movement's day).
  echo "INSERT INTO TOFF_PDV_EVENTOS_WS VALUES ('12345678000190', '14.05.2019', 1, 65, 21, 'PDV-VIRTUAL-21', 7); COMMIT;" |
    isql-fb -q -b "127.0.0.1/$INTEGRADOR_FB_PORT:$db"
done
fb_sql() {  # fb_sql DATABASE SQL: isql's answer, one "COLUMN value" line per column (SET LIST)
  printf 'SET LIST ON;\n%s\n' "$2" | isql-fb -q -b -ch UTF8 "127.0.0.1/$INTEGRADOR_FB_PORT:$1"
}
fb_rows() {  # fb_rows DATABASE: every row of the event tables, one sorted line each
  local table
  for table in TOFF_EVENTO_NFCE TFIS_EVENTO_NFCE TOFF_EVENTO_SAT TFIS_EVENTO_SAT; do
    fb_sql "$1" "SELECT '$table' T, x.* FROM $table x;" | awk 'BEGIN { RS = ""; FS = "\n" } { gsub(/ +/, " "); gsub(/\n/, " | "); print }'
  done | sort
}

# The documents, the same bytes and times for both builds, each cancellation named to come after
# its sale: twelve NFC-e (the grouped requests; number and key changed, the rest the sample's),
# the sample NFC-e and its cancellation, whose reason is in Windows-1252, an NFC-e of layout
# 3.10, a voiding, a SAT sale and its cancellation.
FB_FOLDER="$DRIVE_C/integracao-fb"
LINUX_DIR="$WORK/linux"
mkdir -p "$FB_FOLDER" "$LINUX_DIR/integracao" "$LINUX_DIR/Log"
for n in $(seq 2001 2012); do
  sed -e "s|<nNF>1234</nNF>|<nNF>$n</nNF>|" -e "s|000001234|00000$n|g" examples/integration/nfce400-autorizada_env.xml \
    >"$FB_FOLDER/nfce-${n}_env.xml"
done
grep -q '<nNF>2012</nNF>' "$FB_FOLDER/nfce-2012_env.xml" || fail "the numbered NFC-e were not made"
cp examples/integration/nfce310-autorizada_env.xml examples/integration/nfce400-autorizada_env.xml \
  examples/integration/cfe-venda_env.xml \
  examples/integration/ID35191234567800019065001000000101000000101_00120003PDV-SERIAL-000000001_inut.xml "$FB_FOLDER/"
cp examples/integration/cfe-cancelamento_canc.xml "$FB_FOLDER/cfe-zcancelamento_canc.xml"
sed -e '1s/encoding="UTF-8"/encoding="windows-1252"/' \
    -e 's|<xJust>[^<]*</xJust>|<xJust>Devolução: cliente não quis a mercadoria</xJust>|' \
    examples/integration/cancelamento-nfce400_evt.xml | iconv -f UTF-8 -t WINDOWS-1252 \
    >"$FB_FOLDER/nfce400-zcancelamento_evt.xml"
touch -d '2024-05-17 10:00:00' "$FB_FOLDER"/*.xml
cp -p "$FB_FOLDER"/*.xml "$LINUX_DIR/integracao/"
FB_DOCUMENTS=$(ls "$FB_FOLDER" | wc -l)

# Parametros.ini of a Firebird back office on the tests' server, the downloads off.
write_fb_ini() {  # write_fb_ini FILE FOLDER DATABASE PORT [sed expressions...]
  local file=$1 folder=$2 db=$3 port=$4 edits=()
  shift 4
  for edit in "$@"; do edits+=(-e "$edit"); done
  sed "${edits[@]}" -e 's/$/\r/' >"$file" <<INI
[Params]
SrvID=WIN
ImportaXMLAtivo=1
PathRetornoERP=$folder
BD=FIREBIRD
IPServidorTirvel=127.0.0.1
[Firebird]
Porta=$port
Banco=$db
Usuario=$INTEGRADOR_FB_USER
Senha=$INTEGRADOR_FB_PASSWORD
TimeoutComando=3
INI
}
fb_once() {  # fb_once DATABASE PORT [sed expressions...]: one Windows cycle; its log in UTF-8
  local db=$1 port=$2
  shift 2
  rm -rf "$LOG_DIR"
  write_fb_ini "$INSTALL/Parametros.ini" 'C:\integracao-fb\' "$db" "$port" "$@"
  wine "$INSTALL_WIN\\srvIntegradorNDD.exe" --once >/dev/null 2>&1 || true
  log_text | tr -d '\r'
}
waiting_documents() { find "$FB_FOLDER" -maxdepth 1 -name '*_*.xml' | wc -l; }

say "Firebird: a wrong password, then a missing database (nothing imported, nothing moved)"
log=$(fb_once "$FB_DB" "$INTEGRADOR_FB_PORT" 's/^Senha=.*/Senha=wrong/')
expect_line "wrong password" "Your user name and password are not defined" "$log"
[ "$(waiting_documents)" = "$FB_DOCUMENTS" ] || fail "wrong password: documents moved"
log=$(fb_once "$INTEGRADOR_FB_DBDIR/nao-existe.gdb" "$INTEGRADOR_FB_PORT")
expect_line "missing database" "I/O error during \"open\" operation for file" "$log"
[ "$(waiting_documents)" = "$FB_DOCUMENTS" ] || fail "missing database: documents moved"

say "Firebird: a link that freezes during the import ends at TimeoutComando"
# The link runs through a relay of the test's own; the first insert of NFC-e 2003 makes the
# server connect to the relay's signal port, which freezes it, and is refused.
coproc RELAY { "$LINUX_BUILD/bin/tcp-relay" 127.0.0.1 "$INTEGRADOR_FB_PORT"; }
read -r -t 10 RELAY_PORT SIGNAL_PORT <&"${RELAY[0]}" || fail "the relay did not start"
fb_sql "$FB_DB" "CREATE GENERATOR G_FREEZE; CREATE EXCEPTION E_FROZEN 'link frozen'; COMMIT;
SET TERM ^;
CREATE TRIGGER FREEZE_LINK FOR TOFF_EVENTO_NFCE BEFORE INSERT AS BEGIN
  IF (NEW.TOFF_NUMERO_NOTA_PK = 2003) THEN IF (GEN_ID(G_FREEZE, 1) = 1) THEN BEGIN
    BEGIN EXECUTE STATEMENT 'select 1 from rdb\$database' ON EXTERNAL '127.0.0.1/$SIGNAL_PORT:freeze'
      AS USER 'freeze' PASSWORD 'freeze'; WHEN ANY DO BEGIN END END
    EXCEPTION E_FROZEN; END END^
SET TERM ;^
COMMIT;" >/dev/null
started=$(date +%s)
log=$(fb_once "$FB_DB" "$RELAY_PORT")
took=$(($(date +%s) - started))
expect_line "frozen link" "No answer from the database within 3 s: connection closed" "$log"
# The NFC-e travel to the server several to a request (grouped): the file in work when the link
# froze is the first of the request that carried NFC-e 2003.
expect_line "frozen link" 'CurrentFileName: C:\integracao-fb\nfce-2001_env.xml' "$log"
[ "$took" -lt 60 ] || fail "the frozen cycle took $took s"
[ "$(waiting_documents)" = "$FB_DOCUMENTS" ] || fail "frozen link: documents moved"
eval "exec ${RELAY[1]}>&-"   # the relay ends, and the server drops the cut connection
wait "$RELAY_PID" 2>/dev/null || true
fb_sql "$FB_DB" "DROP TRIGGER FREEZE_LINK; COMMIT;" >/dev/null

say "Firebird: the import, Windows build and Linux build"
for _ in $(seq 60); do  # the cut connection's transaction ends once the server sees the close
  [ "$(fb_sql "$FB_DB" "SELECT COUNT(*) N FROM TOFF_EVENTO_NFCE;" 2>/dev/null | awk '/^N /{print $2}')" = 0 ] && break
  sleep 1
done
log=$(fb_once "$FB_DB" "$INTEGRADOR_FB_PORT")
[ "$(waiting_documents)" = 0 ] || fail "$(waiting_documents) document(s) left after the Windows cycle; log:
$(tail -40 <<<"$log")"
expect_line "import" "Resumo importação: C:\integracao-fb\: 18 importado(s), 18 arquivado(s), 0 aguardando, 0 movido(s) para ERRO, 0 movido(s) para OLD" "$log"
write_fb_ini "$LINUX_DIR/Parametros.ini" "$LINUX_DIR/integracao/" "$FB_DB_LINUX" "$INTEGRADOR_FB_PORT"
"$LINUX_BUILD/bin/srvIntegradorNDD" --dir "$LINUX_DIR" --once >/dev/null 2>&1 ||
  fail "the Linux build's cycle failed: $(cat "$LINUX_DIR"/Log/* | tail -20)"
windows_rows=$(fb_rows "$FB_DB")
linux_rows=$(fb_rows "$FB_DB_LINUX")
[ "$(wc -l <<<"$windows_rows")" -ge 15 ] || fail "only $(wc -l <<<"$windows_rows") rows stored: $windows_rows"
grep -q 'Devolução: cliente não quis a mercadoria' <<<"$windows_rows" || fail "the Windows-1252 reason is not stored as such: $windows_rows"
diff <(echo "$linux_rows") <(echo "$windows_rows") >"$WORK/rows.diff" ||
  fail "the Windows build stored other rows than the Linux build (< Linux, > Windows):
$(cat "$WORK/rows.diff")"
rm -f "$FB_DB" "$FB_DB_LINUX"

say "bad input: an SrvID that makes no service name, run by hand and installed"
BAD_SRVID="$DRIVE_C/srvid-ruim"
mkdir -p "$BAD_SRVID"
printf '[Params]\r\nSrvID=Loja 01\r\n' >"$BAD_SRVID/Parametros.ini"
allowed="''srvIntegradorNDDLoja 01'' is not a valid component name: SrvID in C:\\srvid-ruim\\Parametros.ini may hold only the letters A-Z and a-z"
# Run with no switch from a console: told that no service control manager started it, then why it cannot run.
if err=$(wine "$INSTALL_WIN\\srvIntegradorNDD.exe" --dir 'C:\srvid-ruim' 2>&1 >/dev/null); then
  fail "a bad SrvID: the program run by hand exited with 0"
fi
expect_line "run by hand" "Not started by the service control manager: the service runs in this console" "$err"
expect_line "run by hand, a bad SrvID" "$allowed" "$err"
if err=$(wine "$INSTALL_WIN\\srvIntegradorNDD.exe" --dir 'C:\srvid-ruim' /INSTALL /SILENT 2>&1); then
  fail "a bad SrvID: /INSTALL /SILENT exited with 0"
fi
expect_line "/INSTALL /SILENT, a bad SrvID" "$allowed" "$err"
check=$(wine "$INSTALL_WIN\\srvIntegradorNDD.exe" --dir 'C:\srvid-ruim' --check 2>&1 | tr -d '\r') || true
expect_line "--check, a bad SrvID" "FAIL  service name: $allowed" "$check"

say "bad input: no Parametros.ini"
rm -rf "$LOG_DIR"
rm "$INSTALL/Parametros.ini"
wine "$INSTALL_WIN\\srvIntegradorNDD.exe" --once >/dev/null 2>&1 || true
log=$(log_text | tr -d '\r')
expect_line "no Parametros.ini" 'Não existe o arquivo C:\Program Files\srvIntegradorNDD\Parametros.ini' "$log"

# --- 4b. instances -----------------------------------------------------------------------------
# A second instance beside the first (its name given to the installer), an upgrade of it without
# /D=, a bad SrvID refused before anything is copied, and the second one uninstalled with the
# first untouched: each with its own Apps and Features entry.
UNINSTALL_KEYS='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall'
entry_folder() { wine reg query "$UNINSTALL_KEYS\\$1" /v InstallLocation 2>/dev/null | tr -d '\r' | sed -n 's/^ *InstallLocation *REG_SZ *//p'; }
# uninstall FOLDER: its uninstaller, silent, run in place (_?=: otherwise it runs on from a copy
# of itself and its exit code is the copy's start); its exit code. It cannot remove itself so:
# removed here once it has ended.
uninstall() {
  local win="C:${1#"$DRIVE_C"}" code=0
  win=${win//\//\\}
  wine "$win\\uninstall.exe" /S "_?=$win" || code=$?
  rm -f "$1/uninstall.exe"
  rmdir "$1" 2>/dev/null || true
  return "$code"
}
# setup EXPECTED ARGS...: the installer, silent; fails the run unless it exits with EXPECTED (0:
# installed; 3: installed with /INSTALL's warnings, which setup.log then says).
setup() {
  local expected=$1 code=0
  shift
  wine "$BUILD/srvintegradorndd-$VERSION-setup.exe" /S "$@" || code=$?
  [ "$code" = "$expected" ] || fail "the installer ($*) exited with $code, not $expected"
}
say "instances: a second one, named by /SRVID=, its program apart from its data"
# The layout of a new install: the program in a folder only the administrators change, the
# service working in a data folder of its own under ProgramData (--dir).
LOJA="$DRIVE_C/Loja01"
LOJA_DATA="$DRIVE_C/ProgramData/srvIntegradorNDDLoja01"
LOJA_DATA_WIN='C:\ProgramData\srvIntegradorNDDLoja01'
# Its Parametros.ini names no import folder yet, and the default one does not exist: installed,
# with /INSTALL's warning, exit code 3.
setup 3 /SRVID=Loja01 '/D=C:\Loja01'
grep -qF 'Warning: c:\tirvel\' "$LOJA/setup.log" || fail "setup.log has no warning line: $(cat "$LOJA/setup.log")"
grep -qF 'Installed with warnings (srvIntegradorNDD.exe /INSTALL: exit code 3)' "$LOJA/setup.log" \
  || fail "setup.log does not say the install had warnings: $(cat "$LOJA/setup.log")"
tr -d '\r' <"$LOJA_DATA/Parametros.ini" | grep -qx 'SrvID=Loja01' || fail "/SRVID= was not written into the data folder: $(ls "$LOJA_DATA" "$LOJA")"
[ ! -e "$LOJA/Parametros.ini" ] || fail "a Parametros.ini beside the program"
wine sc query srvIntegradorNDDLoja01 >/dev/null 2>&1 || fail "the second instance's service is not registered"
image_path=$(wine reg query 'HKLM\System\CurrentControlSet\Services\srvIntegradorNDDLoja01' /v ImagePath | tr -d '\r')
grep -qF "\"C:\\Loja01\\srvIntegradorNDD.exe\" --dir \"$LOJA_DATA_WIN\"" <<<"$image_path" \
  || fail "the service does not work in its data folder: $image_path"
for line in "the program's folder C:\\Loja01: changed by SYSTEM and the administrators alone" \
  "NT SERVICE\\srvIntegradorNDDLoja01: read, and create files and folders in $LOJA_DATA_WIN, its data folder" \
  "NT SERVICE\\srvIntegradorNDDLoja01: modify $LOJA_DATA_WIN\\Log (and below; nobody else but SYSTEM and the administrators)" \
  "NT SERVICE\\srvIntegradorNDDLoja01: read $LOJA_DATA_WIN\\Parametros.ini (nobody else but SYSTEM and the administrators)"; do
  grep -qF "$line" "$LOJA/setup.log" || fail "setup.log does not say \"$line\": $(cat "$LOJA/setup.log")"
done
# The program's folder was made the administrators' before the programs were copied in (/PROTECT,
# from the installer's temporary folder), then again by /INSTALL.
[ "$(grep -c "the program's folder C:\\\\Loja01: changed by SYSTEM and the administrators alone" "$LOJA/setup.log")" -ge 2 ] \
  || fail "the program's folder was not protected before the copy: $(cat "$LOJA/setup.log")"
[ "$(entry_folder srvIntegradorNDDLoja01)" = 'C:\Loja01' ] || fail "the second instance's entry: $(entry_folder srvIntegradorNDDLoja01)"
[ "$(entry_folder srvIntegradorNDDWIN)" = "$INSTALL_WIN" ] || fail "the first instance's entry: $(entry_folder srvIntegradorNDDWIN)"
grep -qF "Installed: the service srvIntegradorNDDLoja01 in C:\Loja01, its data in $LOJA_DATA_WIN" "$LOJA/setup.log" \
  || fail "no setup.log line: $(cat "$LOJA/setup.log")"
# --check of the data folder says nothing of the layout; of the program's folder used as the
# service's (the first instance), it warns.
check=$(wine 'C:\Loja01\srvIntegradorNDD.exe' --dir "$LOJA_DATA_WIN" --check 2>&1 | tr -d '\r') || true
if grep -q '^WARN  layout' <<<"$check"; then fail "--check warns of the layout of a data folder of its own: $check"; fi
check=$(wine "$INSTALL_WIN\\srvIntegradorNDD.exe" --check 2>&1 | tr -d '\r') || true
expect_line "--check, program and data together" "WARN  layout: the program's folder is also the service's" "$check"

say "instances: a third one named by /SRVID= alone goes to folders of its own name"
# Not to the default program folder, where the first instance keeps its program and data.
write_ini
setup 3 /SRVID=Loja05
L5="$DRIVE_C/Program Files/srvIntegradorNDDLoja05"
[ -f "$L5/srvIntegradorNDD.exe" ] || fail "/SRVID=Loja05 alone did not install into $L5"
tr -d '\r' <"$DRIVE_C/ProgramData/srvIntegradorNDDLoja05/Parametros.ini" | grep -qx 'SrvID=Loja05' \
  || fail "/SRVID=Loja05 was not written into its data folder"
tr -d '\r' <"$INSTALL/Parametros.ini" | grep -qx 'SrvID=WIN' || fail "the first instance's Parametros.ini was changed"
uninstall "$L5" || fail "the uninstaller of Loja05 exited with $?: $(cat "$L5/setup.log")"

say "instances: another registration of its folder, warned of by --check and removed by the upgrade"
wine sc create srvIntegradorNDDVELHO 'binpath=' "\"C:\\Loja01\\srvIntegradorNDD.exe\" --dir \"$LOJA_DATA_WIN\"" >/dev/null \
  || fail "sc create of a second registration failed"
check=$(wine 'C:\Loja01\srvIntegradorNDD.exe' --dir "$LOJA_DATA_WIN" --check 2>&1 | tr -d '\r') || true
expect_line "--check, a second registration" "WARN  service srvIntegradorNDDVELHO: another registration of this folder (stopped, starting \"C:\\Loja01\\srvIntegradorNDD.exe\" --dir \"$LOJA_DATA_WIN\")" "$check"

say "instances: its upgrade without /D= goes to its folders"
touch -d '2001-01-01' "$LOJA/srvIntegradorNDD.exe"
setup 3 /SRVID=Loja01
[ -n "$(find "$LOJA/srvIntegradorNDD.exe" -newermt 2002-01-01)" ] || fail "the upgrade did not replace the program in C:\Loja01"
[ "$(grep -c "Installed: the service srvIntegradorNDDLoja01 in C:\\\\Loja01, its data in" "$LOJA/setup.log")" = 2 ] || fail "the upgrade went elsewhere: $(cat "$LOJA/setup.log")"
if wine sc query srvIntegradorNDDVELHO >/dev/null 2>&1; then fail "the upgrade left the second registration of its folder"; fi
grep -qF 'removed the service srvIntegradorNDDVELHO, another registration of this folder' "$LOJA/setup.log" \
  || fail "setup.log does not say the second registration went: $(cat "$LOJA/setup.log")"

say "replacing the program a store runs today: its folder the data folder, every file kept, nothing imported twice"
# The program the store ran before, as a stand-in: this program under another file name, in the
# folder it works in (C:\Antigo: Parametros.ini, Folders.txt, Agents.txt, its log, its import
# folder with an archive in place), registered as srvIntegradorNDDLoja03 on a Firebird back
# office. One cycle of it imported and archived six NFC-e; six more wait. The installer, run into
# that folder while the old service starts, takes the name over, keeps every file, and starts this
# program, whose cycles store and archive each document once.
OLD="$DRIVE_C/Antigo"
OLD_DB="$INTEGRADOR_FB_DBDIR/antigo-$FB_TAG.gdb"
schema/create-firebird-database.sh "127.0.0.1/$INTEGRADOR_FB_PORT:$OLD_DB"
mkdir -p "$OLD/integracao"
cp "$INSTALL/srvIntegradorNDD.exe" "$OLD/IntegradorAntigo.exe"
write_fb_ini "$OLD/Parametros.ini" 'C:\Antigo\entrada-sem-uso\' "$OLD_DB" "$INTEGRADOR_FB_PORT" 's/^SrvID=.*/SrvID=Loja03/'
printf 'C:\\Antigo\\integracao\\\r\n' >"$OLD/Folders.txt"
printf 'PDV01\r\nPDV02\r\n' >"$OLD/Agents.txt"
old_documents() {  # old_documents FIRST LAST: numbered NFC-e into the old folder
  for n in $(seq "$1" "$2"); do
    sed -e "s|<nNF>1234</nNF>|<nNF>$n</nNF>|" -e "s|000001234|00000$n|g" examples/integration/nfce400-autorizada_env.xml \
      >"$OLD/integracao/nfce-${n}_env.xml"
  done
}
old_documents 3001 3006
wine 'C:\Antigo\IntegradorAntigo.exe' --once >/dev/null 2>&1 || fail "the stand-in old program's cycle failed: $(cat "$OLD"/Log/* | tail -20)"
old_documents 3007 3012
[ "$(find "$OLD/integracao" -maxdepth 1 -name '*_*.xml' | wc -l)" = 6 ] || fail "the old program's cycle left $(ls "$OLD/integracao")"
kept=(Parametros.ini Folders.txt Agents.txt)
(cd "$OLD" && sha256sum "${kept[@]}" >"$WORK/antigo.sums" && find integracao -path '*/ExpFiscal/*' -o -path '*/[0-9][0-9][0-9][0-9][0-9][0-9]/*' -type f | sort | xargs sha256sum >>"$WORK/antigo.sums")
old_log=$(cat "$OLD"/Log/Log_*.txt)
# Its PathRetornoERP does not exist: registered with a warning (3).
wine 'C:\Antigo\IntegradorAntigo.exe' /INSTALL /SILENT || [ $? = 3 ] || fail "the stand-in old program did not register"
wine net start srvIntegradorNDDLoja03 >/dev/null || fail "the stand-in old program did not start"
# The program goes to a folder of its own (Program Files\srvIntegradorNDDLoja03); the store's
# folder is the service's data folder. Its PathRetornoERP does not exist, and it holds a configured
# folder (whose rules it keeps): warnings, exit code 3.
OLD_PROGRAM="$DRIVE_C/Program Files/srvIntegradorNDDLoja03"
setup 3 '/DATA=C:\Antigo'
# A DLL of the client's name put into the data folder, where the service may write: never loaded.
cp "$BUILD/bin/planted-library.dll" "$OLD/fbclient.dll"
grep -qE '^Warning: C:\\Antigo holds the configured folder C:\\Antigo\\[a-z-]+: its rules are kept' "$OLD_PROGRAM/setup.log" \
  || fail "setup.log does not say the data folder's rules are kept: $(cat "$OLD_PROGRAM/setup.log")"
# (net start under Wine may return while the service is still in its start delay)
grep -qF -e 'replaces the registration of this name that started "C:\Antigo\IntegradorAntigo.exe" (running, stopped now)' \
  -e 'replaces the registration of this name that started "C:\Antigo\IntegradorAntigo.exe" (start pending, stopped now)' \
  "$OLD_PROGRAM/setup.log" || fail "the installer did not say what it replaced: $(cat "$OLD_PROGRAM/setup.log")"
image_path=$(wine reg query 'HKLM\System\CurrentControlSet\Services\srvIntegradorNDDLoja03' /v ImagePath | tr -d '\r')
grep -qF '"C:\Program Files\srvIntegradorNDDLoja03\srvIntegradorNDD.exe" --dir "C:\Antigo"' <<<"$image_path" \
  || fail "the service does not start the new program on the store's folder: $image_path"
(cd "$OLD" && sha256sum --quiet -c "$WORK/antigo.sums") || fail "the installer changed a file of the old folder"
[ "$(cat "$OLD"/Log/Log_*.txt | head -c ${#old_log})" = "$old_log" ] || fail "the old program's log was not kept"
# Started again, as the old one ran: its first cycle imports what waits.
for _ in $(seq 600); do
  [ "$(find "$OLD/integracao" -maxdepth 1 -name '*_*.xml' | wc -l)" = 0 ] && break
  sleep 0.2
done
[ "$(wine sc query srvIntegradorNDDLoja03 | sed -n 's/.*STATE *: *[0-9]* *\([A-Z_]*\).*/\1/p')" = RUNNING ] \
  || fail "the installer did not start the service it took over: $(wine sc query srvIntegradorNDDLoja03)"
[ "$(find "$OLD/integracao" -maxdepth 1 -name '*_*.xml' | wc -l)" = 0 ] || fail "documents left waiting: $(ls "$OLD/integracao")"
stored=$(fb_sql "$OLD_DB" "SELECT COUNT(*) N FROM TOFF_EVENTO_NFCE;" | awk '/^N /{print $2}')
[ "$stored" = 12 ] || fail "$stored NFC-e rows, not 12"
archived=$(find "$OLD/integracao" -mindepth 3 -maxdepth 3 -path '*/[0-9][0-9][0-9][0-9][0-9][0-9]/*' -name '*_*.xml' | wc -l)
exported=$(find "$OLD/integracao/ExpFiscal" -maxdepth 1 -name '*_*.xml' -size +0 | wc -l)
[ "$archived" = 12 ] && [ "$exported" = 12 ] || fail "$archived archived, $exported in ExpFiscal, not 12 and 12"
# Each document counted as imported once over both programs' cycles.
imported=$(cat "$OLD"/Log/Log_*.txt | iconv -f WINDOWS-1252 -t UTF-8 | tr -d '\r' |
  sed -n 's/^Mensagem: Resumo importação: .*: \([0-9]*\) importado(s).*/\1/p' | awk '{ n += $1 } END { print n + 0 }')
[ "$imported" = 12 ] || fail "$imported documents counted as imported over the cycles, not 12"
wine net stop srvIntegradorNDDLoja03 >/dev/null 2>&1 || true
[ ! -e "$OLD/loaded-fbclient.dll.txt" ] || fail "the fbclient.dll put into the data folder was loaded"
uninstall "$OLD_PROGRAM" || fail "the uninstaller of Loja03 exited with $?: $(cat "$OLD_PROGRAM/setup.log")"
[ -f "$OLD/Parametros.ini" ] && [ -f "$OLD/Folders.txt" ] || fail "uninstalling took the store's files"
rm -f "$OLD_DB"

say "instances: an SrvID that makes no service name stops the installer"
if wine "$BUILD/srvintegradorndd-$VERSION-setup.exe" /S /SRVID=Loja-02 '/D=C:\Loja02'; then fail "the installer took SrvID Loja-02"; fi
[ ! -e "$DRIVE_C/Loja02/srvIntegradorNDD.exe" ] || fail "the installer copied its programs for a bad SrvID"
if wine sc query srvIntegradorNDDLoja-02 >/dev/null 2>&1; then fail "a service was registered for a bad SrvID"; fi
mapfile -t temp_setup_logs < <(find "$DRIVE_C/users" -name srvintegradorndd-setup.log 2>/dev/null)
grep -qF 'SrvID "Loja-02" makes no service name: it may hold only the letters A-Z and a-z' \
  "$DRIVE_C/Loja02/setup.log" "${temp_setup_logs[@]}" \
  || fail "the installer's log does not say why it stopped"

say "instances: a folder registered before its SrvID was written, then with it: the first registration goes"
# Three times over: the registration under the old name is found and removed every time.
FIRST="$DRIVE_C/Loja04"
mkdir -p "$FIRST"
cp "$INSTALL/srvIntegradorNDD.exe" "$FIRST/"
for round in 1 2 3; do
  printf '[Params]\r\nPathRetornoERP=C:\\integracao\\\r\n' >"$FIRST/Parametros.ini"
  wine 'C:\Loja04\srvIntegradorNDD.exe' /INSTALL /SILENT || fail "round $round: /INSTALL without an SrvID exited with $?"
  printf '[Params]\r\nSrvID=Loja04\r\nPathRetornoERP=C:\\integracao\\\r\n' >"$FIRST/Parametros.ini"
  out=$(wine 'C:\Loja04\srvIntegradorNDD.exe' /INSTALL 2>&1) || fail "round $round: /INSTALL with SrvID=Loja04 exited with $?: $out"
  expect_line "round $round: /INSTALL with an SrvID" 'removed the service srvIntegradorNDD, another registration of this folder' "$out"
  if wine sc query srvIntegradorNDD >/dev/null 2>&1; then fail "round $round: the folder's first registration stayed"; fi
  wine 'C:\Loja04\srvIntegradorNDD.exe' /UNINSTALL /SILENT || fail "round $round: /UNINSTALL exited with $?"
done
code=0
out=$(wine 'C:\Loja04\srvIntegradorNDD.exe' /UNINSTALL 2>&1) || code=$?
[ "$code" = 4 ] || fail "/UNINSTALL with nothing registered exited with $code, not 4: $out"
expect_line "/UNINSTALL, nothing registered" 'no service is registered for this folder' "$out"
rm -rf "$FIRST"

say "instances: the second one uninstalled after its SrvID was edited, the first untouched"
# The uninstaller removes the service it installed, whatever the SrvID says now.
sed -i 's/^SrvID=Loja01/SrvID=Loja01b/' "$LOJA_DATA/Parametros.ini"
uninstall "$LOJA" || fail "the uninstaller after an SrvID edit exited with $?: $(cat "$LOJA/setup.log")"
[ ! -e "$LOJA/srvIntegradorNDD.exe" ] || fail "the uninstaller left the program"
grep -qF 'Uninstalled: the service srvIntegradorNDDLoja01 and the programs of C:\Loja01' "$LOJA/setup.log" \
  || fail "setup.log does not say what was uninstalled: $(cat "$LOJA/setup.log")"
[ -f "$LOJA_DATA/Parametros.ini" ] && [ -d "$LOJA_DATA/Log" ] || fail "uninstalling took the data folder's files"
if wine sc query srvIntegradorNDDLoja01 >/dev/null 2>&1; then fail "the second instance's service is still registered"; fi
[ -z "$(entry_folder srvIntegradorNDDLoja01)" ] || fail "the second instance's entry is still there"
wine sc query srvIntegradorNDDWIN >/dev/null 2>&1 || fail "uninstalling the second instance removed the first's service"
[ "$(entry_folder srvIntegradorNDDWIN)" = "$INSTALL_WIN" ] || fail "uninstalling the second instance removed the first's entry"

# --- 5. the uninstaller ---------------------------------------------------------------------
say "uninstall (the uninstaller, silent) while the service runs"
write_ini
rm -rf "$LOG_DIR"
wine net start srvIntegradorNDDWIN
wait_state RUNNING 120
uninstall "$INSTALL" || fail "the uninstaller exited with $?: $(cat "$INSTALL/setup.log")"
# Removed, or marked for removal until the manager lets go of its last handle: gone soon after.
gone=0
for _ in $(seq 60); do
  wine sc query srvIntegradorNDDWIN >/dev/null 2>&1 || { gone=1; break; }
  sleep 0.5
done
[ "$gone" = 1 ] || fail "the service is still registered"
if wine reg query "$EVENT_KEY" >/dev/null 2>&1; then fail "the event source is still registered"; fi
[ "$(log_text | grep -c '#Sistema finalizado')" -ge 1 ] || fail "the uninstaller did not stop the service"
[ ! -e "$INSTALL/srvIntegradorNDD.exe" ] || fail "the program is still there"
[ -f "$INSTALL/Parametros.ini" ] && [ -d "$LOG_DIR" ] || fail "uninstalling took the settings or the log"
[ -z "$(entry_folder srvIntegradorNDDWIN)" ] || fail "the instance's Apps and Features entry is still there"

# --- 2c. the stalled service, started before section 2 ----------------------------------------
say "stalled service: logged, ended with an error"
wait "$STALL_FEEDER" || true
wait "$STALL_PROBE" || fail "the stalled service did not end: its states:
$(cat "$WORK/stall.states")
its volume: $(stall_status); its log:
$(cat "$STALL/Log"/Log_*.txt 2>/dev/null | iconv -f WINDOWS-1252 -t UTF-8 | tail -30)"
[ "$(stall_status)" = stalled ] || fail "the stalled service's cycle never reached the write that stalls ($(stall_status))"
# It ran first: the stall came in a later cycle, not during the start.
expect_states "the stalled service" "$WORK/stall.states" "STOPPED START_PENDING RUNNING STOPPED"
tail -n 1 "$WORK/stall.states" | grep -q ' exit=1066/3$' \
  || fail "the stalled service did not end with its own error 3: $(tail -n 1 "$WORK/stall.states")"
stall_log=$(cat "$STALL/Log"/Log_*.txt | iconv -f WINDOWS-1252 -t UTF-8 | tr -d '\r')
grep -qE '^Mensagem: Service stalled: its work has not moved for [0-9]+ s \(watchdog period 120 s\); it ends with exit code 3 and the service manager restarts it unless it was asked to stop$' <<<"$stall_log" \
  || fail "no stall line in the stalled service's log:
$(tail -20 <<<"$stall_log")"
# A Windows service control manager answers that end with the failure actions /INSTALL sets (a
# restart a minute later). Wine's keeps none: ChangeServiceConfig2 does not store them, so the
# restart is looked for only where they were stored.
if wine reg query 'HKLM\System\CurrentControlSet\Services\srvIntegradorNDDSTALL' /v FailureActions >/dev/null 2>&1; then
  probe_states srvIntegradorNDDSTALL "$WORK/stall-restart.states" RUNNING 180 200
  wait "$PROBE" || fail "the service control manager did not restart the stalled service: $(cat "$WORK/stall-restart.states")"
else
  echo "note: this service control manager keeps no failure actions: the restart after the stall is not seen here"
fi

echo "test-windows: PASS in $(($(date +%s) - STARTED)) s"
