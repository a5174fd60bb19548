#!/usr/bin/env bash
# Sets up this machine (Debian 12), builds the service, prepares demo/ (Parametros.ini, a local
# integration folder) and runs one integration cycle (--once) against it, then shows the log.
# SKIP_SETUP=1 skips the package installation.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
cd "$ROOT"
[ "${SKIP_SETUP:-0}" = 1 ] || bash scripts/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target srvIntegradorNDD
DEMO="$ROOT/demo"
mkdir -p "$DEMO/integration" "$DEMO/Log"
sed "s|@DEMO@|$DEMO|g" examples/embedded/Parametros.ini >"$DEMO/Parametros.ini"
echo "== one cycle: build/bin/srvIntegradorNDD --dir demo --once"
status=0
build/bin/srvIntegradorNDD --dir "$DEMO" --once || status=$?
echo "== exit code $status; log demo/Log/$(ls -t "$DEMO/Log" | head -1):"
iconv -f WINDOWS-1252 -t UTF-8 "$DEMO/Log/$(ls -t "$DEMO/Log" | head -1)" | tr -d '\r'
exit $status
