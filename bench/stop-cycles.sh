#!/usr/bin/env bash
# Start/stop cycles of the real service in embedded mode, each stopped by a signal at a random
# moment, on a machine where a Firebird server also runs and another process opens the same
# database file from time to time. Reports crashes, hangs and whether the file opens afterwards.
#
#   bench/stop-cycles.sh [CYCLES]          (default 100; run as root, after building)
#
# Settings (environment):
#   STOP_SEED=1          seed of the stop moments and of the other process's timing
#   STOP_WINDOW_MS=12000 each stop lands uniformly in [0, window) after the start: the 5-second
#                        start delay, the first cycle (documents being imported) and idle time
#   STOP_DOCS=200        authorised NFC-e generated per start (fresh numbers, so each one is
#                        inserted), dropped with examples/integration/*.xml into the folder
#   STOP_BOUND=30        seconds a stop may take; past that the stop is a hang: the threads'
#                        backtraces are saved, the process is killed with SIGKILL
#   STOP_SIGNAL=TERM     TERM or INT
#   STOP_LOCK=shared     shared: the service runs with the default lock folder (FIREBIRD_LOCK
#                        unset, /tmp/firebird), the one the companion server uses;
#                        own: FIREBIRD_LOCK=<service folder>/firebird-lock, as the unit sets it
#   STOP_FB_PORT=3072    port of the companion Firebird server (loopback)
#   STOP_BIN=build/bin/srvIntegradorNDD
#   STOP_WORKDIR=        folder for the run (default: a new one under /tmp); kept with STOP_KEEP=1
#                        or when something failed (backtraces in hangs/ and crashes/)
#
# The companion server runs from a root folder of the run (its own configuration and a copy of
# the security database, never the machine's) as the user firebird, but with the DEFAULT lock
# folder, as a machine's own server would; a client of it attaches a database on it about once a
# second. The other process is isql-fb opening the service's database file by path (embedded, the
# default lock folder) every 1.5 to 4.5 seconds; while the service holds the file it is refused
# ("Database already opened with engine instance"), which is expected. An attach that takes over
# 10 seconds is counted as blocked.
#
# A stop is clean when the service exits with 0, "#Sistema finalizado" is the last log entry, no
# "connection shutdown" was logged (the engine shutting itself down under the running cycle, whose
# files then fail and stay) and the database file opens afterwards. Exit code 0 when every stop
# was clean; 1 otherwise.
set -uo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
CYCLES=${1:-100}
SEED=${STOP_SEED:-1}
WINDOW_MS=${STOP_WINDOW_MS:-12000}
DOCS=${STOP_DOCS:-200}
BOUND=${STOP_BOUND:-30}
SIGNAL=${STOP_SIGNAL:-TERM}
LOCK=${STOP_LOCK:-shared}
FB_PORT=${STOP_FB_PORT:-3072}
BIN=${STOP_BIN:-$ROOT/build/bin/srvIntegradorNDD}
FB_LIBDIR=/usr/lib/x86_64-linux-gnu/firebird/3.0
FB_ETCDIR=/etc/firebird/3.0
FB_PASSWORD=masterkey   # the companion server's own SYSDBA password (a copy of the security database)

case "$SIGNAL" in TERM|INT) ;; *) echo "STOP_SIGNAL must be TERM or INT" >&2; exit 2 ;; esac
case "$LOCK" in shared|own) ;; *) echo "STOP_LOCK must be shared or own" >&2; exit 2 ;; esac
[ "$(id -u)" = 0 ] || { echo "run as root (the companion server runs as the user firebird)" >&2; exit 2; }
[ -x "$BIN" ] || { echo "$BIN not found: build first (cmake --build build)" >&2; exit 2; }
command -v isql-fb >/dev/null || { echo "isql-fb not found (package firebird3.0-utils)" >&2; exit 2; }
port_open() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
if port_open "$FB_PORT"; then echo "port $FB_PORT is taken: set STOP_FB_PORT" >&2; exit 2; fi

WORK=${STOP_WORKDIR:-$(mktemp -d /tmp/stop-cycles.XXXXXX)}
mkdir -p "$WORK"
WORK=$(cd "$WORK" && pwd)
SVC=$WORK/service
DB=$SVC/dbsrv.gdb
IN=$SVC/integration
FBROOT=$WORK/companion/root
mkdir -p "$IN" "$SVC/Log" "$WORK/cores" "$WORK/hangs" "$WORK/crashes" "$WORK/companion"
chmod 0755 "$WORK" "$WORK/companion"

SERVER_PID= CLIENT_PID= OTHER_PID= SERVICE_PID=
cleanup() {
  [ -n "$SERVICE_PID" ] && kill -KILL "$SERVICE_PID" 2>/dev/null
  for p in $OTHER_PID $CLIENT_PID; do kill "$p" 2>/dev/null; wait "$p" 2>/dev/null; done
  if [ -n "$SERVER_PID" ] && [ "$(readlink "/proc/$SERVER_PID/exe" 2>/dev/null)" = /usr/sbin/firebird ]; then
    kill -TERM "$SERVER_PID" 2>/dev/null
    for _ in $(seq 50); do kill -0 "$SERVER_PID" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$SERVER_PID" 2>/dev/null
  fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# ---- the companion server: own root and port, the machine's default lock folder ----
install -d -o firebird -g firebird -m 0750 "$FBROOT"
for n in UDF firebird.msg intl lib plugins plugins.conf fbtrace.conf fbintl.conf; do
  for src in "$FB_LIBDIR/$n" "$FB_ETCDIR/$n"; do
    if [ -e "$src" ]; then ln -sfn "$src" "$FBROOT/$n"; break; fi
  done
done
cp /var/lib/firebird/3.0/system/security3.fdb "$FBROOT/security3.fdb"   # only read, to make a copy
printf 'RemoteServicePort = %s\nRemoteBindAddress = 127.0.0.1\nSecurityDatabase = %s/security3.fdb\n' \
  "$FB_PORT" "$FBROOT" >"$FBROOT/firebird.conf"
chown -R firebird:firebird "$FBROOT"
install -d -o firebird -g firebird -m 0770 "$WORK/companion/pwlock"
echo "create or alter user SYSDBA password '$FB_PASSWORD';" |
  env -u ISC_USER -u ISC_PASSWORD FIREBIRD="$FBROOT" FIREBIRD_LOCK="$WORK/companion/pwlock" \
    setpriv --reuid=firebird --regid=firebird --init-groups isql-fb -q -b -user SYSDBA "$FBROOT/security3.fdb" \
    >"$WORK/companion/password.log" 2>&1 || { echo "companion: could not set its password"; cat "$WORK/companion/password.log"; exit 1; }
[ -d /tmp/firebird ] || install -d -o firebird -g firebird -m 0770 /tmp/firebird
env -u FIREBIRD_LOCK FIREBIRD="$FBROOT" setpriv --reuid=firebird --regid=firebird --init-groups /usr/sbin/firebird \
  </dev/null >>"$WORK/companion/server.log" 2>&1 &
SERVER_PID=$!   # setpriv execs: the server's own PID
for _ in $(seq 100); do port_open "$FB_PORT" && break; sleep 0.1; done
port_open "$FB_PORT" || { echo "companion server did not start"; cat "$WORK/companion/server.log"; exit 1; }
install -d -o firebird -g firebird "$WORK/companion/data"
printf "CREATE DATABASE '127.0.0.1/%s:%s/companion/data/companion.fdb';\n" "$FB_PORT" "$WORK" |
  ISC_USER=SYSDBA ISC_PASSWORD=$FB_PASSWORD isql-fb -q -b >/dev/null 2>&1 || { echo "companion database not created"; exit 1; }
( while :; do
    echo 'select count(1) from rdb$relations;' |
      ISC_USER=SYSDBA ISC_PASSWORD=$FB_PASSWORD timeout -k 5 20 isql-fb -q "127.0.0.1/$FB_PORT:$WORK/companion/data/companion.fdb" >/dev/null 2>&1
    sleep 1
  done ) &
CLIENT_PID=$!

# ---- the service's folder and embedded database ----
SERVICE_ENV=(env -u FIREBIRD_LOCK)
if [ "$LOCK" = own ]; then
  mkdir -p "$SVC/firebird-lock"
  SERVICE_ENV=(env FIREBIRD_LOCK="$SVC/firebird-lock")
fi
"${SERVICE_ENV[@]}" ISC_USER=SYSDBA bash "$ROOT/schema/create-firebird-database.sh" "$DB" >/dev/null || exit 1
sed "s|@DEMO@|$SVC|g; s|^Intervalo=.*|Intervalo=1|" "$ROOT/examples/embedded/Parametros.ini" >"$SVC/Parametros.ini"

# ---- the other process: opens the file by path at random moments (default lock folder) ----
( RANDOM=$((SEED + 7919))
  while :; do
    if [ ! -e "$WORK/other.pause" ]; then
      t0=$(date +%s%N)
      if echo 'select count(1) from rdb$database;' | env -u FIREBIRD_LOCK timeout -k 5 60 isql-fb -q "$DB" >/dev/null 2>&1
      then r=ok; else r=refused; fi
      ms=$((($(date +%s%N) - t0) / 1000000))
      [ "$ms" -gt 10000 ] && r=blocked
      echo "$r $ms" >>"$WORK/other.txt"
    else
      touch "$WORK/other.paused"
    fi
    ms=$((1500 + RANDOM % 3000))   # every 1.5 to 4.5 s
    sleep "$((ms / 1000)).$(printf '%03d' $((ms % 1000)))"
  done ) &
OTHER_PID=$!

NEXT_NUMBER=100000
drop_documents() {
  cp "$ROOT"/examples/integration/*.xml "$IN/"
  local sample=$ROOT/examples/integration/nfce400-autorizada_env.xml n k i
  for ((i = 0; i < DOCS; i++)); do
    n=$((NEXT_NUMBER++)); k=$(printf '%09d' "$n")
    # written aside and renamed, so the service never reads half a document
    sed -e "s|<nNF>1234</nNF>|<nNF>$n</nNF>|" -e "s|000001234112345|${k}112345|g" "$sample" >"$IN/.bench-$k.tmp"
    mv "$IN/.bench-$k.tmp" "$IN/bench-${k}_env.xml"
  done
}

log_messages() {   # the log's messages, one a line, UTF-8
  cat "$SVC"/Log/*.txt 2>/dev/null | iconv -f WINDOWS-1252 -t UTF-8 | tr -d '\r' | sed -n 's/^Mensagem: //p'
}

database_opens() {   # opens the file by path while the other process pauses; retried a few times
  local ok=1
  rm -f "$WORK/other.paused"; touch "$WORK/other.pause"
  for _ in $(seq 150); do [ -e "$WORK/other.paused" ] && break; sleep 0.1; done
  for _ in 1 2 3 4 5; do
    if echo 'select count(1) from TOFF_EVENTO_NFCE;' | "${SERVICE_ENV[@]}" timeout -k 5 60 isql-fb -q "$DB" >/dev/null 2>&1; then ok=0; break; fi
    sleep 1
  done
  rm -f "$WORK/other.pause"
  return $ok
}

RANDOM=$SEED
clean=0 crashes=0 hangs=0 badexit=0 badlog=0 noopen=0 noconnect=0 cutshort=0
declare -A phases=([delay]=0 [cycle]=0 [idle]=0)
ulimit -c unlimited
echo "stop cycles: $CYCLES, seed $SEED, SIG$SIGNAL, lock folder $LOCK, window ${WINDOW_MS} ms, $DOCS documents a start"
echo "service $BIN, folder $SVC, companion server 127.0.0.1:$FB_PORT (pid $SERVER_PID)"
for ((c = 1; c <= CYCLES; c++)); do
  drop_documents
  before=$(log_messages | wc -l)
  rm -f "$WORK"/cores/core*
  ( cd "$WORK/cores" && exec "${SERVICE_ENV[@]}" "$BIN" --dir "$SVC" ) >>"$WORK/service.out" 2>&1 &
  SERVICE_PID=$!
  at=$((((RANDOM << 15) | RANDOM) % WINDOW_MS))
  sleep "$((at / 1000)).$(printf '%03d' $((at % 1000)))"
  since=$(log_messages | tail -n +"$((before + 1))")
  if grep -qx '#Sistema iniciado' <<<"$since"; then phase=idle
  elif grep -q '^Existe o arquivo .*Parametros.ini$' <<<"$since"; then phase=cycle
  else phase=delay; fi
  phases[$phase]=$((phases[$phase] + 1))
  t0=$(date +%s%N)
  kill -"$SIGNAL" "$SERVICE_PID"
  deadline=$((SECONDS + BOUND))
  while kill -0 "$SERVICE_PID" 2>/dev/null && [ "$SECONDS" -lt "$deadline" ]; do
    # a zombie has ended: wait collects it below
    [ "$(awk '{print $3}' "/proc/$SERVICE_PID/stat" 2>/dev/null)" = Z ] && break
    sleep 0.05
  done
  outcome=
  if kill -0 "$SERVICE_PID" 2>/dev/null && [ "$(awk '{print $3}' "/proc/$SERVICE_PID/stat" 2>/dev/null)" != Z ]; then
    hangs=$((hangs + 1)); outcome="HANG (no exit ${BOUND} s after SIG$SIGNAL, killed)"
    if command -v gdb >/dev/null; then
      timeout -k 5 60 gdb -p "$SERVICE_PID" -batch -ex 'thread apply all bt' >"$WORK/hangs/cycle-$c.txt" 2>&1
    fi
    kill -KILL "$SERVICE_PID"; wait "$SERVICE_PID" 2>/dev/null
  else
    wait "$SERVICE_PID"; rc=$?
    ms=$((($(date +%s%N) - t0) / 1000000))
    if [ "$rc" -gt 128 ]; then
      crashes=$((crashes + 1)); outcome="CRASH (signal $((rc - 128)), exit $rc) after ${ms} ms"
      core=$(ls "$WORK"/cores/core* 2>/dev/null | head -1)
      if [ -n "$core" ] && command -v gdb >/dev/null; then
        timeout -k 5 60 gdb -batch -ex 'thread apply all bt' "$BIN" "$core" >"$WORK/crashes/cycle-$c.txt" 2>&1
        mv "$core" "$WORK/crashes/core-cycle-$c"
      fi
    elif [ "$rc" -ne 0 ]; then
      badexit=$((badexit + 1)); outcome="EXIT $rc after ${ms} ms"
    else
      outcome="exit 0 after ${ms} ms"
    fi
  fi
  SERVICE_PID=
  since=$(log_messages | tail -n +"$((before + 1))")
  grep -q '^Não conectou no DBSRV' <<<"$since" && noconnect=$((noconnect + 1))
  # The engine shut itself down under the running cycle: its files failed and stay for later.
  cut=no; grep -qi 'shutdown' <<<"$since" && { cut=yes; cutshort=$((cutshort + 1)); }
  last=$(tail -1 <<<"$since")
  logok=yes; [ "$last" = '#Sistema finalizado' ] || { logok=no; badlog=$((badlog + 1)); }
  opens=yes; database_opens || { opens=no; noopen=$((noopen + 1)); }
  if [[ "$outcome" == "exit 0"* && $logok = yes && $opens = yes && $cut = no ]]; then clean=$((clean + 1)); fi
  printf 'cycle %3d: SIG%s at %5d ms (%s) -> %s; log ends with "#Sistema finalizado": %s; cycle cut short: %s; file opens: %s\n' \
    "$c" "$SIGNAL" "$at" "$phase" "$outcome" "$logok" "$cut" "$opens"
done

other_ok=$(grep -c '^ok ' "$WORK/other.txt" 2>/dev/null); other_refused=$(grep -c '^refused ' "$WORK/other.txt" 2>/dev/null)
other_blocked=$(grep -c '^blocked ' "$WORK/other.txt" 2>/dev/null)
validation=$(env -u FIREBIRD_LOCK timeout -k 5 300 gfix -v -full -n "$DB" 2>&1 | head -5)
echo "== $CYCLES stops (seed $SEED, SIG$SIGNAL, lock folder $LOCK): clean ${clean}, crashes ${crashes}, hangs ${hangs}," \
  "other exit codes ${badexit}, log not ending in \"#Sistema finalizado\" ${badlog}," \
  "cycles cut short by the engine's own shutdown ${cutshort}, file not opening afterwards ${noopen}"
echo "== stops landed: start delay ${phases[delay]}, first cycle ${phases[cycle]}, idle ${phases[idle]};" \
  "starts that could not open the file (the other process had it): $noconnect"
echo "== the other process's attaches: ${other_ok:-0} opened, ${other_refused:-0} refused, ${other_blocked:-0} blocked over 10 s"
echo "== gfix -v -full on the file at the end: ${validation:-no error reported}"
failed=$((crashes + hangs + badexit + badlog + noopen + cutshort))
if [ "$failed" -gt 0 ] || [ "${STOP_KEEP:-0}" = 1 ]; then
  echo "== kept: $WORK (service.out, Log/, hangs/, crashes/)"
else
  rm -rf "$WORK"
fi
[ "$failed" -eq 0 ]
