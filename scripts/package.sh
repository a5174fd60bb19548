#!/usr/bin/env bash
# Builds the Debian package srvintegradorndd_<version>_amd64.deb with CPack in the build folder
# (BUILD_DIR, default build; configured and built first, keeping the folder's cached options) and
# prints its path. The packages of scripts/setup.sh must be installed.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
cd "$ROOT"
# shellcheck source=scripts/compiler-cache.sh
source scripts/compiler-cache.sh
BUILD=${BUILD_DIR:-build}
cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD" -j"$(nproc)"
rm -f "$BUILD"/srvintegradorndd_*.deb
(cd "$BUILD" && cpack -G DEB >/dev/null)
ls "$ROOT/$BUILD"/srvintegradorndd_*_amd64.deb 2>/dev/null || ls "$BUILD"/srvintegradorndd_*_amd64.deb
