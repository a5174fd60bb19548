#!/usr/bin/env bash
# Builds the Windows programs on Debian 12 with mingw-w64 and packs them:
#   - the libraries come from scripts/windows-deps.sh (Debian's own source packages, cached);
#   - the build goes into build-windows/ (INTEGRADOR_WINDOWS_BUILD to change it), the programs
#     and the test programs that build for Windows into build-windows/bin/;
#   - build-windows/dist/ holds what an operator installs: srvIntegradorNDD.exe and
#     oracle-credentials.exe (debug information stripped; they need no DLL but Windows' own),
#     README.md and docs/, the schema scripts, the examples, and the licences of the libraries
#     linked in; build-windows/srvintegradorndd-<version>-win64.zip holds that folder, and
#     build-windows/srvintegradorndd-<version>-setup.exe installs it (packaging/windows/installer.nsi,
#     Debian's nsis).
# Must run as root (or through sudo) while packages are missing or the library cache is not writable.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
cd "$ROOT"
# shellcheck source=scripts/compiler-cache.sh
source scripts/compiler-cache.sh
BUILD=${INTEGRADOR_WINDOWS_BUILD:-build-windows}
HOST=x86_64-w64-mingw32
VERSION=$(sed -n 's/^project(IntegradorNDD VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[ -n "$VERSION" ] || { echo "build-windows: no version in CMakeLists.txt" >&2; exit 1; }

PREFIX=$(bash scripts/windows-deps.sh | tail -n 1)
command -v zip >/dev/null || { echo "build-windows: zip is missing (scripts/windows-deps.sh installs it)" >&2; exit 1; }

cmake -S . -B "$BUILD" -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64-x86_64.cmake" \
  -DINTEGRADOR_WINDOWS_PREFIX="$PREFIX" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DINTEGRADOR_WERROR=ON \
  -DINTEGRADOR_BUILD_BENCH=OFF >/dev/null
cmake --build "$BUILD" -j"$(nproc)"

DIST="$BUILD/dist"
rm -rf "$DIST"
mkdir -p "$DIST/docs" "$DIST/licenses"
for exe in srvIntegradorNDD oracle-credentials; do
  "$HOST-strip" -o "$DIST/$exe.exe" "$BUILD/bin/$exe.exe"
  # Nothing but Windows' own DLLs: a DLL of the toolchain would have to travel beside the program.
  if "$HOST-objdump" -p "$DIST/$exe.exe" | grep -iE 'DLL Name: *lib' >&2; then
    echo "build-windows: $exe.exe needs a DLL that Windows does not have (above)" >&2
    exit 1
  fi
done
cp README.md "$DIST/"
cp -r docs/. "$DIST/docs/"
cp -r schema examples "$DIST/"
cp -r "$PREFIX/share/licenses/." "$DIST/licenses/"

ZIP="$BUILD/srvintegradorndd-$VERSION-win64.zip"
rm -f "$ZIP"
STAGE=$(mktemp -d)
trap 'rm -rf "$STAGE"' EXIT
cp -r "$DIST" "$STAGE/srvintegradorndd-$VERSION-win64"
(cd "$STAGE" && zip -qr -X "$ROOT/$ZIP" "srvintegradorndd-$VERSION-win64")

SETUP="$BUILD/srvintegradorndd-$VERSION-setup.exe"
makensis -V2 -DVERSION="$VERSION" -DDIST="$ROOT/$DIST" -DOUTFILE="$ROOT/$SETUP" packaging/windows/installer.nsi
echo "build-windows: $DIST, $ZIP and $SETUP"
