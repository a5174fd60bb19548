#!/usr/bin/env bash
# Starts or stops the servers the tests use, on loopback, as plain background processes (no init
# system is needed). `start` writes the variables the tests read into .test-servers/env.
#   scripts/test-servers.sh start   -> source .test-servers/env
#   scripts/test-servers.sh stop
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
STATE="$ROOT/.test-servers"
FB_PORT=${INTEGRADOR_FB_PORT:-3050}
FB_PASSWORD=masterkey   # the private test server's SYSDBA password, not a product default

port_open() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

start_firebird() {
  if port_open "$FB_PORT"; then
    echo "firebird: already listening on $FB_PORT"
  else
    # The security database can be changed only while no server runs.
    echo "create or alter user SYSDBA password '$FB_PASSWORD';" |
      isql-fb -q -user SYSDBA /var/lib/firebird/3.0/system/security3.fdb >/dev/null 2>&1 || true
    install -d -o firebird -g firebird -m 0770 /run/firebird3.0 /tmp/firebird
    # Lock files left by an embedded engine run as root would keep the server from starting.
    chown -R firebird:firebird /tmp/firebird
    setpriv --reuid=firebird --regid=firebird --init-groups /usr/sbin/firebird </dev/null >>"$STATE/firebird.log" 2>&1 &
    echo $! >"$STATE/firebird.pid"
    for _ in $(seq 100); do port_open "$FB_PORT" && break; sleep 0.1; done
    port_open "$FB_PORT" || { echo "firebird: did not start"; cat "$STATE/firebird.log"; exit 1; }
    echo "firebird: started on $FB_PORT (pid $(cat "$STATE/firebird.pid"))"
  fi
  install -d -o firebird -g firebird -m 0777 "$STATE/fbdata"
}

stop_pid() {
  local file=$1 pid
  [ -f "$file" ] || return 0
  pid=$(cat "$file")
  if kill -TERM "$pid" 2>/dev/null; then
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$pid" 2>/dev/null || true
  fi
  rm -f "$file"
}

case "${1:-}" in
  start)
    mkdir -p "$STATE"
    start_firebird
    cat >"$STATE/env" <<ENV
export INTEGRADOR_FB_HOST=127.0.0.1
export INTEGRADOR_FB_PORT=$FB_PORT
export INTEGRADOR_FB_USER=SYSDBA
export INTEGRADOR_FB_PASSWORD=$FB_PASSWORD
export INTEGRADOR_FB_DBDIR=$STATE/fbdata
ENV
    ;;
  stop)
    stop_pid "$STATE/firebird.pid"
    ;;
  *)
    echo "usage: $0 start|stop" >&2
    exit 2
    ;;
esac
