#!/usr/bin/env bash
# Sets up this machine (Debian 12), builds with warnings as errors, starts the test servers on
# loopback, runs every test program with ctest (as many at once as there are cores) and stops the
# servers again, also on failure.
# SKIP_SETUP=1 skips the package installation.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
cd "$ROOT"
[ "${SKIP_SETUP:-0}" = 1 ] || bash scripts/setup.sh
# shellcheck source=scripts/compiler-cache.sh
source scripts/compiler-cache.sh   # after the setup, which installs ccache
BUILD=${BUILD_DIR:-build}
cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DINTEGRADOR_WERROR=ON
cmake --build "$BUILD" -j"$(nproc)"
BUILD_DIR="$BUILD" bash scripts/check-docs.sh   # the manual agrees with the tree and the programs
# Stop at the end only the servers this run started (a developer may keep their own running).
trap 'bash scripts/test-servers.sh stop-started' EXIT
bash scripts/test-servers.sh start
# shellcheck disable=SC1091
source .test-servers/env
export INTEGRADOR_REQUIRE_SERVERS=1   # a missing server fails the tests instead of skipping them
ctest --test-dir "$BUILD" --output-on-failure -j"$(nproc)"   # the test programs side by side, one a core
