#!/usr/bin/env bash
# Sets up this machine (Debian 12), builds the service, prepares demo/ (Parametros.ini, a local
# integration folder, the embedded back-office database demo/dbsrv.gdb), drops the sample
# documents of examples/integration/ into the integration folder and runs one integration cycle
# (--once) against it, then shows the log, the rows stored and where the files were archived.
# SKIP_SETUP=1 skips the package installation.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
cd "$ROOT"
# shellcheck source=scripts/compiler-cache.sh
source scripts/compiler-cache.sh
[ "${SKIP_SETUP:-0}" = 1 ] || bash scripts/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target srvIntegradorNDD
DEMO="$ROOT/demo"
mkdir -p "$DEMO/integration" "$DEMO/Log"
sed "s|@DEMO@|$DEMO|g" examples/embedded/Parametros.ini >"$DEMO/Parametros.ini"
# The embedded engine keeps its lock files beside the demo, apart from those of a Firebird server
# that may run on this machine; every process that opens demo/dbsrv.gdb must use the same folder.
export FIREBIRD_LOCK="$DEMO/.firebird-lock"
mkdir -p "$FIREBIRD_LOCK"
export ISC_USER=SYSDBA
if [ ! -f "$DEMO/dbsrv.gdb" ]; then
  echo "== creating the embedded back-office database demo/dbsrv.gdb (schema/firebird-backoffice.sql)"
  bash schema/create-firebird-database.sh "$DEMO/dbsrv.gdb"
fi
echo "== sample documents copied into demo/integration/:"
cp examples/integration/*.xml "$DEMO/integration/"
(cd "$DEMO/integration" && ls -1 ./*.xml | sed 's|^\./|   |')
echo "== one cycle: build/bin/srvIntegradorNDD --dir demo --once"
status=0
build/bin/srvIntegradorNDD --dir "$DEMO" --once || status=$?
LOG="$DEMO/Log/$(ls -t "$DEMO/Log" | head -1)"
echo "== log demo/Log/$(basename "$LOG"):"
iconv -f WINDOWS-1252 -t UTF-8 "$LOG" | tr -d '\r'
echo "== rows in the event tables of demo/dbsrv.gdb:"
isql-fb -q "$DEMO/dbsrv.gdb" <<'SQL'
select 'TOFF_EVENTO_NFCE' TABELA, count(1) LINHAS from TOFF_EVENTO_NFCE
union all select 'TOFF_EVENTO_SAT', count(1) from TOFF_EVENTO_SAT
union all select 'TFIS_EVENTO_NFCE', count(1) from TFIS_EVENTO_NFCE
union all select 'TFIS_EVENTO_SAT', count(1) from TFIS_EVENTO_SAT;
select TOFF_NUMERO_NOTA_PK NUMERO, TOFF_SERIE_NOTA_PK SERIE, TOFF_STATUS_SEFAZ_PK STATUS, TOFF_UNIDADE_FK_PK UNIDADE,
       cast(TOFF_SERIAL_VECF_PK as varchar(20)) SERIAL, TOFF_CAIXA CAIXA, TOFF_DATA DATA,
       cast(TOFF_CHAVE_ACESSO as varchar(44)) CHAVE
  from TOFF_EVENTO_NFCE order by TOFF_DATA, TOFF_NUMERO_NOTA_PK, TOFF_STATUS_SEFAZ_PK;
select TOFF_OPERACAO_PK OPERACAO, TOFF_UNIDADE_FK_PK UNIDADE, cast(TOFF_SERIAL_PK as varchar(20)) SERIAL,
       TOFF_NUMERO_CUPOM_PK COO, TOFF_DATA_PK DATA, TOFF_HORA HORA, TOFF_NUMERO_NOTA NUMERO,
       cast(TOFF_CHAVE_ACESSO as varchar(44)) CHAVE
  from TOFF_EVENTO_SAT order by TOFF_DATA_PK, TOFF_OPERACAO_PK;
SQL
echo "== files below demo/integration/ (archived into yyyymm/dd and ExpFiscal; left in place when not handled):"
(cd "$DEMO/integration" && find . -type f -name '*.xml' | sed 's|^\./||' | sort | sed 's|^|   |')
# --once exits with 1 when the cycle logged an error. Here that is expected: two sample documents
# are faulty on purpose (a business day of 31/02/2019, a truncated file). Anything else is a fault.
# (The log is read whole before it is searched: under pipefail, a grep -q that stops reading at
# its match would fail the pipeline when iconv still had more to write.)
if [ "$status" = 1 ] && ! grep -q -e "Não conectou no DBSRV" -e "Service failed" <<<"$(iconv -f WINDOWS-1252 -t UTF-8 "$LOG")"; then
  echo "== exit code 1 from --once: expected, the cycle logged the errors of the two faulty sample documents"
  exit 0
fi
echo "== exit code $status from --once"
exit "$status"
