#!/usr/bin/env bash
# Proves the Debian package on this machine (Debian 12, as root): builds it with CPack from the
# build folder (BUILD_DIR, default build: the one scripts/test.sh made), has Debian's checker
# lintian accept it (no error, no warning), installs it with
# "apt-get install ./srvintegradorndd_<version>_amd64.deb", then, with the installed executable:
#   - --version, and "man" shows both manual pages;
#   - on a copy of the embedded example prepared in a trial folder owned by srvintegrador (its
#     database created with the installed schema script, the good sample documents in its
#     integration folder), --check and one --once cycle as the user srvintegrador;
#   - /INSTALL into a scratch INTEGRADOR_UNIT_DIR: the unit runs as srvintegrador, names the trial
#     folders in ReadWritePaths, passes "systemd-analyze verify" and is rated 4.0 or lower by
#     "systemd-analyze security --offline=yes";
# then purges the package and checks that the trial's configuration, database, integration folder
# and documents are still there and that the account is locked. At the end, also on failure, the package is purged and the trial,
# the scratch folder, the data folder and the account srvintegrador go (the last two only when
# this run made them). Refuses to run where srvintegradorndd is installed already.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
cd "$ROOT"
BUILD=${BUILD_DIR:-build}
DATA=/var/lib/srvintegradorndd
export DEBIAN_FRONTEND=noninteractive

fail() {
  echo "test-package: FAIL: $*" >&2
  exit 1
}
step() { echo "== $*"; }

[ "$(id -u)" -eq 0 ] || { echo "$0: must run as root (it installs a package)" >&2; exit 2; }
if dpkg-query -W -f='${Status}' srvintegradorndd 2>/dev/null | grep -q 'ok installed'; then
  echo "$0: srvintegradorndd is installed on this machine already; it is left alone" >&2
  exit 2
fi
made_user=1
getent passwd srvintegrador >/dev/null && made_user=0
made_data=1
[ -e "$DATA" ] && made_data=0

SCRATCH=$(mktemp -d /tmp/srvintegradorndd-package.XXXXXX)
chmod 755 "$SCRATCH"  # apt reads the package file as its own user
TRIAL=""
cleanup() {
  local status=$?
  set +e
  if dpkg-query -W -f='${Status}' srvintegradorndd 2>/dev/null | grep -q 'installed'; then
    apt-get purge -y -qq srvintegradorndd >/dev/null 2>&1 || dpkg --purge srvintegradorndd >/dev/null 2>&1
  fi
  [ -n "$TRIAL" ] && rm -rf -- "$TRIAL"
  if [ "$made_data" = 1 ] && [ -d "$DATA" ]; then
    rmdir "$DATA/integration" "$DATA" 2>/dev/null
  fi
  if [ "$made_user" = 1 ] && getent passwd srvintegrador >/dev/null; then
    deluser --quiet --system srvintegrador >/dev/null 2>&1
    getent group srvintegrador >/dev/null && delgroup --quiet --system srvintegrador >/dev/null 2>&1
  fi
  rm -rf -- "$SCRATCH"
  exit "$status"
}
trap cleanup EXIT

as_service() { runuser -u srvintegrador -- env FIREBIRD_LOCK="$TRIAL/.firebird-lock" "$@"; }

step "package"
DEB=$(BUILD_DIR="$BUILD" bash scripts/package.sh 2>/dev/null | tail -n 1)
VERSION=$(dpkg-deb -f "$DEB" Version)
[ "$(basename "$DEB")" = "srvintegradorndd_${VERSION}_amd64.deb" ] || fail "package file name: $DEB"
DEPENDS=$(dpkg-deb -f "$DEB" Depends)
for dep in libfbclient2 libcurl4 libxml2 libodbc2 firebird3.0-server-core adduser; do
  [[ ", $DEPENDS," == *", $dep"[\ ,]* ]] || fail "Depends lacks $dep: $DEPENDS"
done
CONTENT=$(dpkg-deb -c "$DEB")
for f in ./usr/bin/srvIntegradorNDD ./usr/bin/oracle-credentials ./usr/share/doc/srvintegradorndd/README.md \
  ./usr/share/srvintegradorndd/schema/create-firebird-database.sh \
  ./usr/share/srvintegradorndd/examples/embedded/Parametros.ini; do
  grep -q " $f\$" <<<"$CONTENT" || fail "the package lacks $f"
done
! grep -q standin <<<"$CONTENT" || fail "the stand-in servers are in the package"
for f in ./usr/share/doc/srvintegradorndd/copyright ./usr/share/doc/srvintegradorndd/changelog.gz \
  ./usr/share/man/man8/srvIntegradorNDD.8.gz ./usr/share/man/man1/oracle-credentials.1.gz; do
  grep -q " $f\$" <<<"$CONTENT" || fail "the package lacks $f"
done
cp "$DEB" "$SCRATCH/"
echo "   $(basename "$DEB"), Depends: $DEPENDS"

step "lintian"
# Debian's own checker: no error and no warning (information tags are advice, not faults).
lintian_status=0
lintian --fail-on error,warning "$DEB" >"$SCRATCH/lintian.txt" 2>&1 || lintian_status=$?
grep -v '^running with root privileges' "$SCRATCH/lintian.txt" || true
[ "$lintian_status" = 0 ] && ! grep -q '^[EW]: ' "$SCRATCH/lintian.txt" || fail "lintian reports errors or warnings"
echo "   no error, no warning"

step "apt-get install ./$(basename "$DEB")"
(cd "$SCRATCH" && apt-get install -y -qq --no-install-recommends "./$(basename "$DEB")" >/dev/null)
[ "$(getent passwd srvintegrador | cut -d: -f6,7)" = "$DATA:/usr/sbin/nologin" ] || fail "account srvintegrador"
getent group srvintegrador >/dev/null || fail "no group srvintegrador"
[ "$(stat -c %U:%G "$DATA")" = srvintegrador:srvintegrador ] || fail "$DATA is not owned by srvintegrador"
[ "$(/usr/bin/srvIntegradorNDD --version)" = "srvIntegradorNDD $VERSION" ] || fail "srvIntegradorNDD --version"
for page in "8 srvIntegradorNDD" "1 oracle-credentials"; do
  # shellcheck disable=SC2086
  rendered=$(MANWIDTH=80 man $page 2>/dev/null) || true
  grep -q "^NAME" <<<"$rendered" || fail "man $page shows no page"
done

step "the embedded example in a trial folder, as the user srvintegrador"
TRIAL=$(mktemp -d "$DATA/trial.XXXXXX")
chown srvintegrador:srvintegrador "$TRIAL"
SHARE=/usr/share/srvintegradorndd
as_service mkdir -p "$TRIAL/integration" "$TRIAL/.firebird-lock"
as_service sh -c 'sed "s|@DEMO@|$1|g" "$2" >"$1/Parametros.ini"' sh "$TRIAL" "$SHARE/examples/embedded/Parametros.ini"
as_service env ISC_USER=SYSDBA bash "$SHARE/schema/create-firebird-database.sh" "$TRIAL/dbsrv.gdb"
# The good samples only: the faulty ones make --once exit with 1 by design.
SAMPLES=()
for f in "$SHARE"/examples/integration/*.xml; do
  case "$f" in *-data-invalida_* | *-truncada_*) continue ;; esac
  SAMPLES+=("$f")
done
as_service cp "${SAMPLES[@]}" "$TRIAL/integration/"

step "srvIntegradorNDD --dir TRIAL --check"
as_service /usr/bin/srvIntegradorNDD --dir "$TRIAL" --check >"$SCRATCH/check.txt" || { cat "$SCRATCH/check.txt"; fail "--check"; }
grep -q '^All checks passed\.$' "$SCRATCH/check.txt" || fail "--check did not pass"

step "srvIntegradorNDD --dir TRIAL --once"
as_service /usr/bin/srvIntegradorNDD --dir "$TRIAL" --once || {
  iconv -f WINDOWS-1252 -t UTF-8 "$TRIAL"/Log/* | tr -d '\r' | tail -n 40
  fail "--once"
}
ARCHIVED=$(find "$TRIAL/integration" -mindepth 2 -type f -name '*.xml' | wc -l)
[ "$ARCHIVED" -gt 0 ] || fail "--once archived no document"
echo "   $ARCHIVED document(s) archived below the integration folder"

step "/INSTALL into INTEGRADOR_UNIT_DIR; systemd-analyze verify and security"
mkdir "$SCRATCH/units"
INTEGRADOR_UNIT_DIR="$SCRATCH/units" /usr/bin/srvIntegradorNDD --dir "$TRIAL" /INSTALL >/dev/null
UNIT="$SCRATCH/units/srvIntegradorNDD.service"
grep -qx 'User=srvintegrador' "$UNIT" || fail "the unit does not run as srvintegrador"
for folder in "\"$TRIAL\"" "\"-$TRIAL/integration\""; do
  grep -qxF "ReadWritePaths=$folder" "$UNIT" || fail "the unit lacks ReadWritePaths=$folder"
done
systemd-analyze verify "$UNIT" || fail "systemd-analyze verify"
SECURITY=$(systemd-analyze security --offline=yes "$UNIT" 2>&1 | tail -n 1)
SCORE=$(sed -n 's/.*Overall exposure level for [^:]*: \([0-9.]*\).*/\1/p' <<<"$SECURITY")
[ -n "$SCORE" ] || fail "no score from systemd-analyze security: $SECURITY"
awk -v s="$SCORE" 'BEGIN { exit !(s <= 4.0) }' || fail "exposure $SCORE above 4.0"
echo "   $SECURITY"
as_service INTEGRADOR_UNIT_DIR="$SCRATCH/units" /usr/bin/srvIntegradorNDD --dir "$TRIAL" --check >"$SCRATCH/check.txt" || true
grep -q "^OK    unit $UNIT: " "$SCRATCH/check.txt" || { cat "$SCRATCH/check.txt"; fail "--check on the installed unit"; }

step "apt-get purge srvintegradorndd"
BEFORE=$(find "$TRIAL/integration" -type f -name '*.xml' | wc -l)
apt-get purge -y -qq srvintegradorndd >/dev/null
[ ! -e /usr/bin/srvIntegradorNDD ] || fail "/usr/bin/srvIntegradorNDD is still there"
for f in Parametros.ini dbsrv.gdb integration; do
  [ -e "$TRIAL/$f" ] || fail "the purge removed $TRIAL/$f"
done
LEFT=$(find "$TRIAL/integration" -type f -name '*.xml' | wc -l)
[ "$LEFT" -eq "$BEFORE" ] || fail "$LEFT document(s) below the integration folder after the purge, $BEFORE before"
echo "   the trial folder, its database and its ${LEFT} document(s) are still there"
if [ "$made_user" = 1 ]; then
  [ "$(getent shadow srvintegrador | cut -d: -f8)" = 1 ] || fail "the purge did not lock the account srvintegrador"
fi
bash scripts/test-systemd.sh "$SCRATCH/$(basename "$DEB")"
echo "test-package: OK"
