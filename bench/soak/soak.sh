#!/usr/bin/env bash
# Soak of the real service: service mode (not --once), the eForms download from a concentrator
# stand-in fed over time and the import into a fresh database on the Firebird test server, with
# the service's resident size (VmRSS) and open descriptors sampled as the documents go through.
#
#   bench/soak/soak.sh                     (after building srvIntegradorNDD and soak-concentrator;
#                                           the test servers running: scripts/test-servers.sh start)
#
# Settings (environment):
#   SOAK_DOCS=10000     documents fed in all
#   SOAK_BATCH=100      documents queued at the concentrator at a time ...
#   SOAK_EVERY=30       ... every this many seconds
#   SOAK_INTERVALO=1    the service's Intervalo (minutes between the end of a cycle and the next)
#   SOAK_DATALIMIT=500  [NDD] DataLimit, and
#   SOAK_LOTES=10       [NDD] LotesPorCiclo: at most DataLimit x LotesPorCiclo documents a cycle
#   SOAK_SAMPLE=10      seconds between samples
#   SOAK_MARKS="10000 50000"  document counts after which the resident size is reported
#   SOAK_CLOCK=1        K > 1: the service's monotonic clock runs K times as fast (build/bin/soak-fast-clock.so,
#                       preloaded), so Intervalo=1 passes in 60/K seconds: many cycles in little time
#                       (a wait for a condition variable until a monotonic deadline then lasts longer,
#                       never shorter: only the call watchdog and the systemd heartbeat wait so)
#   SOAK_WRAP=          command put before the service, e.g. "heaptrack -o /tmp/soak.heaptrack"
#   SOAK_STOP=TERM      the signal that ends the service; KILL leaves what it holds at that moment as
#                       heaptrack's "leaked" memory (the database's count is then skipped)
#   SOAK_BIN=build/bin/srvIntegradorNDD   SOAK_FEEDER=build/bin/soak-concentrator
#   SOAK_WORKDIR=       folder for the run (default: a new one under /tmp); kept with SOAK_KEEP=1
#
# Each sample line: seconds since the start, import cycles run, documents fed, acknowledged
# (downloaded), waiting in the integration folder, the service's VmRSS and VmHWM (KB), its open
# descriptors and threads. A mark is reported at the first sample where that many documents were
# acknowledged and none is left waiting to be imported: the lowest VmRSS over the next Intervalo
# and a little more (a cycle's passing peak left out), the peak so far and the descriptors. At the
# end (everything fed, downloaded and imported) the service is stopped with SIGTERM and the stored
# rows are counted: every document stored once, exit code 0.
#
# Hundreds of cycles in about 21 minutes (the figures are in docs/development.md, "Soak of the
# service"):
#   SOAK_CLOCK=60 SOAK_DOCS=50000 SOAK_BATCH=20 SOAK_EVERY=0.5 SOAK_LOTES=1 \
#     SOAK_MARKS="10000 50000" nice -n 10 bench/soak/soak.sh
# On the 2-core test machine, resident size between cycles after 10,000 and 50,000 documents
# (155 and 643 cycles): 18,636 and 18,972 KB while the statements were left to the detach (about
# 0.7 KB more a cycle, without end); 18,772 and 18,720 KB since they are dropped before it.
set -uo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
DOCS=${SOAK_DOCS:-10000}
BATCH=${SOAK_BATCH:-100}
EVERY=${SOAK_EVERY:-30}
INTERVALO=${SOAK_INTERVALO:-1}
DATALIMIT=${SOAK_DATALIMIT:-500}
LOTES=${SOAK_LOTES:-10}
SAMPLE=${SOAK_SAMPLE:-10}
MARKS=${SOAK_MARKS:-10000 50000}
BIN=${SOAK_BIN:-$ROOT/build/bin/srvIntegradorNDD}
FEEDER=${SOAK_FEEDER:-$ROOT/build/bin/soak-concentrator}

[ -x "$BIN" ] || { echo "$BIN not found: build first (cmake --build build --target srvIntegradorNDD)" >&2; exit 2; }
[ -x "$FEEDER" ] || { echo "$FEEDER not found: build first (cmake --build build --target soak-concentrator)" >&2; exit 2; }
if [ -z "${INTEGRADOR_FB_HOST:-}" ] && [ -f "$ROOT/.test-servers/env" ]; then source "$ROOT/.test-servers/env"; fi
[ -n "${INTEGRADOR_FB_HOST:-}" ] && [ -n "${INTEGRADOR_FB_DBDIR:-}" ] ||
  { echo "no Firebird test server: scripts/test-servers.sh start, then source .test-servers/env" >&2; exit 2; }
FB_PORT=${INTEGRADOR_FB_PORT:-3050}
CLOCK=${SOAK_CLOCK:-1}
PRELOAD=()
if [ "$CLOCK" -gt 1 ]; then
  LIB=$(dirname "$BIN")/soak-fast-clock.so
  [ -f "$LIB" ] || { echo "$LIB not found: build first (cmake --build build --target soak-fast-clock)" >&2; exit 2; }
  PRELOAD=(env SOAK_CLOCK="$CLOCK" LD_PRELOAD="$LIB")
fi
export ISC_USER=${INTEGRADOR_FB_USER:-SYSDBA} ISC_PASSWORD=${INTEGRADOR_FB_PASSWORD:-masterkey}

WORK=${SOAK_WORKDIR:-$(mktemp -d /tmp/soak.XXXXXX)}
mkdir -p "$WORK"
WORK=$(cd "$WORK" && pwd)
SVC=$WORK/service
IN=$SVC/integration
mkdir -p "$IN" "$SVC/Log"
DB=$INTEGRADOR_FB_DBDIR/soak-$$-$(date +%s).gdb
TARGET=$INTEGRADOR_FB_HOST/$FB_PORT:$DB

FEEDER_PID= SERVICE_PID=
cleanup() {
  [ -n "$SERVICE_PID" ] && kill -KILL "$SERVICE_PID" 2>/dev/null
  [ -n "$FEEDER_PID" ] && { kill -TERM "$FEEDER_PID" 2>/dev/null; wait "$FEEDER_PID" 2>/dev/null; }
  echo 'DROP DATABASE;' | isql-fb -q "$TARGET" >/dev/null 2>&1
  [ "${SOAK_KEEP:-0}" = 1 ] || rm -rf "$WORK"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

bash "$ROOT/schema/create-firebird-database.sh" "$TARGET" >/dev/null || { echo "database not created: $TARGET" >&2; exit 1; }

"$FEEDER" --documents "$DOCS" --batch "$BATCH" --every "$EVERY" >"$WORK/feeder.out" 2>&1 &
FEEDER_PID=$!
for _ in $(seq 100); do grep -q '^listening on ' "$WORK/feeder.out" && break; sleep 0.1; done
URL=$(sed -n 's/^listening on //p' "$WORK/feeder.out")
[ -n "$URL" ] || { echo "the concentrator stand-in did not start:"; cat "$WORK/feeder.out"; exit 1; }

cat >"$SVC/Parametros.ini" <<INI
[Params]
ImportaXMLAtivo=1
Intervalo=$INTERVALO
PathRetornoERP=$IN/
BD=FIREBIRD
IPServidorTirvel=$INTEGRADOR_FB_HOST
[Firebird]
Banco=$DB
Porta=$FB_PORT
Usuario=$ISC_USER
Senha=$ISC_PASSWORD
[NDD]
DownloadXMLAtivo=1
Url=$URL
SourceId=1
EnterpriseID=1
TokenID=soak
DataLimit=$DATALIMIT
LotesPorCiclo=$LOTES
[TIRdfe]
DownloadXMLAtivo=0
ListaCNPJ=00000000000000
INI

# shellcheck disable=SC2086  # SOAK_WRAP is a command line
# JOURNAL_STREAM set: each log entry also goes to service.out, an error's line starting with "<3>".
( cd "$WORK" && exec env JOURNAL_STREAM=soak "${PRELOAD[@]}" ${SOAK_WRAP:-} "$BIN" --dir "$SVC" ) >"$WORK/service.out" 2>&1 &
SERVICE_PID=$!
# Under a wrapper the service is the wrapper's child: follow the process that runs the executable.
PID=
for _ in $(seq 200); do
  PID=$(pgrep -n -f -- "^$BIN --dir $SVC\$" || true)
  [ -n "$PID" ] && break
  sleep 0.1
done
[ -n "$PID" ] || { echo "the service did not start:"; cat "$WORK/service.out"; exit 1; }

status_kb() { awk -v k="$1:" '$1 == k {print $2}' "/proc/$PID/status" 2>/dev/null; }
last_count() { sed -n "s/^$1 //p" "$WORK/feeder.out" | tail -1; }
# The resident size between cycles: the lowest of samples 0.2 s apart over a little more than one
# Intervalo (on the service's clock), so that a cycle's passing peak is left out.
idle_rss() {
  local low= r i n=$(((70 / CLOCK + 2) * 5))
  for ((i = 0; i < n; i++)); do
    r=$(status_kb VmRSS)
    [ -n "$r" ] && { [ -z "$low" ] || [ "$r" -lt "$low" ]; } && low=$r
    sleep 0.2
  done
  echo "${low:-?}"
}
cycles() { cat "$SVC"/Log/*.txt 2>/dev/null | grep -c '^Mensagem: Resumo import' ; }
waiting() { find "$IN" -maxdepth 1 -name '*.xml' 2>/dev/null | wc -l; }

echo "soak: $DOCS documents, $BATCH every $EVERY s; Intervalo $INTERVALO, DataLimit $DATALIMIT, LotesPorCiclo $LOTES; clock x$CLOCK"
echo "service $BIN (pid $PID), concentrator $URL, database $TARGET"
printf '%7s %6s %8s %8s %7s %9s %9s %4s %4s\n' seconds cycles fed acked waiting VmRSS VmHWM fds thr
start=$SECONDS
declare -a pending_marks=($MARKS)
report=
while kill -0 "$PID" 2>/dev/null; do
  fed=$(last_count fed); acked=$(last_count acknowledged); w=$(waiting)
  rss=$(status_kb VmRSS); hwm=$(status_kb VmHWM); thr=$(status_kb Threads)
  fds=$(ls "/proc/$PID/fd" 2>/dev/null | wc -l)
  printf '%7d %6d %8s %8s %7d %9s %9s %4d %4s\n' $((SECONDS - start)) "$(cycles)" "${fed:-0}" "${acked:-0}" "$w" "$rss" "$hwm" "$fds" "$thr"
  if [ "$w" -eq 0 ]; then
    rest=()
    for m in "${pending_marks[@]}"; do
      if [ "${acked:-0}" -ge "$m" ]; then
        floor=$(idle_rss)
        report+="after $m documents ($(cycles) cycles): VmRSS $floor KB between cycles (VmHWM $(status_kb VmHWM) KB), $fds descriptors"$'\n'
      else rest+=("$m"); fi
    done
    pending_marks=("${rest[@]}")
    [ "${acked:-0}" -ge "$DOCS" ] && break
  fi
  sleep "$SAMPLE"
done
if ! kill -0 "$PID" 2>/dev/null; then echo "the service ended by itself:"; tail -20 "$WORK/service.out"; exit 1; fi

kill -"${SOAK_STOP:-TERM}" "$PID"
wait "$SERVICE_PID"; rc=$?
SERVICE_PID=
if [ "${SOAK_STOP:-TERM}" = KILL ]; then echo "== killed after $((SECONDS - start)) s"; printf '%s' "$report" | sed 's/^/== /'; exit 0; fi
stored=$(echo 'select count(*) from TOFF_EVENTO_NFCE;' | isql-fb -q "$TARGET" 2>&1 | awk 'NF == 1 && $1 ~ /^[0-9]+$/ {print $1}')
errors=$(grep -c '^<3>' "$WORK/service.out" || true)
echo "== $((SECONDS - start)) s; service exit code $rc; documents stored: ${stored:-?} of $DOCS; error entries in the log: $errors"
printf '%s' "$report" | sed 's/^/== /'
[ "$rc" -eq 0 ] && [ "${stored:-0}" -eq "$DOCS" ]
