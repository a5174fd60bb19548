#!/usr/bin/env bash
# Builds Firebird's embedded engine for Windows (Win64), to try the service with `Embarcado=1` under
# Wine, and prints as its last line a folder whose content goes beside srvIntegradorNDD.exe:
#   fbclient.dll          the client library, with the embedded engine's change for Wine (below)
#   ib_util.dll           the helper library the engine loads at its start
#   firebird.msg          the messages file (error texts of every facility)
#   plugins/engine12.dll  the engine (the attach names it: Providers=Engine12)
#   icuuc72.dll icuin72.dll icudt72.dll   ICU, which the engine loads for its collations, and the
#                         threads library they need (libwinpthread-1.dll)
# Everything comes from Debian 12's source packages, cross-built with mingw-w64 and without
# Firebird's own build system (as scripts/windows-fbclient.sh builds the client for the tests):
#   - firebird3.0 and libtommath at the versions scripts/windows-deps.sh pins: the files of the
#     MSVC projects common, remote, yvalve (fbclient.dll) and engine, alice, burp (engine12.dll),
#     with what Debian's repack leaves out generated here (cloop's interfaces, btyacc's parser,
#     ids.h by m4, the .epp files through gpre against a metadata database made by isql-fb);
#   - icu at the version pinned below (Debian 12's, the same as the headers Firebird is compiled
#     with); its cross build runs Debian's own ICU tools (icu-devtools, the same version) for the
#     data, so there is no native ICU build;
#   - firebird.msg is the one of Debian's libfbclient2 at the same version (a data file of
#     32-bit fields, the same on Windows).
# One change to Firebird's source, for Wine only: GetMappedFileName answers "\??\C:\..." under Wine
# (Windows answers a device path), which the engine took for another file mapped in the place of
# its lock table ("Wrong file for memory mapping"); a drive path given that way is taken as is.
# That is why this fbclient.dll is not the tests' one (prefix/test-bin), which stays unchanged.
#
# Run by hand or by scripts/test-windows-embedded.sh, never by CI: on a new machine it takes half an
# hour or more (see docs/development.md). Cached beside the Windows libraries, in
# <cache>/<key>/embedded/ (<cache>/<key> as scripts/windows-deps.sh makes it): each of the two builds
# (ICU, Firebird) is redone only when its recipe below or a pin changes, the folder printed is keyed
# by this whole file, and a finished folder makes a second run return at once. Compiles go through
# the project's compiler cache. Must run as root (or through sudo) while packages are missing.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
SELF="$ROOT/scripts/$(basename "$0")"
HOST=x86_64-w64-mingw32
CC_W=$HOST-gcc-posix
CXX_W=$HOST-g++-posix
export DEBIAN_FRONTEND=noninteractive
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"

ICU_VERSION=72.1-3+deb12u1    # source package icu, and icu-devtools / libicu-dev of the same version

fail() {
  echo "windows-firebird-embedded: FAIL: $*" >&2
  exit 1
}
say() { echo "== $*" >&2; }

# The libraries' prefix (and with it Debian's packages and source records), then the pins of the
# Firebird sources from the script that owns them.
PREFIX=$(bash "$ROOT/scripts/windows-deps.sh" | tail -n 1)
[ -d "$PREFIX" ] || fail "scripts/windows-deps.sh gave no prefix"
pin() { sed -n "s/^$1=\([^ ]*\).*/\1/p" "$ROOT/scripts/windows-deps.sh"; }
FIREBIRD_VERSION=$(pin FIREBIRD_DEV_VERSION)
LIBTOMMATH_VERSION=$(pin LIBTOMMATH_VERSION)
[ -n "$FIREBIRD_VERSION" ] && [ -n "$LIBTOMMATH_VERSION" ] || fail "no Firebird or libtommath pin in scripts/windows-deps.sh"

# ICU's tools and headers, firebird.msg, isql-fb and gpre, and the native compilers of Firebird's
# generators (cloop, btyacc).
PACKAGES=(icu-devtools libicu-dev libfbclient2 firebird3.0-utils m4 ccache g++ gcc perl)
missing=()
for p in "${PACKAGES[@]}"; do
  [ "$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null || true)" = installed ] || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
  say "installing ${missing[*]}"
  $SUDO apt-get update -qq >&2
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2 || fail "apt-get install ${missing[*]} failed"
fi
for pin in icu-devtools:$ICU_VERSION libicu-dev:$ICU_VERSION libfbclient2:$FIREBIRD_VERSION \
           firebird3.0-utils:$FIREBIRD_VERSION; do
  p=${pin%%:*} want=${pin#*:}
  have=$(dpkg-query -W -f='${Version}' "$p")
  [ "$have" = "$want" ] || fail "$p $have is installed, this script is pinned to $want: update the pin (and check the build)"
done
MSG_FILE=$(dpkg -L libfbclient2 | grep '/firebird\.msg$' | head -n 1)
[ -s "$MSG_FILE" ] || fail "libfbclient2 has no firebird.msg"

EMB="$(dirname "$PREFIX")/embedded"
KEY=$( (sha256sum "$SELF" | cut -d' ' -f1; echo "$FIREBIRD_VERSION $LIBTOMMATH_VERSION $ICU_VERSION") | sha256sum | cut -c1-12)
OUT="$EMB/$KEY"
if [ -e "$OUT/finished" ]; then
  echo "$OUT/dist"
  exit 0
fi
$SUDO mkdir -p "$EMB"
[ -w "$EMB" ] || fail "$EMB is not writable: run as root or set INTEGRADOR_WINDOWS_CACHE"
exec 9>"$EMB/lock"
flock -n 9 || { say "another run is building $EMB: waiting for it"; flock 9; }
if [ -e "$OUT/finished" ]; then
  echo "$OUT/dist"
  exit 0
fi
mkdir -p "$EMB/work" "$EMB/logs" "$EMB/done"

# The project's compiler cache (scripts/compiler-cache.sh), paths hashed relative to the work folder.
CCACHE=""
if [ "${INTEGRADOR_CCACHE:-1}" != 0 ] && command -v ccache >/dev/null; then
  export CCACHE_DIR=${CCACHE_DIR:-/var/cache/srvintegradorndd-ccache}
  export CCACHE_BASEDIR="$EMB/work" CCACHE_NOHASHDIR=1 CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-6G}
  CCACHE=ccache
fi

# fetch_source PACKAGE VERSION WHERE: the Debian source package, unpacked with Debian's patches, in
# WHERE; prints the tree. Stops unless it is exactly VERSION.
fetch_source() {
  local pkg=$1 version=$2 where=$3 tree
  rm -rf "$where"
  mkdir -p "$where"
  (cd "$where" && apt-get -o APT::Sandbox::User=root source -qq --only-source "$pkg=$version") >&2 ||
    fail "apt-get source $pkg=$version failed: the pinned version is gone or unreachable (apt-cache showsrc $pkg lists those Debian has); update the pin"
  tree=$(find "$where" -mindepth 1 -maxdepth 1 -type d)
  [ "$(printf '%s\n' "$tree" | wc -l)" -eq 1 ] || fail "apt-get source $pkg gave no single source tree in $where"
  [ "$(dpkg-parsechangelog -l "$tree/debian/changelog" -S Version)" = "$version" ] || fail "the $pkg source in $tree is not version $version"
  echo "$tree"
}

# only_windows_dlls FILE [ALLOWED...]: FILE needs no DLL of the toolchain (lib*.dll), nor of ICU or
# Firebird but those named.
only_windows_dlls() {
  local file=$1 dll
  shift
  for dll in $("$HOST-objdump" -p "$file" | sed -n 's/^.*DLL Name: *//p'); do
    case "${dll,,}" in
      lib*|icu*|fbclient*|engine*)
        printf '%s\n' "$@" | grep -qix "$dll" || fail "$(basename "$file") needs $dll" ;;
    esac
  done
}

# --- ICU ---------------------------------------------------------------------------------------
# Output: $EMB/work/icu/dll/: icu{uc,in,dt}72.dll, libwinpthread-1.dll.
build_icu() {
  local w="$EMB/work/icu" src t
  rm -rf "$w"
  mkdir -p "$w/native/bin" "$w/cross"
  src=$(fetch_source icu "$ICU_VERSION" "$w/src")
  # --with-cross-build wants a configured native tree whose bin/ has ICU's tools: Debian's, of the
  # same version (the data comes from the source's own icudt72l.dat, repacked by icupkg/pkgdata).
  [ -s "$src/source/data/in/icudt72l.dat" ] || fail "the icu source has no data/in/icudt72l.dat"
  (cd "$w/native" && "$src/source/configure" --disable-tests --disable-samples --disable-extras \
     --disable-layoutex --disable-icuio >/dev/null && make config/icucross.mk config/icucross.inc >/dev/null)
  for t in icupkg pkgdata genccode gencmn genrb gencnval genbrk gencfu gendict gennorm2 gensprep makeconv; do
    ln -s "$(PATH=$PATH:/usr/sbin command -v "$t")" "$w/native/bin/$t" || fail "no ICU tool $t (icu-devtools)"
  done
  # The C++ runtime linked in (and not exported again); the threads library of the posix compilers stays a DLL
  # (libwinpthread-1.dll, copied beside them): -static would also refuse ICU's own import libraries.
  cd "$w/cross"
  "$src/source/configure" --host="$HOST" --with-cross-build="$w/native" --with-data-packaging=library \
    --disable-tests --disable-samples --disable-extras --disable-layoutex --disable-icuio \
    --prefix="$w/out" CC="${CCACHE:+$CCACHE }$CC_W" CXX="${CCACHE:+$CCACHE }$CXX_W" \
    LDFLAGS="-static-libgcc -static-libstdc++ -Wl,--exclude-libs,ALL"
  nice -n 10 make -j2
  make install
  mkdir -p "$w/dll"
  for t in icuuc72 icuin72 icudt72; do
    # mingw builds install them into bin/ or lib/, depending on the ICU version.
    find "$w/out" -name "$t.dll" -exec cp {} "$w/dll/" \;
    [ -s "$w/dll/$t.dll" ] || fail "ICU's build made no $t.dll"
    only_windows_dlls "$w/dll/$t.dll" icuuc72.dll icudt72.dll libwinpthread-1.dll
  done
  cp "/usr/$HOST/lib/libwinpthread-1.dll" "$w/dll/"
  rm -rf "$w/src" "$w/native" "$w/cross" "$w/out"
}

# --- Firebird: fbclient.dll and engine12.dll --------------------------------------------------
# Output: $EMB/work/firebird/out/{fbclient.dll,engine12.dll,ib_util.dll}.
build_firebird() {
  local w="$EMB/work/firebird" fb tm p f
  rm -rf "$w"
  mkdir -p "$w/hostinc" "$w/caseinc" "$w/obj" "$w/logs" "$w/native" "$w/tommath" "$w/out"
  fb=$(fetch_source firebird3.0 "$FIREBIRD_VERSION" "$w/src")
  tm=$(fetch_source libtommath "$LIBTOMMATH_VERSION" "$w/src-tommath")
  # Headers only, from the host: ICU and zlib are loaded at run time; libtommath is compiled below.
  cp -r /usr/include/unicode "$w/hostinc/"
  cp /usr/include/zlib.h /usr/include/zconf.h "$w/hostinc/"
  cp "$tm"/tommath*.h "$w/hostinc/"
  # The sources name Windows headers with capitals; mingw-w64's are in lower case.
  for p in Security.h:security.h WinSock2.h:winsock2.h Windows.h:windows.h Winsock2.h:winsock2.h \
           Ws2tcpip.h:ws2tcpip.h Wspiapi.h:wspiapi.h; do
    ln -sf "/usr/share/mingw-w64/include/${p#*:}" "$w/caseinc/${p%%:*}"
  done

  cd "$fb"
  # What Debian's repack leaves out: the C++ interfaces (cloop), the parser (btyacc), the system
  # tables' ids (m4), the preprocessed .epp files (gpre against a metadata database of isql-fb).
  g++ -O1 -w -o "$w/native/cloop" extern/cloop/src/cloop/*.cpp
  "$w/native/cloop" src/include/firebird/FirebirdInterface.idl c++ src/include/firebird/IdlFbInterfaces.h \
    IDL_FB_INTERFACES_H Firebird I
  gcc -O1 -w -o "$w/native/btyacc" extern/btyacc/{closure,error,lalr,lr0,main,mkpar,mstring,output,reader,readskel,skeleton,symtab,verbose,warshall}.c
  mkdir -p gen
  sed -n "/%type .*/p" <src/dsql/parse.y >gen/types.y
  sed "s/%type .*//" <src/dsql/parse.y >gen/y.y
  (cd gen && "$w/native/btyacc" -l -d -S ../src/dsql/btyacc_fb.ske y.y >/dev/null)
  cp gen/y_tab.h src/include/gen/parse.h
  cp gen/y_tab.c src/dsql/parse.cpp
  (cd gen && m4 ../src/misc/ids.m >../src/include/gen/ids.h)
  grep -q 'f_rel_name' src/include/gen/ids.h || fail "m4 made no ids.h"
  export FIREBIRD_LOCK="$w/lock"
  mkdir -p "$FIREBIRD_LOCK"
  (cd gen && isql-fb -q -i ../src/dbs/metadata.sql >/dev/null && ln -sf metadata.fdb yachts.lnk)
  mkdir -p gen/jrd gen/dsql gen/utilities/gstat gen/burp gen/alice
  (cd gen
   for f in dfw dpm dyn_util fun Function grant ini met scl; do gpre -n -z -gds_cxx -ids "../src/jrd/$f.epp" "jrd/$f.cpp"; done
   for f in DdlNodes metd PackageNodes; do gpre -n -z -gds_cxx -ids "../src/dsql/$f.epp" "dsql/$f.cpp"; done
   gpre -m -z -n ../src/utilities/gstat/dba.epp utilities/gstat/dba.cpp
   for f in backup OdsDetection restore; do gpre -m -z -n "../src/burp/$f.epp" "burp/$f.cpp"; done
   gpre -m -z -n ../src/alice/alice_meta.epp alice/alice_meta.cpp
   ln -sf "$PWD/metadata.fdb" ../src/yvalve/yachts.lnk
   cd ../src/yvalve && gpre -m -z -n array.epp array.cpp && gpre -m -z -n blob.epp blob.cpp) >"$w/logs/gpre.log"
  for f in gen/jrd/dfw gen/dsql/DdlNodes gen/utilities/gstat/dba gen/burp/restore gen/alice/alice_meta src/yvalve/blob; do
    [ -s "$f.cpp" ] || fail "gpre made no $f.cpp"
  done

  # The MSVC configuration, and small source changes for gcc on Windows (as for the tests' client):
  # std::isinf, a POSIX-only signal to a parent process; and for Wine, the mapped file's name.
  echo '#include "autoconfig_msvc.h"' >src/include/gen/autoconfig.h
  perl -0pi -e 's/(harder than you would expect\n)#ifdef WIN_NT\n/$1#if defined(WIN_NT) && defined(__GNUC__)\nusing std::isinf;\n#elif defined(WIN_NT)\n/' \
    src/common/classes/FpeControl.h
  grep -q 'using std::isinf' src/common/classes/FpeControl.h || fail "FpeControl.h: the isinf change did not apply"
  perl -0pi -e 's/(\tchar \*parent_pid;\n\tif \(parent_pid = getenv\("FB_SIGNAL_PROCESS"\)\)\n\t\{\n\t\tkill\(atoi\(parent_pid\), SIGUSR1\);\n\t\}\n)/#ifndef WIN_NT\n$1#endif\n/' \
    src/remote/inet.cpp
  grep -B1 'char \*parent_pid' src/remote/inet.cpp | grep -q '#ifndef WIN_NT' || fail "inet.cpp: the FB_SIGNAL_PROCESS change did not apply"
  perl -0pi -e 's/(\tconst DWORD mapLen = GetMappedFileName\(GetCurrentProcess\(\), addr, mapName, MAXPATHLEN\);\n\tmappedName.resize\(mapLen\);\n\tif \(!mapLen\)\n\t\t\/\/system_call_failed::raise\("GetMappedFileName"\);\n\t\treturn false;\n)/$1\n\t\/\/ Wine answers with the DOS device name of the file, "\\\\??\\\\C:\\\\...": a drive path already.\n\tif (mapLen > 6 && memcmp(mapName, "\\\\??\\\\", 4) == 0 && mapName[5] == \x27:\x27 && mapName[6] == \x27\\\\\x27)\n\t{\n\t\tmappedName.erase(0, 4);\n\t\treturn true;\n\t}\n/' \
    src/common/isc_sync.cpp
  grep -q 'Wine answers with the DOS device name' src/common/isc_sync.cpp || fail "isc_sync.cpp: the change for Wine did not apply"

  # libtommath, static, for Windows.
  for f in "$tm"/*.c; do
    $CCACHE "$CC_W" -O2 -w -I"$tm" -c "$f" -o "$w/tommath/$(basename "${f%.c}").o"
  done
  "$HOST-ar" rcs "$w/libtommath.a" "$w"/tommath/*.o

  # The sources of the MSVC projects: the client's (common, remote, yvalve), the engine's (engine,
  # alice, burp). Generated files are listed under gen/ (yvalve's two are kept beside their .epp).
  project_files() {
    grep -o 'ClCompile Include="[^"]*"' "builds/win32/msvc10/$1.vcxproj" |
      sed 's/ClCompile Include=//; s/"//g; s|\\|/|g; s|^\.\./\.\./\.\./||; s|^gen/yvalve|src/yvalve|'
  }
  for p in common remote yvalve engine alice burp; do
    project_files "$p" >"$w/$p.files"
    [ "$(wc -l <"$w/$p.files")" -gt 3 ] || fail "too few sources found in the MSVC project $p"
  done
  # The language and code generation of Debian's Linux build (its rules and Firebird's
  # prefix.linux_amd64): the engine calls members on null pointers that check "this" (as<>()),
  # which gcc would otherwise drop, and relies on its memory pool's placement new.
  compile() {  # compile SOURCE: its object in $w/obj, named after its path
    local o extra=()
    o=$w/obj/$(echo "$1" | tr / _).o
    # The parser uses Windows' types before anything includes their headers.
    [ "$1" != src/dsql/parse.cpp ] || extra=(-include winsock2.h -include windows.h -include ntsecapi.h)
    nice -n 10 $CCACHE "$CXX_W" -c -std=gnu++03 -fno-delete-null-pointer-checks -fno-lifetime-dse -fno-strict-aliasing \
      -O2 -w -fpermissive -DWIN32 -DNDEBUG -D_LIB -DSUPERSERVER -DMINGW \
      -DWIN_NT -D_M_AMD64 -D_WIN32_WINNT=0x0600 -DWIN32_LEAN_AND_MEAN -DUCHAR_TYPE=uint16_t -msse4.2 \
      "${extra[@]}" -I"$w/caseinc" -Isrc/include -Isrc/include/gen -I"$w/hostinc" -o "$o" "$1" \
      >"$w/logs/$(basename "$o").log" 2>&1 || { echo "cannot compile $1:"; cat "$w/logs/$(basename "$o").log"; exit 255; }
  }
  export w CXX_W CCACHE
  export -f compile
  cat "$w"/{common,remote,yvalve,engine,alice,burp}.files | sort -u | xargs -P 2 -I{} bash -c 'compile {}'
  objects() { sed 's|/|_|g; s|^|'"$w"'/obj/|; s|$|.o|' "$w/$1.files"; }
  local libs=(-lws2_32 -lmpr -lversion -ladvapi32 -luser32 -lsecur32 -lole32 -lshlwapi -lpsapi)
  # shellcheck disable=SC2046
  "$CXX_W" -shared -static -o "$w/out/fbclient.dll" $(objects common; objects remote; objects yvalve) \
    builds/win32/defs/firebird.def "$w/libtommath.a" "${libs[@]}" -Wl,--enable-stdcall-fixup
  # The engine: its objects and the common ones, its exports (plugin.def), the client's for the API.
  # shellcheck disable=SC2046
  "$CXX_W" -shared -static -o "$w/out/engine12.dll" $(objects engine; objects alice; objects burp; objects common) \
    builds/win32/defs/plugin.def "$w/libtommath.a" "$w/out/fbclient.dll" "${libs[@]}" -Wl,--enable-stdcall-fixup
  # ib_util.dll: the engine looks for it at its start (for UDFs) and logs its absence otherwise.
  compile src/extlib/ib_util.cpp
  "$CXX_W" -shared -static -o "$w/out/ib_util.dll" "$w/obj/src_extlib_ib_util.cpp.o" builds/win32/defs/ib_util.def
  "$HOST-strip" "$w/out/fbclient.dll" "$w/out/engine12.dll" "$w/out/ib_util.dll"
  only_windows_dlls "$w/out/ib_util.dll"
  only_windows_dlls "$w/out/fbclient.dll"
  only_windows_dlls "$w/out/engine12.dll" fbclient.dll
  rm -rf "$w/src" "$w/src-tommath" "$w/obj" "$w/tommath"
}

# step NAME: runs build_NAME unless done for this recipe of it (the function's own text, the pins
# and the compiler); its log is $EMB/logs/NAME.log. An interrupted step is redone from scratch.
TOOLS="$($CXX_W -dumpversion) $(dpkg-query -W -f='${Version} ' g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev)"
step() {
  local name=$1 marker status start=$SECONDS
  marker="$name-$( (declare -f "build_$name" fetch_source only_windows_dlls
                    echo "$FIREBIRD_VERSION $LIBTOMMATH_VERSION $ICU_VERSION $TOOLS") | sha256sum | cut -c1-12)"
  [ -e "$EMB/done/$marker" ] && return 0
  say "$name (log: $EMB/logs/$name.log)"
  set +e
  ( set -euo pipefail; "build_$name" ) >"$EMB/logs/$name.log" 2>&1
  status=$?
  set -e
  if [ "$status" -gt 128 ]; then
    fail "$name was interrupted (signal $((status - 128))); the next run builds it again from scratch"
  elif [ "$status" -ne 0 ]; then
    tail -n 30 "$EMB/logs/$name.log" >&2
    fail "$name did not build (status $status); the whole log: $EMB/logs/$name.log"
  fi
  rm -f "$EMB/done/$name"-*
  touch "$EMB/done/$marker"
  say "$name done in $((SECONDS - start)) s"
}

# The rest is one block, read whole before it runs: editing this file during a build cannot change
# what the running build does next.
{
step icu
step firebird

# The folder to drop beside the program.
rm -rf "$OUT"
mkdir -p "$OUT/dist/plugins"
cp "$EMB/work/firebird/out/fbclient.dll" "$EMB/work/firebird/out/ib_util.dll" "$MSG_FILE" "$EMB/work/icu/dll"/*.dll "$OUT/dist/"
cp "$EMB/work/firebird/out/engine12.dll" "$OUT/dist/plugins/"
{
  echo "firebird3.0 $FIREBIRD_VERSION (fbclient.dll, plugins/engine12.dll; firebird.msg of libfbclient2)"
  echo "libtommath $LIBTOMMATH_VERSION"
  echo "icu $ICU_VERSION"
  echo "compiler $TOOLS"
} >"$OUT/dist/VERSIONS"
# Older folders of this script are of no use any more.
find "$EMB" -mindepth 1 -maxdepth 1 -type d ! -name work ! -name logs ! -name "done" ! -name "$KEY" -exec rm -rf {} +
touch "$OUT/finished"
echo "$OUT/dist"
exit 0
}
