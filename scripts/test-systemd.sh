#!/usr/bin/env bash
# Proves the installed Debian package under a real systemd, PID 1 of a container of its own (a
# Debian 12 root; its own PID, mount, UTS and IPC namespaces; the host's network), as root:
#   scripts/test-systemd.sh [srvintegradorndd_<version>_amd64.deb]   (none: scripts/package.sh builds it)
# The root is a tarball cached outside the repository (INTEGRADOR_SYSTEMD_CACHE, default
# /var/cache/srvintegradorndd-tests), made once by mmdebstrap with systemd, dbus, procps, every
# package the .deb depends on, firebird3.0-utils (isql-fb) and prometheus (promtool), so the
# package installs without the network; each run unpacks it afresh. In the container, as an
# operator would:
#   - "apt-get install ./<the .deb>"; a trial folder under /var/lib/srvintegradorndd owned by
#     srvintegrador with the embedded example (Intervalo=1, ArquivoMetricas), its database made
#     by the installed schema script, the good sample documents and a truncated one; --check as
#     srvintegrador passes; /INSTALL as root writes, loads and enables the unit;
#   - "systemctl start": the unit becomes active only after the first cycle, its main process
#     runs as srvintegrador without capabilities, with no_new_privs and a seccomp filter; the
#     status line tells the last cycle and when the next one is due (a minute after its end);
#     "journalctl -p err" names the truncated file and no good one; the metrics file passes
#     "promtool check metrics", agrees with the status line and moves on with the next cycle;
#     then every good document is archived into its day folder and ExpFiscal, and only the
#     truncated one waits in the integration folder (it goes to ERRO after QtdeDiasErro days);
#   - the watchdog: WatchdogUSec is what the service derives from its configuration; with a
#     drop-in of WatchdogSec=20 the waiting service outlives WatchdogSec (its heartbeats), and
#     once stopped with SIGSTOP it is killed for the watchdog and restarted; after SIGKILL too;
#   - "systemctl stop": exit status 0, Result=success, and the daily log (Windows-1252, CR LF)
#     ends with "#Sistema finalizado".
# Every wait is bounded and fails with a message. At the end, also on failure, the container's
# systemd is killed (its namespaces go with it), and the scratch root and the empty cgroups it
# left are removed; nothing of the host is installed or changed, but the cached tarball.

# "A && B || fail ..." is meant (fail exits), and so are the single-quoted "sh -c" texts.
# shellcheck disable=SC2015,SC2016
set -euo pipefail
REPO=$(cd "$(dirname "$0")/.." && pwd)
cd "$REPO"
CACHE=${INTEGRADOR_SYSTEMD_CACHE:-/var/cache/srvintegradorndd-tests}
SUITE=bookworm
MIRRORS=(
  "deb http://deb.debian.org/debian $SUITE main"
  "deb http://deb.debian.org/debian $SUITE-updates main"
  "deb http://deb.debian.org/debian-security $SUITE-security main"
)
# Besides the package's dependencies: systemd as PID 1 and its bus, ps, isql-fb for the schema
# script, promtool for the metrics file.
EXTRA=(systemd systemd-sysv dbus procps firebird3.0-utils prometheus)
# Units of the image that must not run in the container: a getty on the host's console, the
# first-boot prompts, and the Prometheus server that comes with promtool.
MASKED=(getty.target console-getty.service systemd-firstboot.service prometheus.service)
TRIAL=/var/lib/srvintegradorndd/trial
BAD=nfce400-truncada_env.xml

FAILED=0
# The unit's journal and the daily log first (once the unit exists), then the verdict.
fail() {
  show_logs
  FAILED=1
  echo "test-systemd: FAIL: $*" >&2
  exit 1
}
step() { echo "== $*"; }

[ "$(id -u)" -eq 0 ] || { echo "$0: must run as root (it builds and boots a container)" >&2; exit 2; }
for tool in unshare nsenter tar; do
  command -v "$tool" >/dev/null || { echo "$0: $tool is missing" >&2; exit 2; }
done

SCRATCH=""
UNSHARE_PID=""
INIT_PID=""
SHOW_LOGS=0
CGROUPS_BEFORE=""

# The cgroup folders of the kinds a systemd makes (its slices and scopes): those this run's systemd
# made on the host outlive it, empty, and are removed deepest first.
cgroup_folders() {
  find /sys/fs/cgroup -mindepth 2 -type d \( -name '*.slice' -o -name '*.scope' -o -name '*.service' \) 2>/dev/null | sort
}

show_logs() {
  [ "$SHOW_LOGS" = 1 ] && [ -n "$INIT_PID" ] && kill -0 "$INIT_PID" 2>/dev/null || return 0
  echo "-- journal of $UNIT (last 60 lines):" >&2
  inside journalctl --no-pager -u "$UNIT" -n 60 >&2 || true
  local log
  log=$(daily_log)
  if [ -n "$log" ]; then
    echo "-- daily log $(basename "$log") (last 40 lines):" >&2
    iconv -f WINDOWS-1252 -t UTF-8 "$log" | tr -d '\r' | tail -n 40 >&2 || true
  fi
}

cleanup() {
  local status=$?
  set +e
  if [ "$status" -ne 0 ] && [ "$FAILED" = 0 ]; then
    show_logs
    echo "test-systemd: FAIL: exit status $status (a command failed; see above)" >&2
  fi
  if [ -n "$INIT_PID" ]; then
    kill -KILL "$INIT_PID" 2>/dev/null
  fi
  if [ -n "$UNSHARE_PID" ]; then
    local tries=0
    while kill -0 "$UNSHARE_PID" 2>/dev/null && [ "$tries" -lt 100 ]; do
      sleep 0.1
      tries=$((tries + 1))
    done
    if kill -0 "$UNSHARE_PID" 2>/dev/null; then
      echo "test-systemd: the container did not end; $SCRATCH is left in place" >&2
      SCRATCH=""
    fi
    wait "$UNSHARE_PID" 2>/dev/null
  fi
  if [ -n "$CGROUPS_BEFORE" ]; then
    comm -13 "$CGROUPS_BEFORE" <(cgroup_folders) | sort -r | while read -r folder; do rmdir "$folder" 2>/dev/null; done
  fi
  if [ -n "$SCRATCH" ]; then
    if findmnt -rn -o TARGET | grep -qF "$SCRATCH"; then
      echo "test-systemd: mounts remain below $SCRATCH; it is left in place" >&2
    else
      rm -rf --one-file-system -- "$SCRATCH"
    fi
  fi
  exit "$status"
}
trap cleanup EXIT

# Runs a command inside the container (its namespaces and root), with a plain environment.
inside() {
  nsenter -t "$INIT_PID" -m -p -u -i -r -w -- /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 "$@"
}
as_service() { inside runuser -u srvintegrador -- env FIREBIRD_LOCK="$TRIAL/.firebird-lock" "$@"; }

# The newest daily log of the trial, as the host sees it ("" when there is none).
daily_log() {
  [ -n "$SCRATCH" ] && [ -d "$SCRATCH/root$TRIAL/Log" ] || return 0
  find "$SCRATCH/root$TRIAL/Log" -maxdepth 1 -type f -name 'Log_*.txt' -printf '%T@ %p\n' | sort -n | tail -n 1 |
    cut -d' ' -f2-
}

# wait_for SECONDS COMMAND...: runs COMMAND every second until it succeeds; false once SECONDS
# have passed without.
wait_for() {
  local deadline=$((SECONDS + $1))
  shift
  until "$@"; do
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 1
  done
}

prop() { inside systemctl show -P "$1" "$UNIT"; }

step "package"
DEB=${1:-}
if [ -z "$DEB" ]; then
  DEB=$(bash scripts/package.sh 2>/dev/null | tail -n 1)
fi
[ -f "$DEB" ] || fail "no package file: $DEB"
DEB=$(realpath "$DEB")
VERSION=$(dpkg-deb -f "$DEB" Version)
DEPENDS=$(dpkg-deb -f "$DEB" Depends)
# Each dependency's name (the first of alternatives, without version or architecture).
mapfile -t PACKAGES < <(
  { tr ',' '\n' <<<"$DEPENDS" | sed -e 's/|.*//' -e 's/(.*)//' -e 's/:.*//' -e 's/[[:space:]]//g'
    printf '%s\n' "${EXTRA[@]}"; } | grep -v '^$' | sort -u
)
echo "   $(basename "$DEB"); the root image holds ${PACKAGES[*]}"

HASH=$(printf '%s\n' "$SUITE" "${MIRRORS[@]}" "${PACKAGES[@]}" | sha256sum | cut -c1-16)
IMAGE="$CACHE/$SUITE-$HASH.tar"
if [ -f "$IMAGE" ]; then
  step "root image: $IMAGE (cached)"
else
  step "root image: mmdebstrap into $IMAGE"
  command -v mmdebstrap >/dev/null || fail "mmdebstrap is missing (scripts/setup.sh installs it)"
  mkdir -p "$CACHE"
  START=$SECONDS
  INCLUDE=$(IFS=,; echo "${PACKAGES[*]}")
  PART=$IMAGE.part.$$
  mmdebstrap --quiet --variant=minbase --include="$INCLUDE" --format=tar "$SUITE" "$PART" "${MIRRORS[@]}" \
    </dev/null >"$PART.log" 2>&1 || { tail -n 30 "$PART.log" >&2; rm -f "$PART" "$PART.log"; fail "mmdebstrap"; }
  mv "$PART" "$IMAGE"
  rm -f "$PART.log"
  echo "   made in $((SECONDS - START)) s, $(du -m "$IMAGE" | cut -f1) MB"
fi

step "unpack the root image into a scratch folder"
SCRATCH=$(mktemp -d -t srvintegradorndd-systemd.XXXXXX)
ROOTFS=$SCRATCH/root
mkdir "$ROOTFS"
tar -C "$ROOTFS" --numeric-owner --xattrs --xattrs-include='*' -xpf "$IMAGE"
chmod 755 "$SCRATCH" "$ROOTFS"
for unit in "${MASKED[@]}"; do ln -sfn /dev/null "$ROOTFS/etc/systemd/system/$unit"; done
tr -d '-' </proc/sys/kernel/random/uuid >"$ROOTFS/etc/machine-id"
echo srvintegrador-test >"$ROOTFS/etc/hostname"
cp "$DEB" "$ROOTFS/root/"
cat >"$SCRATCH/boot.sh" <<'EOF'
#!/bin/sh
# PID 1 of new PID and mount namespaces: the root folder $1 becomes "/", then systemd starts.
set -e
R=$1
mount --make-rprivate /
mount --bind "$R" "$R"
mount -t proc proc "$R/proc"
mount --rbind /sys "$R/sys"
mount --rbind /dev "$R/dev"
mount -t tmpfs tmpfs "$R/run"
mount -t tmpfs tmpfs "$R/tmp"
mkdir -p "$R/oldroot"
cd "$R"
pivot_root . oldroot
umount -l /oldroot
rmdir /oldroot
exec /usr/bin/env -i container=other /lib/systemd/systemd --system --log-target=journal
EOF

step "boot systemd as PID 1 of a container"
CGROUPS_BEFORE=$SCRATCH/cgroups-before
cgroup_folders >"$CGROUPS_BEFORE"
unshare --pid --mount --uts --ipc --fork sh "$SCRATCH/boot.sh" "$ROOTFS" </dev/null >"$SCRATCH/boot.log" 2>&1 &
UNSHARE_PID=$!
init_started() {
  INIT_PID=$(awk '{ print $1 }' "/proc/$UNSHARE_PID/task/$UNSHARE_PID/children" 2>/dev/null)
  [ -n "$INIT_PID" ] && [ "$(cat "/proc/$INIT_PID/comm" 2>/dev/null)" = systemd ]
}
wait_for 20 init_started || fail "systemd did not start in the container within 20 s: $(tail -n 5 "$SCRATCH/boot.log")"
system_up() {
  local state
  state=$(inside systemctl is-system-running 2>/dev/null) || true
  case "$state" in running | degraded) return 0 ;; *) return 1 ;; esac
}
wait_for 60 system_up ||
  fail "the container's systemd is $(inside systemctl is-system-running 2>&1) after 60 s, not running or degraded"
echo "   systemd $(inside systemctl --version | head -n 1 | cut -d' ' -f2) is PID 1 (host PID $INIT_PID): $(inside systemctl is-system-running 2>&1)"
if [ "$(inside systemctl is-system-running 2>&1)" = degraded ]; then
  echo "   failed units: $(inside systemctl --failed --no-legend --plain | awk '{ print $1 }' | tr '\n' ' ')"
fi

step "apt-get install ./$(basename "$DEB") in the container"
inside sh -c 'cd /root && DEBIAN_FRONTEND=noninteractive timeout 300 apt-get install -y -qq --no-install-recommends "./$1"' \
  sh "$(basename "$DEB")" >"$SCRATCH/install.log" 2>&1 ||
  { tail -n 30 "$SCRATCH/install.log" >&2; fail "apt-get install ./$(basename "$DEB") in the container"; }
[ "$(inside getent passwd srvintegrador | cut -d: -f6,7)" = "/var/lib/srvintegradorndd:/usr/sbin/nologin" ] ||
  fail "the account srvintegrador"
[ "$(inside /usr/bin/srvIntegradorNDD --version)" = "srvIntegradorNDD $VERSION" ] || fail "srvIntegradorNDD --version"

step "a trial folder: the embedded example, Intervalo=1, a metrics file, the samples and $BAD"
SHARE=/usr/share/srvintegradorndd
inside install -d -o srvintegrador -g srvintegrador -m 0750 "$TRIAL"
as_service mkdir -p "$TRIAL/integration" "$TRIAL/.firebird-lock" "$TRIAL/metrics"
METRICS=$TRIAL/metrics/srvintegrador.prom
as_service sh -c 'sed -e "s|@DEMO@|$1|g" -e "s|^Intervalo=.*|Intervalo=1|" -e "/^\[Params\]/a ArquivoMetricas=$2" "$3" >"$1/Parametros.ini"' \
  sh "$TRIAL" "$METRICS" "$SHARE/examples/embedded/Parametros.ini"
INI=$ROOTFS$TRIAL/Parametros.ini
grep -qx 'Intervalo=1' "$INI" && grep -qxF "ArquivoMetricas=$METRICS" "$INI" || fail "Parametros.ini of the trial: $(cat "$INI")"
as_service env ISC_USER=SYSDBA timeout 120 bash "$SHARE/schema/create-firebird-database.sh" "$TRIAL/dbsrv.gdb" ||
  fail "the schema script"
GOOD=()
for f in "$ROOTFS$SHARE"/examples/integration/*.xml; do
  case "$f" in *-data-invalida_* | *-truncada_*) continue ;; esac
  GOOD+=("$(basename "$f")")
done
[ "${#GOOD[@]}" -gt 0 ] && [ -f "$ROOTFS$SHARE/examples/integration/$BAD" ] || fail "the package's sample documents"
as_service cp "${GOOD[@]/#/$SHARE/examples/integration/}" "$SHARE/examples/integration/$BAD" "$TRIAL/integration/"
echo "   ${#GOOD[@]} good document(s) and $BAD in $TRIAL/integration/"

step "srvIntegradorNDD --dir $TRIAL --check, as srvintegrador"
as_service timeout 120 /usr/bin/srvIntegradorNDD --dir "$TRIAL" --check >"$SCRATCH/check.txt" 2>&1 || { cat "$SCRATCH/check.txt"; fail "--check"; }
grep -q '^All checks passed\.$' "$SCRATCH/check.txt" || { cat "$SCRATCH/check.txt"; fail "--check did not pass"; }

step "srvIntegradorNDD --dir $TRIAL /INSTALL, as root"
inside timeout 120 /usr/bin/srvIntegradorNDD --dir "$TRIAL" /INSTALL >"$SCRATCH/install-unit.txt" 2>&1 ||
  { cat "$SCRATCH/install-unit.txt"; fail "/INSTALL"; }
UNIT=srvIntegradorNDD.service  # SrvID is empty in the example
UNIT_FILE=$ROOTFS/etc/systemd/system/$UNIT
grep -qxF "Service installed successfully: /etc/systemd/system/$UNIT" "$SCRATCH/install-unit.txt" ||
  fail "/INSTALL: $(cat "$SCRATCH/install-unit.txt")"
[ -f "$UNIT_FILE" ] || fail "/INSTALL wrote no $UNIT_FILE"
SHOW_LOGS=1
[ "$(inside systemctl is-enabled "$UNIT")" = enabled ] || fail "$UNIT is not enabled after /INSTALL"
[ "$(prop LoadState)" = loaded ] || fail "$UNIT is not loaded after /INSTALL (daemon-reload)"
for line in 'Type=notify' 'User=srvintegrador' "ReadWritePaths=\"-$TRIAL/metrics\""; do
  grep -qxF "$line" "$UNIT_FILE" || fail "the unit lacks $line"
done
WATCHDOG=$(sed -n 's/^WatchdogSec=//p' "$UNIT_FILE")
# The example keeps every time-out at its default: the longest wait is an exchange of 300 s.
[ "$WATCHDOG" = $((2 * (300 + 30))) ] || fail "WatchdogSec=$WATCHDOG in the unit, not 2 x (300 + 30)"
echo "   $UNIT enabled, WatchdogSec=$WATCHDOG"

step "systemctl start $UNIT: active, confined"
START=$SECONDS
inside timeout 120 systemctl start "$UNIT" ||
  fail "systemctl start $UNIT: $(prop ActiveState)/$(prop SubState), Result=$(prop Result)"
[ "$(prop ActiveState)" = active ] || fail "$UNIT is $(prop ActiveState) after the start"
# What the first cycle left, taken at once: the next cycle is a minute away.
STATUS_TEXT=$(prop StatusText)
cp -p "$ROOTFS$METRICS" "$SCRATCH/first.prom" 2>/dev/null || fail "no metrics file $METRICS once $UNIT is active"
# READY comes after the first cycle: its metrics file was written before systemd saw the unit active.
ACTIVE_AT=$(inside systemctl show -P ActiveEnterTimestamp --timestamp=us+utc "$UNIT" | cut -d' ' -f2-)
ACTIVE_AT=$(date -d "$ACTIVE_AT" +%s.%6N)
WRITTEN_AT=$(stat -c %.6Y "$SCRATCH/first.prom")
awk -v w="$WRITTEN_AT" -v a="$ACTIVE_AT" 'BEGIN { exit !(w <= a) }' ||
  fail "$UNIT became active at $ACTIVE_AT, before its first cycle wrote the metrics file at $WRITTEN_AT"
echo "   active after $((SECONDS - START)) s; the first cycle's metrics file was written before (READY after the first cycle)"
MAIN=$(prop MainPID)
[ "$MAIN" -gt 0 ] || fail "no MainPID"
STATUS_FILE=$(inside cat "/proc/$MAIN/status")
SERVICE_UID=$(inside id -u srvintegrador)
field() { awk -v k="$1:" '$1 == k { $1 = ""; sub(/^ /, ""); print }' <<<"$STATUS_FILE"; }
[ "$(field Uid | tr -s '\t ' ' ')" = "$SERVICE_UID $SERVICE_UID $SERVICE_UID $SERVICE_UID" ] ||
  fail "the main process runs with Uid $(field Uid), not srvintegrador ($SERVICE_UID)"
[ "$(field CapEff)" = 0000000000000000 ] || fail "the main process has CapEff $(field CapEff)"
[ "$(field CapBnd)" = 0000000000000000 ] || fail "the main process has CapBnd $(field CapBnd)"
[ "$(field NoNewPrivs)" = 1 ] || fail "the main process has NoNewPrivs $(field NoNewPrivs)"
[ "$(field Seccomp)" = 2 ] || fail "the main process has Seccomp $(field Seccomp), not 2 (a filter)"
echo "   MainPID $MAIN: user srvintegrador, CapEff and CapBnd 0, NoNewPrivs 1, Seccomp 2"

step "the status line tells the last cycle"
STAMP='([0-9]{2})/([0-9]{2})/([0-9]{4}) ([0-9]{2}:[0-9]{2}:[0-9]{2})'
FOLDER_RE=$(sed 's/[][\.*^$+?(){}|/]/\\&/g' <<<"$TRIAL/integration/")
STATUS_RE="^Último ciclo: $STAMP a $STAMP\. Resumo importação: $FOLDER_RE: ([0-9]+) importado\(s\), ([0-9]+) arquivado\(s\), ([0-9]+) aguardando, 0 movido\(s\) para ERRO, 0 movido\(s\) para OLD \(([0-9]+) erro\(s\)\)\. Próximo ciclo: $STAMP\.$"
# status_fields TEXT: the cycle's end, the next cycle (Unix seconds, the container's clock),
# imported, archived, waiting, errors; false when TEXT is not a last cycle's line.
status_fields() {
  [[ "$1" =~ $STATUS_RE ]] || return 1
  local m=("${BASH_REMATCH[@]}")
  echo "$(inside date -d "${m[7]}-${m[6]}-${m[5]} ${m[8]}" +%s) $(inside date -d "${m[15]}-${m[14]}-${m[13]} ${m[16]}" +%s)" \
    "${m[9]} ${m[10]} ${m[11]} ${m[12]}"
}
FIELDS=$(status_fields "$STATUS_TEXT") || fail "not the status line of a cycle: $STATUS_TEXT"
read -r END NEXT IMPORTED ARCHIVED WAITING ERRORS <<<"$FIELDS"
[ $((NEXT - END)) = 60 ] || fail "the next cycle is due $((NEXT - END)) s after the last one's end, not Intervalo=1 minute"
[ "$ERRORS" -gt 0 ] || fail "the status line counts no error entry of the import: $STATUS_TEXT"
[ "$ARCHIVED" -gt 0 ] && [ "$WAITING" -ge 1 ] || fail "the first cycle archived $ARCHIVED and left $WAITING file(s)"
# Outputs are read whole before they are searched: under pipefail, a grep -q that stops reading at
# its match fails the pipeline when the writer still had more to write.
unit_status=$(inside systemctl status --no-pager "$UNIT" 2>/dev/null) || true
grep -qF "Status: \"$STATUS_TEXT\"" <<<"$unit_status" ||
  fail "systemctl status does not show the status line"
echo "   $STATUS_TEXT"

step "journalctl -u $UNIT -p err: the entries of $BAD, none of the good documents"
inside journalctl --no-pager -q -o cat -u "$UNIT" -p err >"$SCRATCH/errors.txt"
grep -qF "$TRIAL/integration/$BAD: " "$SCRATCH/errors.txt" || { cat "$SCRATCH/errors.txt"; fail "no error entry names $BAD"; }
for f in "${GOOD[@]}"; do
  ! grep -qF "$f" "$SCRATCH/errors.txt" || { cat "$SCRATCH/errors.txt"; fail "an error entry names the good document $f"; }
done
inside journalctl --no-pager -q -o cat -u "$UNIT" -p info >"$SCRATCH/info.txt"
grep -qF 'Resumo importação: ' "$SCRATCH/info.txt" || fail "the journal lacks the import's summary line"
sed 's/^/   /' "$SCRATCH/errors.txt" | head -n 5

step "the metrics file: promtool check metrics, and the next cycle moves it on"
# metric FILE NAME [LABEL]: the value of the series NAME (with LABEL among its labels).
metric() {
  awk -v n="$2" -v l="${3:-}" 'index($1, n "{") == 1 && (l == "" || index($1, l) > 0) { print $NF }' "$1"
}
check_metrics() {
  inside sh -c 'promtool check metrics <"$1"' sh "$METRICS" >"$SCRATCH/promtool.txt" 2>&1 ||
    { cat "$SCRATCH/promtool.txt"; fail "promtool check metrics $METRICS $1"; }
}
check_metrics "after the first cycle"
FIRST=$SCRATCH/first.prom
FOLDER_LABEL="folder=\"$TRIAL/integration/\""
[ "$(metric "$FIRST" srvintegrador_cycles_total)" = 1 ] || fail "srvintegrador_cycles_total is not 1 after the first cycle"
[ "$(metric "$FIRST" srvintegrador_import_files_total "outcome=\"imported\"")" = "$IMPORTED" ] &&
  [ "$(metric "$FIRST" srvintegrador_import_files_total "outcome=\"archived\"")" = "$ARCHIVED" ] &&
  [ "$(metric "$FIRST" srvintegrador_import_waiting_files "$FOLDER_LABEL")" = "$WAITING" ] &&
  [ "$(metric "$FIRST" srvintegrador_step_errors_total 'step="import"')" = "$ERRORS" ] ||
  { cat "$FIRST"; fail "the metrics of the first cycle differ from its status line"; }
FIRST_END=$(metric "$FIRST" srvintegrador_last_cycle_end_timestamp_seconds)
FIRST_END=${FIRST_END%.*}
# The metric holds the end to the millisecond, the status line its whole second; the metric is
# taken a moment after the status line's time, which may be the next second.
[ $((FIRST_END - END)) -ge 0 ] && [ $((FIRST_END - END)) -le 1 ] ||
  fail "srvintegrador_last_cycle_end_timestamp_seconds $FIRST_END, the status line says the cycle ended at $END"
echo "   valid; the first cycle: $IMPORTED imported, $ARCHIVED archived, $WAITING waiting, $ERRORS error entr(ies), as its status line says"
next_cycle() {
  local end
  end=$(metric "$ROOTFS$METRICS" srvintegrador_last_cycle_end_timestamp_seconds 2>/dev/null) || return 1
  [ -n "$end" ] && [ "${end%.*}" -gt "$FIRST_END" ]
}
START=$SECONDS
wait_for 100 next_cycle || fail "the metrics file did not move on with a second cycle within 100 s (Intervalo=1)"
check_metrics "after the second cycle"
cp "$ROOTFS$METRICS" "$SCRATCH/second.prom"
SECOND=$SCRATCH/second.prom
CYCLES=$(metric "$SECOND" srvintegrador_cycles_total)
[ "$CYCLES" -ge 2 ] || fail "srvintegrador_cycles_total $CYCLES after the second cycle"
# The documents the first cycle left (a cancellation whose sale it stored later in the same
# scan) are imported by the next one; only the truncated file waits.
[ "$(metric "$SECOND" srvintegrador_import_files_total "outcome=\"archived\"")" = "${#GOOD[@]}" ] &&
  [ "$(metric "$SECOND" srvintegrador_import_waiting_files "$FOLDER_LABEL")" = 1 ] &&
  [ "$(metric "$SECOND" srvintegrador_import_files_total "outcome=\"erro\"")" = 0 ] ||
  { cat "$SECOND"; fail "after the second cycle: not every good document archived, or not only $BAD waiting"; }
STATUS_TEXT=$(prop StatusText)
FIELDS=$(status_fields "$STATUS_TEXT") || fail "not the status line of a cycle: $STATUS_TEXT"
read -r END2 _ _ _ WAITING2 ERRORS2 <<<"$FIELDS"
[ "$END2" -gt "$END" ] && [ "$WAITING2" = 1 ] && [ "$ERRORS2" -gt 0 ] ||
  fail "the status line after the second cycle: $STATUS_TEXT"
echo "   moved on after $((SECONDS - START)) s: last cycle end $FIRST_END -> $(metric "$SECOND" srvintegrador_last_cycle_end_timestamp_seconds)," \
  "$CYCLES cycles, ${#GOOD[@]} archived, 1 waiting"
echo "   $STATUS_TEXT"

step "the documents: the good ones archived, $BAD still waiting"
INTEGRATION=$ROOTFS$TRIAL/integration
for f in "${GOOD[@]}"; do
  [ ! -e "$INTEGRATION/$f" ] || fail "$f is still in the integration folder"
  n=$(find "$INTEGRATION" -mindepth 3 -maxdepth 3 -path "$INTEGRATION/[0-9][0-9][0-9][0-9][0-9][0-9]/[0-9][0-9]/$f" | wc -l)
  [ "$n" = 1 ] || fail "$f is in $n day folder(s) (yyyymm/dd), not 1"
  [ -f "$INTEGRATION/ExpFiscal/$f" ] || fail "$f has no ExpFiscal copy"
done
[ -f "$INTEGRATION/$BAD" ] || fail "$BAD left the integration folder"
[ -z "$(find "$INTEGRATION" -name "$BAD" -path '*ERRO*')" ] || fail "$BAD went to ERRO (it is younger than QtdeDiasErro)"
echo "   ${#GOOD[@]} in yyyymm/dd and ExpFiscal; $BAD stays (it reaches ERRO only after QtdeDiasErro days)"

step "the watchdog: WatchdogUSec as derived, then WatchdogSec=20 and a stopped main process"
usec_of() { inside systemd-analyze timespan "$1" | awk '$1 == "μs:" { print $2 }'; }
USEC=$(prop WatchdogUSec)
[ "$(usec_of "$USEC")" = $((WATCHDOG * 1000000)) ] || fail "WatchdogUSec=$USEC, not the unit's ${WATCHDOG} s"
echo "   WatchdogUSec=$USEC (${WATCHDOG} s)"
mkdir -p "$UNIT_FILE.d"
printf '[Service]\nWatchdogSec=20\n' >"$UNIT_FILE.d/watchdog.conf"
inside systemctl daemon-reload
inside timeout 120 systemctl restart "$UNIT" || fail "systemctl restart $UNIT with WatchdogSec=20"
NEW=$(prop MainPID)
[ "$(prop ActiveState)" = active ] && [ "$NEW" -gt 0 ] && [ "$NEW" != "$MAIN" ] || fail "$UNIT is not running again after the restart"
MAIN=$NEW
[ "$(usec_of "$(prop WatchdogUSec)")" = 20000000 ] || fail "WatchdogUSec=$(prop WatchdogUSec) with the drop-in, not 20 s"
RESTARTS=$(prop NRestarts)
# The heartbeat: waiting for its next cycle, the service stays alive past WatchdogSec.
sleep 30
[ "$(prop MainPID)" = "$MAIN" ] && [ "$(prop ActiveState)" = active ] && [ "$(prop NRestarts)" = "$RESTARTS" ] ||
  fail "$UNIT was killed while it waited for its next cycle (no heartbeat within WatchdogSec=20)"
echo "   with WatchdogSec=20, MainPID $MAIN still runs after 30 s of waiting (heartbeats)"
restarted_from() {
  local pid
  pid=$(prop MainPID)
  [ "$(prop ActiveState)" = active ] && [ "${pid:-0}" -gt 0 ] && [ "$pid" != "$1" ]
}
SINCE=$(inside date '+%Y-%m-%d %H:%M:%S')
inside kill -STOP "$MAIN"
START=$SECONDS
wait_for 90 restarted_from "$MAIN" ||
  fail "90 s after SIGSTOP of its main process $MAIN, $UNIT is $(prop ActiveState) with MainPID $(prop MainPID)"
[ "$(prop NRestarts)" -gt "$RESTARTS" ] || fail "NRestarts $(prop NRestarts), was $RESTARTS"
inside journalctl --no-pager -q -o cat -u "$UNIT" --since "$SINCE" >"$SCRATCH/watchdog.txt"
grep -qF "$UNIT: Watchdog timeout (limit 20s)!" "$SCRATCH/watchdog.txt" &&
  grep -qF "$UNIT: Failed with result 'watchdog'." "$SCRATCH/watchdog.txt" ||
  { cat "$SCRATCH/watchdog.txt"; fail "the journal does not say the watchdog timed out"; }
echo "   MainPID $MAIN stopped (SIGSTOP); active again after $((SECONDS - START)) s with MainPID $(prop MainPID)," \
  "NRestarts $RESTARTS -> $(prop NRestarts); the journal:"
grep -F "$UNIT: " "$SCRATCH/watchdog.txt" | sed 's/^/     /'

step "SIGKILL of the main process: restarted"
MAIN=$(prop MainPID)
RESTARTS=$(prop NRestarts)
SINCE=$(inside date '+%Y-%m-%d %H:%M:%S')
inside kill -KILL "$MAIN"
wait_for 90 restarted_from "$MAIN" ||
  fail "90 s after SIGKILL of its main process $MAIN, $UNIT is $(prop ActiveState) with MainPID $(prop MainPID)"
[ "$(prop NRestarts)" -gt "$RESTARTS" ] || fail "NRestarts $(prop NRestarts) after SIGKILL, was $RESTARTS"
inside journalctl --no-pager -q -o cat -u "$UNIT" --since "$SINCE" >"$SCRATCH/kill.txt"
grep -qF "$UNIT: Main process exited, code=killed, status=9/KILL" "$SCRATCH/kill.txt" ||
  { cat "$SCRATCH/kill.txt"; fail "the journal does not say the main process was killed"; }
echo "   new MainPID $(prop MainPID), NRestarts $RESTARTS -> $(prop NRestarts)"

step "systemctl stop $UNIT: Result=success, the daily log ends with #Sistema finalizado"
MAIN=$(prop MainPID)
inside timeout 120 systemctl stop "$UNIT" || fail "systemctl stop $UNIT did not end within 120 s"
[ "$(prop ActiveState)" = inactive ] || fail "$UNIT is $(prop ActiveState) after the stop"
[ "$(prop Result)" = success ] || fail "$UNIT stopped with Result=$(prop Result)"
[ "$(prop ExecMainCode)" = 1 ] && [ "$(prop ExecMainStatus)" = 0 ] ||
  fail "the main process ended with code $(prop ExecMainCode), status $(prop ExecMainStatus), not exit 0"
LAST_ENTRY=$(inside journalctl --no-pager -q -o cat -u "$UNIT" "_PID=$MAIN" | tail -n 1)
[ "$LAST_ENTRY" = "#Sistema finalizado" ] || fail "the last journal entry of MainPID $MAIN: $LAST_ENTRY"
LOG=$(daily_log)
[ -n "$LOG" ] || fail "no daily log in $TRIAL/Log/"
[ "$(grep -c $'\r$' "$LOG")" = "$(wc -l <"$LOG")" ] || fail "$(basename "$LOG") has lines without CR LF"
mapfile -t LAST < <(iconv -f WINDOWS-1252 -t UTF-8 "$LOG" | tr -d '\r' | tail -n 3)
[[ "${LAST[0]:-}" == "Data e Hora: "* ]] && [ "${LAST[1]:-}" = "Mensagem: #Sistema finalizado" ] &&
  [[ "${LAST[2]:-}" =~ ^=+$ ]] || fail "the daily log does not end with #Sistema finalizado: ${LAST[*]}"
echo "   Result=success, exit status 0; $(basename "$LOG") ends with \"${LAST[1]}\" (${LAST[0]})"
echo "test-systemd: OK"
