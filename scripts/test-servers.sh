#!/usr/bin/env bash
# Starts or stops the servers the tests use, on loopback, as plain background processes (no init
# system is needed). `start` writes the variables the tests read into .test-servers/env.
#   scripts/test-servers.sh start          -> source .test-servers/env
#   scripts/test-servers.sh stop           stops the servers of this checkout
#   scripts/test-servers.sh stop-started   stops only those the last `start` started itself
# Servers: a private Firebird 3 server of this checkout on 127.0.0.1:3055 (INTEGRADOR_FB_PORT), run
# from .test-servers/firebird/root with its own configuration, copy of the security database and
# lock folder, so the machine's own Firebird server, its security database and its SYSDBA password
# are left alone; and a private PostgreSQL cluster in .test-servers/pgdata on 127.0.0.1:5433, the
# ODBC stand-in for Oracle. Run as root (the servers run as the users firebird and postgres).
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
STATE="$ROOT/.test-servers"
FB_PORT=${INTEGRADOR_FB_PORT:-3055}   # not 3050, where a machine's own server listens
FB_ROOT="$STATE/firebird/root"
FB_LIBDIR=/usr/lib/x86_64-linux-gnu/firebird/3.0
FB_ETCDIR=/etc/firebird/3.0
FB_SYSTEM_SECURITY=/var/lib/firebird/3.0/system/security3.fdb   # only read, to make the copy
FB_PASSWORD=masterkey   # the private test server's SYSDBA password, not a product default
PG_PORT=${INTEGRADOR_PG_PORT:-5433}
PG_PASSWORD=masterkey   # the private cluster's superuser password, for tests only
PG_BIN=/usr/lib/postgresql/15/bin

port_open() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

# The private Firebird server: its own root folder (configuration, copy of the security database,
# lock folder, log) and the machine's binaries, libraries, plugins and messages through symlinks.
# The machine's own server, its security database, /run/firebird3.0 and /tmp/firebird are never
# touched.
fb_is_ours() {   # whether PID is a running server of this checkout's private root
  local pid=$1 environ
  if [ -z "$pid" ] || ! kill -0 "$pid" 2>/dev/null; then return 1; fi
  [ "$(readlink "/proc/$pid/exe" 2>/dev/null)" = /usr/sbin/firebird ] || return 1
  environ=$(tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null) || return 1
  grep -qxF "FIREBIRD=$FB_ROOT" <<<"$environ"
}

fb_configured_port() {   # whether the running private server was configured for FB_PORT
  grep -qxF "RemoteServicePort = $FB_PORT" "$FB_ROOT/firebird.conf" 2>/dev/null
}

fb_recorded_pid() { if [ -f "$STATE/firebird.pid" ]; then cat "$STATE/firebird.pid"; fi; }

prepare_firebird_root() {
  local n src
  install -d -m 0755 "$STATE/firebird"
  install -d -o firebird -g firebird -m 0750 "$FB_ROOT"
  install -d -o firebird -g firebird -m 0770 "$FB_ROOT/lock"
  for n in UDF firebird.msg intl lib plugins plugins.conf fbtrace.conf fbintl.conf; do
    for src in "$FB_LIBDIR/$n" "$FB_ETCDIR/$n"; do
      if [ -e "$src" ]; then ln -sfn "$src" "$FB_ROOT/$n"; break; fi
    done
    [ -e "$FB_ROOT/$n" ] || { echo "firebird: $n not found in $FB_LIBDIR or $FB_ETCDIR"; exit 1; }
  done
  cat >"$FB_ROOT/firebird.conf" <<CONF
# Private test server of $ROOT (written by scripts/test-servers.sh)
RemoteServicePort = $FB_PORT
RemoteBindAddress = 127.0.0.1
SecurityDatabase = $FB_ROOT/security3.fdb
UdfAccess = None
CONF
  cat >"$FB_ROOT/databases.conf" <<CONF
security.db = $FB_ROOT/security3.fdb
{
	RemoteAccess = false
}
CONF
  if [ ! -f "$FB_ROOT/security3.fdb" ]; then
    cp "$FB_SYSTEM_SECURITY" "$FB_ROOT/security3.fdb.new"
    mv "$FB_ROOT/security3.fdb.new" "$FB_ROOT/security3.fdb"
  fi
  chown firebird:firebird "$FB_ROOT/firebird.conf" "$FB_ROOT/databases.conf" "$FB_ROOT/security3.fdb"
  chmod 0640 "$FB_ROOT/firebird.conf" "$FB_ROOT/databases.conf"
  chmod 0660 "$FB_ROOT/security3.fdb"
  # Lock files left by an earlier run under another user would keep the server from starting.
  chown -R firebird:firebird "$FB_ROOT/lock"
  # The copy's SYSDBA password, set while no server uses it: an embedded engine run as the server's
  # user with this root (so the copy is the security database in use) and this lock folder.
  echo "create or alter user SYSDBA password '$FB_PASSWORD';" |
    env -u ISC_USER -u ISC_PASSWORD FIREBIRD="$FB_ROOT" FIREBIRD_LOCK="$FB_ROOT/lock" \
      setpriv --reuid=firebird --regid=firebird --init-groups \
      isql-fb -q -b -user SYSDBA "$FB_ROOT/security3.fdb" >"$STATE/firebird-password.log" 2>&1 ||
    { echo "firebird: could not set the password in $FB_ROOT/security3.fdb"; cat "$STATE/firebird-password.log"; exit 1; }
}

start_firebird() {
  local pid
  pid=$(fb_recorded_pid)
  if port_open "$FB_PORT"; then
    if fb_is_ours "$pid" && fb_configured_port; then
      echo "firebird: private server already running on $FB_PORT (pid $pid)"
    else
      echo "firebird: port $FB_PORT is taken by another program; set INTEGRADOR_FB_PORT to a free port" >&2
      exit 1
    fi
  else
    # A server of ours that does not answer on this port (another port, or hung) is replaced.
    if fb_is_ours "$pid"; then
      echo "firebird: stopping the private server $pid, which does not answer on $FB_PORT"
      stop_firebird
    fi
    rm -f "$STATE/firebird.pid"
    prepare_firebird_root
    # The port comes from the private firebird.conf: `-p PORT` would make the server ignore
    # RemoteBindAddress and listen on every interface.
    FIREBIRD="$FB_ROOT" FIREBIRD_LOCK="$FB_ROOT/lock" \
      setpriv --reuid=firebird --regid=firebird --init-groups /usr/sbin/firebird \
      </dev/null >>"$STATE/firebird.log" 2>&1 &
    pid=$!   # setpriv execs, so this is the server's own PID
    echo "$pid" >"$STATE/firebird.pid"
    for _ in $(seq 100); do
      port_open "$FB_PORT" && break
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    if ! port_open "$FB_PORT" || ! fb_is_ours "$pid"; then
      echo "firebird: did not start on $FB_PORT"
      cat "$STATE/firebird.log" "$FB_ROOT/firebird.log" 2>/dev/null | tail -30
      stop_firebird
      exit 1
    fi
    echo "firebird: private server started on 127.0.0.1:$FB_PORT (pid $pid, root $FB_ROOT)"
    echo firebird >>"$STATE/started"
  fi
  install -d -o firebird -g firebird -m 0777 "$STATE/fbdata"
}

stop_firebird() {   # TERM, up to 5 s, then KILL; only a server of this checkout's private root
  local pid
  pid=$(fb_recorded_pid)
  if fb_is_ours "$pid"; then
    kill -TERM "$pid" 2>/dev/null || true
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$pid" 2>/dev/null || true
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  fi
  rm -f "$STATE/firebird.pid"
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
export INTEGRADOR_FB_PID=$(fb_recorded_pid)
export INTEGRADOR_PG_HOST=127.0.0.1
export INTEGRADOR_PG_PORT=$PG_PORT
export INTEGRADOR_PG_USER=postgres
export INTEGRADOR_PG_PASSWORD=$PG_PASSWORD
ENV
    ;;
  stop)
    stop_firebird
    stop_postgres
    ;;
  stop-started)
    if grep -qx firebird "$STATE/started" 2>/dev/null; then stop_firebird; fi
    if grep -qx postgres "$STATE/started" 2>/dev/null; then stop_postgres; fi
    rm -f "$STATE/started"
    ;;
  *)
    echo "usage: $0 start|stop|stop-started" >&2
    exit 2
    ;;
esac
