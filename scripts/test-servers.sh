#!/usr/bin/env bash
# Starts or stops the servers the tests use, on loopback, as plain background processes (no init
# system is needed). `start` writes the variables the tests read into .test-servers/env.
#   scripts/test-servers.sh start          -> source .test-servers/env
#   scripts/test-servers.sh stop           stops the servers of this checkout
#   scripts/test-servers.sh stop-started   stops only those the last `start` started itself
# Servers: Firebird 3 on 127.0.0.1:3050 (shared by every checkout of the machine) and a private
# PostgreSQL cluster in .test-servers/pgdata on 127.0.0.1:5433, the ODBC stand-in for Oracle.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
STATE="$ROOT/.test-servers"
FB_PORT=${INTEGRADOR_FB_PORT:-3050}
FB_PASSWORD=masterkey   # the private test server's SYSDBA password, not a product default
PG_PORT=${INTEGRADOR_PG_PORT:-5433}
PG_PASSWORD=masterkey   # the private cluster's superuser password, for tests only
PG_BIN=/usr/lib/postgresql/15/bin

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
    echo firebird >>"$STATE/started"
  fi
  install -d -o firebird -g firebird -m 0777 "$STATE/fbdata"
}

start_postgres() {
  if port_open "$PG_PORT"; then
    echo "postgres: already listening on $PG_PORT"
    return 0
  fi
  local data="$STATE/pgdata" run="$STATE/pgrun"
  install -d -o postgres -g postgres -m 0700 "$data"
  install -d -o postgres -g postgres "$run"
  if [ ! -f "$data/PG_VERSION" ]; then
    local pw
    pw=$(mktemp)
    printf '%s\n' "$PG_PASSWORD" >"$pw"
    chown postgres "$pw"
    runuser -u postgres -- "$PG_BIN/initdb" -D "$data" -U postgres -E UTF8 --locale=C.UTF-8 \
      --auth-host=scram-sha-256 --auth-local=peer --pwfile="$pw" >"$run/initdb.log" 2>&1 ||
      { rm -f "$pw"; cat "$run/initdb.log"; exit 1; }
    rm -f "$pw"
  fi
  runuser -u postgres -- "$PG_BIN/pg_ctl" -D "$data" -l "$run/pg.log" -w -t 30 \
    -o "-p $PG_PORT -c listen_addresses=127.0.0.1 -k $run" start >/dev/null ||
    { echo "postgres: did not start"; cat "$run/pg.log"; exit 1; }
  echo "postgres: started on $PG_PORT (pid $(head -1 "$data/postmaster.pid"))"
  echo postgres >>"$STATE/started"
}

stop_postgres() {
  local pidfile="$STATE/pgdata/postmaster.pid" pid
  [ -f "$pidfile" ] || return 0
  pid=$(head -1 "$pidfile")
  if kill -INT "$pid" 2>/dev/null; then   # fast shutdown
    for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$pid" 2>/dev/null || true
  fi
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
    : >"$STATE/started"
    start_firebird
    start_postgres
    cat >"$STATE/env" <<ENV
export INTEGRADOR_FB_HOST=127.0.0.1
export INTEGRADOR_FB_PORT=$FB_PORT
export INTEGRADOR_FB_USER=SYSDBA
export INTEGRADOR_FB_PASSWORD=$FB_PASSWORD
export INTEGRADOR_FB_DBDIR=$STATE/fbdata
export INTEGRADOR_PG_HOST=127.0.0.1
export INTEGRADOR_PG_PORT=$PG_PORT
export INTEGRADOR_PG_USER=postgres
export INTEGRADOR_PG_PASSWORD=$PG_PASSWORD
ENV
    ;;
  stop)
    stop_pid "$STATE/firebird.pid"
    stop_postgres
    ;;
  stop-started)
    if grep -qx firebird "$STATE/started" 2>/dev/null; then stop_pid "$STATE/firebird.pid"; fi
    if grep -qx postgres "$STATE/started" 2>/dev/null; then stop_postgres; fi
    rm -f "$STATE/started"
    ;;
  *)
    echo "usage: $0 start|stop|stop-started" >&2
    exit 2
    ;;
esac
