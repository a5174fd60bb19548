#!/usr/bin/env bash
# Tries the Windows service with an embedded Firebird back office (`Embarcado=1`) under Wine, in a
# Wine prefix of its own that is removed at the end (KEEP_WINE_WORK=1 keeps it when it fails):
#   1. the program in C:\srvIntegradorNDD with the folder of scripts/windows-firebird-embedded.sh
#      beside it (fbclient.dll, plugins\engine12.dll, ICU, firebird.msg), no Firebird server
#      anywhere; Parametros.ini with BD=FIREBIRD, Embarcado=1, Banco=C:\dados\dbsrv.gdb, a
#      dialect-1 database made on Linux by schema/create-firebird-database.sh (the same on-disk
#      structure, ODS 12, on both);
#   2. two cycles (--once) over sample documents of examples/integration/ (an NFC-e of each layout,
#      a cancellation whose reason is in Windows-1252, a voiding, a SAT sale and its cancellation);
#      checked once Wine has ended: the rows read back from the file on Linux (isql-fb, embedded)
#      are value for value those the Linux build stores from the same documents, every document is
#      archived, the log (Windows-1252) holds no error;
#   3. a second cycle with the database file missing: one clear log line naming it, the document
#      left waiting.
# Not run by CI (the engine's build, cached, takes half an hour or more on a new machine): by hand.
# The Windows program is build-windows/dist/srvIntegradorNDD.exe (INTEGRADOR_WINDOWS_EXE to use
# another; scripts/build-windows.sh is run when it is missing), the Linux one build/bin/ (built
# here when missing). Must run as root while the engine is not built (see the build script).
set -euo pipefail
# shellcheck source=scripts/wine-test-setup.sh
source "$(dirname "$0")/wine-test-setup.sh"
EXE=${INTEGRADOR_WINDOWS_EXE:-$BUILD/dist/srvIntegradorNDD.exe}

[ -f "$EXE" ] || bash scripts/build-windows.sh
[ -f "$EXE" ] || fail "no Windows program at $EXE"
linux_programs srvIntegradorNDD
say "the embedded engine (scripts/windows-firebird-embedded.sh)"
ENGINE=$(bash scripts/windows-firebird-embedded.sh | tail -n 1)
[ -s "$ENGINE/plugins/engine12.dll" ] && [ -s "$ENGINE/fbclient.dll" ] || fail "no embedded engine in $ENGINE"

new_wine_work
cleanup() {
  local code=$?
  timeout 30 "$WINESERVER" -k 2>/dev/null || true
  if [ "$code" -ne 0 ] && [ -n "${KEEP_WINE_WORK:-}" ]; then
    echo "test-windows-embedded: kept $WORK" >&2
  else
    rm -rf "$WORK"
  fi
  exit "$code"
}
trap cleanup EXIT

boot_wine_prefix

DRIVE_C="$WINEPREFIX/drive_c"
APP="$DRIVE_C/srvIntegradorNDD"
APP_WIN='C:\srvIntegradorNDD'
FOLDER="$DRIVE_C/integracao"
DB="$DRIVE_C/dados/dbsrv.gdb"
mkdir -p "$APP" "$FOLDER" "$DRIVE_C/dados"
cp "$EXE" "$APP/srvIntegradorNDD.exe"
cp -r "$ENGINE/." "$APP/"

# The database, made on Linux (embedded, a lock folder of this run), and its twin for the Linux build.
export FIREBIRD_LOCK="$WORK/firebird-lock" ISC_USER=SYSDBA
mkdir -p "$FIREBIRD_LOCK"
LINUX_DIR="$WORK/linux"
mkdir -p "$LINUX_DIR/integracao"
schema/create-firebird-database.sh "$WORK/dbsrv.gdb"
# The point of sale the voiding names (its movement's day).
echo "INSERT INTO TOFF_PDV_EVENTOS_WS VALUES ('12345678000190', '14.05.2019', 1, 65, 21, 'PDV-VIRTUAL-21', 7); COMMIT;" |
  isql-fb -q -b "$WORK/dbsrv.gdb"
cp "$WORK/dbsrv.gdb" "$DB"
cp "$WORK/dbsrv.gdb" "$LINUX_DIR/dbsrv.gdb"

# The documents, the same bytes and times for both builds.
cp examples/integration/nfce400-autorizada_env.xml examples/integration/nfce310-autorizada_env.xml \
  examples/integration/cfe-venda_env.xml examples/integration/cfe-cancelamento_canc.xml \
  examples/integration/ID35191234567800019065001000000101000000101_00120003PDV-SERIAL-000000001_inut.xml "$FOLDER/"
sed -e '1s/encoding="UTF-8"/encoding="windows-1252"/' \
    -e 's|<xJust>[^<]*</xJust>|<xJust>Devolução: cliente não quis a mercadoria</xJust>|' \
    examples/integration/cancelamento-nfce400_evt.xml | iconv -f UTF-8 -t WINDOWS-1252 >"$FOLDER/cancelamento-1252_evt.xml"
cp -p "$FOLDER"/*.xml "$LINUX_DIR/integracao/"
DOCUMENTS=$(find "$FOLDER" -maxdepth 1 -name '*_*.xml' | wc -l)

write_ini() {  # write_ini FILE FOLDER DATABASE: Parametros.ini of an embedded back office (CR LF)
  sed -e 's/$/\r/' >"$1" <<INI
[Params]
SrvID=EMB
ImportaXMLAtivo=1
PathRetornoERP=$2
BD=FIREBIRD
[Firebird]
Embarcado=1
Banco=$3
Usuario=SYSDBA
[NDD]
DownloadXMLAtivo=0
[TIRdfe]
DownloadXMLAtivo=0
INI
}
write_ini "$APP/Parametros.ini" 'C:\integracao\' 'C:\dados\dbsrv.gdb'
log_text() { cat "$APP"/Log/Log_*.txt 2>/dev/null | iconv -f WINDOWS-1252 -t UTF-8 | tr -d '\r'; }
once() {  # one Windows cycle, bounded; its log (alone) in UTF-8 on stdout
  rm -rf "$APP/Log"
  # Without FIREBIRD_LOCK (that of the Linux side is no Windows path): the engine keeps its lock
  # files where it does on Windows, in the prefix's ProgramData\firebird.
  env -u FIREBIRD_LOCK timeout 300 "$WINE" "$APP_WIN\\srvIntegradorNDD.exe" --once >"$WORK/once.out" 2>&1 || true
  log_text
}
waiting_documents() { find "$FOLDER" -maxdepth 1 -name '*_*.xml' | wc -l; }

# Two cycles: a cancellation is completed from its sale's stored row, so one met before its sale
# waits for the next cycle.
say "two cycles (--once) with the embedded engine"
started=$(date +%s)
log=$(once)
log+=$'\n'$(once)
say "  they took $(($(date +%s) - started)) s"
[ "$(waiting_documents)" = 0 ] || fail "$(waiting_documents) of $DOCUMENTS document(s) left waiting; log:
$(tail -40 <<<"$log")"
# Archived below yyyymm/dd (none moved to yyyymmOLD/dd, where files left waiting too long go).
archived=$(find "$FOLDER" -mindepth 3 -maxdepth 3 -path '*/[0-9][0-9][0-9][0-9][0-9][0-9]/[0-9][0-9]/*' -name '*_*.xml' | wc -l)
[ "$archived" = "$DOCUMENTS" ] || fail "$archived of $DOCUMENTS documents archived: $(find "$FOLDER")"
if grep -q -e 'Erro ao tentar conectar' -e 'SQL ERRO>' <<<"$log"; then fail "errors in the log:
$(grep -e 'Erro' -e 'Mensagem de Erro' <<<"$log")"; fi
if [ -s "$APP/firebird.log" ]; then
  say "  the engine's firebird.log beside the program:"
  grep -v '^[[:space:]]*$' "$APP/firebird.log" | tr -d '\r' | sed 's/^/     /'
fi

# The rows, read back on Linux once Wine has ended (the engine holds the file while it runs).
timeout 60 "$WINESERVER" -k 2>/dev/null || true
fb_sql() {  # fb_sql DATABASE SQL: isql's answer, one "COLUMN value" line per column (SET LIST)
  printf 'SET LIST ON;\n%s\n' "$2" | isql-fb -q -b -ch UTF8 "$1"
}
fb_rows() {  # fb_rows DATABASE: every row of the event tables, one sorted line each
  local table
  for table in TOFF_EVENTO_NFCE TFIS_EVENTO_NFCE TOFF_EVENTO_SAT TFIS_EVENTO_SAT; do
    fb_sql "$1" "SELECT '$table' T, x.* FROM $table x;" | awk 'BEGIN { RS = ""; FS = "\n" } { gsub(/ +/, " "); gsub(/\n/, " | "); print }'
  done | sort
}
write_ini "$LINUX_DIR/Parametros.ini" "$LINUX_DIR/integracao/" "$LINUX_DIR/dbsrv.gdb"
for _ in 1 2; do
  timeout 300 "$LINUX_BUILD/bin/srvIntegradorNDD" --dir "$LINUX_DIR" --once >/dev/null 2>&1 ||
    fail "the Linux build's cycle failed: $(cat "$LINUX_DIR"/Log/* | tail -20)"
done
windows_rows=$(fb_rows "$DB")
linux_rows=$(fb_rows "$LINUX_DIR/dbsrv.gdb")
diff <(echo "$linux_rows") <(echo "$windows_rows") >"$WORK/rows.diff" ||
  fail "the Windows build stored other rows than the Linux build (< Linux, > Windows):
$(cat "$WORK/rows.diff")"
[ "$(wc -l <<<"$windows_rows")" -ge "$DOCUMENTS" ] || fail "only $(wc -l <<<"$windows_rows") rows stored: $windows_rows"
grep -q 'Devolução: cliente não quis a mercadoria' <<<"$windows_rows" || fail "the Windows-1252 reason is not stored as such: $windows_rows"
say "  $(wc -l <<<"$windows_rows") rows, the same as the Linux build's; $archived documents archived"

say "a cycle with the database file missing"
"$WINESERVER" -p 900
mv "$DB" "$WORK/dbsrv-moved.gdb"
cp examples/integration/nfce400-denegada-302_env.xml "$FOLDER/"
log=$(once)
grep -qF 'Erro ao tentar conectar em: C:\dados\dbsrv.gdb' <<<"$log" || fail "no line naming the missing database; log:
$(tail -30 <<<"$log")"
grep -qF 'Error while trying to open file' <<<"$log" || fail "the error does not say the file could not be opened; log:
$(tail -30 <<<"$log")"
# The engine's message, from firebird.msg, names the file (upper case, as Windows' engine has it).
grep -F 'Mensagem de Erro:' <<<"$log" | grep -qiF 'operation for file "C:\dados\dbsrv.gdb"' ||
  fail "the error does not name the file; log:
$(tail -30 <<<"$log")"
[ "$(waiting_documents)" = 1 ] || fail "the waiting document moved"
say "  the log says: $(grep -m1 -A3 'Erro ao tentar conectar' <<<"$log" | tr '\n' ' ')"

echo "test-windows-embedded: PASS in $(($(date +%s) - STARTED)) s"
