# shellcheck shell=bash disable=SC2034  # the variables are for the scripts that source this file
# Sourced first by the scripts that try the Windows build under Wine (test-windows.sh,
# test-windows-embedded.sh): the folders and Wine's programs, fail and say under the calling
# script's name, the Linux programs a script needs (built when missing), a Wine prefix of its own.
# Sets ROOT (the working folder from here on), BUILD, LINUX_BUILD, WINE, WINESERVER and STARTED.
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$ROOT" || exit 1
# shellcheck source=scripts/compiler-cache.sh
source scripts/compiler-cache.sh
BUILD=${INTEGRADOR_WINDOWS_BUILD:-build-windows}
LINUX_BUILD=${INTEGRADOR_LINUX_BUILD:-build}
WINE=/usr/lib/wine/wine64
WINESERVER=/usr/lib/wine/wineserver
STARTED=$(date +%s)
WINE_TEST_NAME=$(basename "$0" .sh)

fail() {
  echo "$WINE_TEST_NAME: FAIL: $*" >&2
  exit 1
}
say() { echo "== $*"; }

# linux_programs PROGRAM...: the Linux build's programs, built when one of them is missing.
linux_programs() {
  local program
  for program in "$@"; do
    if [ ! -x "$LINUX_BUILD/bin/$program" ]; then
      cmake -S . -B "$LINUX_BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
      cmake --build "$LINUX_BUILD" -j"$(nproc)" --target "$@"
      return
    fi
  done
}

# new_wine_work: WORK, a new folder under /tmp, and WINEPREFIX inside it (exported, with Wine's
# debug output and its .NET and HTML set-up off).
new_wine_work() {
  WORK=$(mktemp -d "/tmp/srvintegradorndd-wine${WINE_TEST_NAME#test-windows}.XXXXXX")
  export WINEPREFIX="$WORK/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
}

# boot_wine_prefix: makes the prefix, then starts one wine server for every call that follows
# (15 minutes' life), once the set-up's own has ended: a server kept from the set-up on leaves the
# service control manager unable to open the services created later.
boot_wine_prefix() {
  say "Wine prefix $WINEPREFIX"
  timeout 300 "$WINE" wineboot -i >/dev/null 2>&1 || fail "wineboot"
  timeout 120 "$WINESERVER" -w || fail "the Wine prefix's set-up did not end"
  "$WINESERVER" -p 900
}
