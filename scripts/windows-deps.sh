#!/usr/bin/env bash
# Makes the libraries the Windows build links with, cross-built with Debian's mingw-w64 (see
# cmake/mingw-w64-x86_64.cmake) from Debian 12's own source packages, and prints the prefix that
# holds them as its last line (progress goes to stderr, so PREFIX=$(scripts/windows-deps.sh) works):
#   - installs what it needs from Debian and adds a deb-src source beside the Debian binary ones;
#   - builds static libraries into <cache>/<key>/prefix: OpenSSL (libs only), curl (HTTP(S) only, on
#     OpenSSL, with CURLSSLOPT_NATIVE_CA), libxml2 (no iconv/lzma/zlib/HTTP/FTP), nettle (no public
#     key), GoogleTest and GoogleMock; copies the header-only nlohmann-json and Firebird's ibase.h;
#   - for the tests only, Firebird's client fbclient.dll (scripts/windows-fbclient.sh) into
#     <prefix>/test-bin: the Windows test programs and the service under Wine talk to the tests'
#     Firebird server through it (the installer does not ship it);
#   - every source is the version pinned below (the one Debian 12 ships; for OpenSSL its point
#     release, see below): anything else stops the script;
#   - <cache> is INTEGRADOR_WINDOWS_CACHE (default /var/cache/srvintegradorndd-windows), outside the
#     repository; <key> changes with this script (pins and recipe), the toolchain file and the
#     compiler, so an old prefix is never reused for a new recipe. A finished key is not rebuilt: the
#     run only prints its prefix. A library whose build was interrupted is built again from scratch.
# Must run as root (or through sudo) while packages are missing or the cache is not writable.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
SELF="$ROOT/scripts/$(basename "$0")"
TOOLCHAIN="$ROOT/cmake/mingw-w64-x86_64.cmake"
CACHE=${INTEGRADOR_WINDOWS_CACHE:-/var/cache/srvintegradorndd-windows}
HOST=x86_64-w64-mingw32
CC_W=$HOST-gcc-posix
CXX_W=$HOST-g++-posix
export DEBIAN_FRONTEND=noninteractive
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"

# Debian 12 versions. When Debian replaces one (a security update), apt-get source stops finding
# it and the script says so: move the pin to the version "apt-cache showsrc" lists.
# OpenSSL is bookworm's point-release version: the sources of bookworm-security's 3.0.22-1~deb12u2
# are listed by apt but not served (404), so that one cannot be built from Debian's source here.
OPENSSL_VERSION=3.0.20-1~deb12u2
CURL_VERSION=7.88.1-10+deb12u15
LIBXML2_VERSION=2.9.14+dfsg-1.3~deb12u6
NETTLE_VERSION=3.8.1-2
GOOGLETEST_VERSION=1.12.1-0.2                 # binary package googletest: /usr/src/googletest
NLOHMANN_JSON_VERSION=3.11.2-2                # binary package nlohmann-json3-dev
FIREBIRD_DEV_VERSION=3.0.11.33637.ds4-2+deb12u1  # binary package firebird-dev: ibase.h
FIREBIRD_SOURCE_VERSION=$FIREBIRD_DEV_VERSION    # source package firebird3.0: fbclient.dll
LIBTOMMATH_VERSION=1.2.0-6+deb12u1

PACKAGES=(g++-mingw-w64-x86-64-posix mingw-w64-tools wine64 nsis zip cmake make dpkg-dev patch xz-utils
          m4 perl pkg-config googletest nlohmann-json3-dev firebird-dev
          firebird3.0-utils libicu-dev zlib1g-dev)  # the last three: fbclient.dll's generated sources, headers

fail() {
  echo "windows-deps: FAIL: $*" >&2
  exit 1
}
say() { echo "== $*" >&2; }

# --- Debian packages -------------------------------------------------------------------------------
missing=()
for p in "${PACKAGES[@]}"; do
  [ "$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null || true)" = installed ] || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
  say "installing ${missing[*]}"
  $SUDO apt-get update -qq >&2
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2 \
    || fail "apt-get install ${missing[*]} failed"
fi
installed_version() { dpkg-query -W -f='${Version}' "$1"; }
for pin in googletest:$GOOGLETEST_VERSION nlohmann-json3-dev:$NLOHMANN_JSON_VERSION \
           firebird-dev:$FIREBIRD_DEV_VERSION; do
  p=${pin%%:*} want=${pin#*:}
  have=$(installed_version "$p")
  [ "$have" = "$want" ] || fail "$p $have is installed, this script is pinned to $want: update the pin (and check the build)"
done

# --- deb-src: the source records of the same Debian archives as the binary ones --------------------
# Only Debian's own stanzas are copied (Types becomes deb-src), into a file of ours beside them; the
# binary sources are left as they are.
DEBSRC_FILE=/etc/apt/sources.list.d/srvintegradorndd-deb-src.sources
has_sources() { apt-cache showsrc --only-source nettle 2>/dev/null | grep '^Package: nettle' >/dev/null; }
if ! has_sources; then
  say "adding the Debian source records ($DEBSRC_FILE)"
  stanzas=$(awk 'BEGIN { RS = ""; FS = "\n" }
    { types = ""; keep = 0; out = ""
      for (i = 1; i <= NF; i++) {
        if ($i ~ /^#/) continue
        if ($i ~ /^Types:/) { types = $i; continue }
        if ($i ~ /^URIs:/ && $i ~ /debian/) keep = 1
        out = out $i "\n"
      }
      if (keep && types ~ /[[:space:]]deb([[:space:]]|$)/) printf "Types: deb-src\n%s\n", out
    }' /etc/apt/sources.list.d/*.sources 2>/dev/null || true)
  [ -n "$stanzas" ] || fail "no Debian 'Types: deb' stanza in /etc/apt/sources.list.d/*.sources to copy as deb-src"
  printf '# Debian source records for scripts/windows-deps.sh (apt-get source), beside the binary ones.\n%s\n' \
    "$stanzas" | $SUDO tee "$DEBSRC_FILE" >/dev/null
  $SUDO apt-get update -qq >&2 || fail "apt-get update failed after adding $DEBSRC_FILE"
  has_sources || fail "apt still has no source records after adding $DEBSRC_FILE"
fi

# --- the cache key and the finished marker ---------------------------------------------------------
command -v "$CXX_W" >/dev/null || fail "$CXX_W not found although g++-mingw-w64-x86-64-posix is installed"
TOOLS="$($CXX_W -dumpversion) $(installed_version g++-mingw-w64-x86-64-posix) $(installed_version mingw-w64-x86-64-dev) $(installed_version binutils-mingw-w64-x86-64)"
KEY="mingw$($CXX_W -dumpversion)-$( (sha256sum "$SELF" "$TOOLCHAIN" | cut -d' ' -f1; echo "$TOOLS") | sha256sum | cut -c1-12)"
DIR="$CACHE/$KEY"
PREFIX="$DIR/prefix"
# fbclient.dll's recipe lives in a file of its own, outside the key: changing it rebuilds only it.
FBCLIENT_RECIPE="$ROOT/scripts/windows-fbclient.sh"
FBCLIENT_DONE="fbclient-$(sha256sum "$FBCLIENT_RECIPE" | cut -c1-12)"
if [ -e "$DIR/finished" ] && [ -e "$DIR/done/$FBCLIENT_DONE" ]; then
  echo "$PREFIX"
  exit 0
fi

$SUDO mkdir -p "$DIR"
[ -w "$DIR" ] || fail "$DIR is not writable: run as root or set INTEGRADOR_WINDOWS_CACHE"
exec 9>"$DIR/lock"
flock -n 9 || { say "another run is building $DIR: waiting for it"; flock 9; }
if [ -e "$DIR/finished" ] && [ -e "$DIR/done/$FBCLIENT_DONE" ]; then
  echo "$PREFIX"
  exit 0
fi
mkdir -p "$PREFIX/include" "$PREFIX/lib" "$DIR/src" "$DIR/build" "$DIR/logs" "$DIR/done"
say "building into $DIR (logs in $DIR/logs)"

# fetch_source PACKAGE VERSION: the Debian source package, unpacked with Debian's patches applied,
# into $DIR/src/PACKAGE/; prints the unpacked tree. Stops unless it is exactly VERSION.
fetch_source() {
  local pkg=$1 version=$2 where="$DIR/src/$1" tree
  rm -rf "$where"
  mkdir -p "$where"
  if ! (cd "$where" && apt-get -o APT::Sandbox::User=root source -qq --only-source "$pkg=$version") >&2; then
    echo "windows-deps: Debian offers these $pkg versions:" >&2
    apt-cache showsrc --only-source "$pkg" | sed -n 's/^Version: /  /p' >&2
    fail "apt-get source $pkg=$version failed: the pinned version is gone or unreachable; update the pin"
  fi
  tree=$(find "$where" -mindepth 1 -maxdepth 1 -type d)
  [ "$(printf '%s\n' "$tree" | wc -l)" -eq 1 ] || fail "apt-get source $pkg gave no single source tree in $where"
  [ "$(dpkg-parsechangelog -l "$tree/debian/changelog" -S Version)" = "$version" ] \
    || fail "the $pkg source in $tree is not version $version"
  grep -qx "Version: $version" "$where"/*.dsc || fail "the $pkg .dsc in $where is not version $version"
  echo "$tree"
}

# Keep the Debian copyright of each library beside it: they are shipped with the Windows build.
keep_copyright() { mkdir -p "$PREFIX/share/licenses/$1" && cp "$2" "$PREFIX/share/licenses/$1/copyright"; }

cmake_build() {  # cmake_build NAME SOURCE_DIR [CMAKE ARGUMENTS...]
  local name=$1 src=$2 build="$DIR/build/$1"
  shift 2
  rm -rf "$build"
  cmake -S "$src" -B "$build" -G "Unix Makefiles" \
    -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" -DINTEGRADOR_WINDOWS_PREFIX="$PREFIX" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$PREFIX" -DCMAKE_INSTALL_LIBDIR=lib \
    -DBUILD_SHARED_LIBS=OFF "$@"
  nice -n 10 cmake --build "$build" -j2
  cmake --install "$build"
}

build_openssl() {
  local src
  src=$(fetch_source openssl "$OPENSSL_VERSION")
  cd "$src"
  # no-dso: nothing (engine, provider module) is ever loaded from disk. The folders compiled in are
  # Windows folders only administrators can write, given to make: Configure would take
  # "C:/..." for a relative path and glue it to the prefix, and a Linux path (C:\var\cache\... on
  # Windows) is one any user may create, which would let them configure OpenSSL in the service.
  local dirs=("OPENSSLDIR=C:/Program Files/Common Files/SSL"
              "ENGINESDIR=C:/Program Files/OpenSSL/lib/engines-3"
              "MODULESDIR=C:/Program Files/OpenSSL/lib/ossl-modules")
  ./Configure mingw64 --cross-compile-prefix="$HOST-" CC=gcc-posix CXX=g++-posix \
    --prefix="$PREFIX" --libdir=lib no-shared no-dso no-tests
  nice -n 10 make -j2 "${dirs[@]}" build_libs
  make "${dirs[@]}" install_dev
  "$HOST-strings" libcrypto.a | grep -x 'OPENSSLDIR: "C:/Program Files/Common Files/SSL"' >/dev/null \
    || fail "libcrypto.a does not have the Windows OPENSSLDIR compiled in"
  keep_copyright openssl debian/copyright
}

build_curl() {
  local src
  src=$(fetch_source curl "$CURL_VERSION")
  cmake_build curl "$src" \
    -DHTTP_ONLY=ON -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DENABLE_MANUAL=OFF \
    -DCURL_USE_OPENSSL=ON -DCURL_USE_SCHANNEL=OFF -DOPENSSL_ROOT_DIR="$PREFIX" -DOPENSSL_USE_STATIC_LIBS=ON \
    -DCURL_ZLIB=OFF -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DUSE_NGHTTP2=OFF -DUSE_LIBIDN2=OFF -DUSE_WIN32_IDN=OFF \
    -DCURL_USE_LIBSSH2=OFF -DCURL_USE_LIBSSH=OFF -DCURL_USE_GSSAPI=OFF -DCURL_DISABLE_LDAP=ON \
    -DCURL_CA_BUNDLE=none -DCURL_CA_PATH=none
  # CURLSSLOPT_NATIVE_CA with OpenSSL (the Windows certificate store) exists only when curl's
  # configuration found the Windows crypto API (USE_WIN32_CRYPTO).
  grep -q 'native_ca_store' "$src/lib/vtls/openssl.c" \
    && grep -q '^#define USE_WIN32_CRYPTO 1' "$DIR/build/curl/lib/curl_config.h" \
    || fail "this curl build cannot honour CURLSSLOPT_NATIVE_CA with OpenSSL (no USE_WIN32_CRYPTO)"
  keep_copyright curl "$src/debian/copyright"
}

build_libxml2() {
  local src
  src=$(fetch_source libxml2 "$LIBXML2_VERSION")
  cmake_build libxml2 "$src" \
    -DLIBXML2_WITH_ICONV=OFF -DLIBXML2_WITH_LZMA=OFF -DLIBXML2_WITH_ZLIB=OFF -DLIBXML2_WITH_ICU=OFF \
    -DLIBXML2_WITH_PYTHON=OFF -DLIBXML2_WITH_PROGRAMS=OFF -DLIBXML2_WITH_TESTS=OFF \
    -DLIBXML2_WITH_HTTP=OFF -DLIBXML2_WITH_FTP=OFF
  # Its .pc says prefix=${pcfiledir}/../..: CMake's FindLibXml2 then does not recognise the library
  # it found as the pkg-config one and drops -DLIBXML_STATIC (links fail on __imp_xml...).
  sed -i "s|^prefix=.*|prefix=$PREFIX|" "$PREFIX/lib/pkgconfig/libxml-2.0.pc"
  rm -rf "$PREFIX/share/doc/libxml2" "$PREFIX/share/man"
  keep_copyright libxml2 "$src/debian/copyright"
}

build_nettle() {
  local src
  src=$(fetch_source nettle "$NETTLE_VERSION")
  cd "$src"
  # Debian's patch edits aclocal.m4 and configure alike; without this, "make install" sees aclocal.m4
  # newer than stamp-h.in and runs autoheader, which is not installed (and not needed).
  touch configure stamp-h.in config.h.in
  ./configure --host="$HOST" CC="$CC_W" --prefix="$PREFIX" --libdir="$PREFIX/lib" \
    --disable-shared --enable-static --disable-documentation --disable-public-key --disable-openssl
  nice -n 10 make -j2
  make install
  keep_copyright nettle debian/copyright
}

build_googletest() {
  cmake_build googletest /usr/src/googletest -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON
  keep_copyright googletest /usr/share/doc/googletest/copyright
}

build_headers() {
  # nlohmann-json: header-only; its CMake package files find the headers relative to themselves.
  mkdir -p "$PREFIX/include" "$PREFIX/share/cmake" "$PREFIX/share/pkgconfig"
  cp -r /usr/include/nlohmann "$PREFIX/include/"
  cp -r /usr/share/cmake/nlohmann_json "$PREFIX/share/cmake/"
  sed "s|^prefix=.*|prefix=$PREFIX|" /usr/share/pkgconfig/nlohmann_json.pc >"$PREFIX/share/pkgconfig/nlohmann_json.pc"
  keep_copyright nlohmann-json /usr/share/doc/nlohmann-json3-dev/copyright
  # Firebird's C API headers, where Debian has them (#include <ibase.h>): the Windows build loads
  # fbclient.dll at run time, so no import library.
  cp /usr/include/ibase.h /usr/include/iberror.h "$PREFIX/include/"
  keep_copyright firebird /usr/share/doc/firebird-dev/copyright
}

build_fbclient() {
  # shellcheck source=scripts/windows-fbclient.sh
  source "$FBCLIENT_RECIPE"
}

# step NAME [MARKER]: runs build_NAME once per key (and MARKER, NAME by default). Its log is
# $DIR/logs/NAME.log; its marker in $DIR/done is written only after it installed, so an interrupted
# step is redone from a fresh source tree.
step() {
  local name=$1 marker=${2:-$1} status start=$SECONDS
  [ -e "$DIR/done/$marker" ] && return 0
  say "$name"
  set +e
  ( set -euo pipefail; "build_$name" ) >"$DIR/logs/$name.log" 2>&1
  status=$?
  set -e
  if [ "$status" -gt 128 ]; then
    fail "$name was interrupted (signal $((status - 128))); the next run builds it again from scratch"
  elif [ "$status" -ne 0 ]; then
    tail -n 30 "$DIR/logs/$name.log" >&2
    fail "$name did not build (status $status); the whole log: $DIR/logs/$name.log"
  fi
  # Keep the downloaded Debian source files, not the unpacked tree (dpkg-source -x remakes it).
  rm -rf "$DIR/build/$name"
  [ -d "$DIR/src/$name" ] && find "$DIR/src/$name" -mindepth 1 -maxdepth 1 -type d -exec rm -rf {} +
  touch "$DIR/done/$marker"
  say "$name done in $((SECONDS - start)) s"
}

step openssl
step curl
step libxml2
step nettle
step googletest
step headers
step fbclient "$FBCLIENT_DONE"

# What the Windows link needs must all be there.
for f in libssl.a libcrypto.a libcurl.a libxml2.a libnettle.a libgtest.a libgtest_main.a libgmock.a libgmock_main.a; do
  [ -s "$PREFIX/lib/$f" ] || fail "$PREFIX/lib/$f is missing after the build"
done
for f in openssl/ssl.h curl/curl.h libxml2/libxml/parser.h nettle/blowfish.h gtest/gtest.h gmock/gmock.h \
         nlohmann/json.hpp ibase.h; do
  [ -s "$PREFIX/include/$f" ] || fail "$PREFIX/include/$f is missing after the build"
done
[ -s "$PREFIX/test-bin/fbclient.dll" ] || fail "$PREFIX/test-bin/fbclient.dll is missing after the build"
{
  echo "key $KEY"
  echo "compiler $TOOLS"
  echo "openssl $OPENSSL_VERSION"; echo "curl $CURL_VERSION"; echo "libxml2 $LIBXML2_VERSION"
  echo "nettle $NETTLE_VERSION"; echo "googletest $GOOGLETEST_VERSION"
  echo "nlohmann-json3-dev $NLOHMANN_JSON_VERSION"; echo "firebird-dev $FIREBIRD_DEV_VERSION"
  echo "firebird3.0 (test-bin/fbclient.dll) $FIREBIRD_SOURCE_VERSION"; echo "libtommath $LIBTOMMATH_VERSION"
} >"$PREFIX/VERSIONS"
touch "$DIR/finished"
echo "$PREFIX"
