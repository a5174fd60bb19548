#!/usr/bin/env bash
# Cross-builds Firebird's client library, fbclient.dll (Win64), for the Windows tests: from Debian
# 12's firebird3.0 source package (the version of the Linux client and of the tests' server), with
# mingw-w64 and without Firebird's own build system (its mingw support is for native MSYS builds):
# the source files of the MSVC projects common, remote and yvalve, Firebird's own .def, and
# Debian's libtommath compiled in statically. The DLL imports only Windows' own DLLs.
# Test-only: the installer does not ship it (a store uses its Firebird installation's client).
# Sourced by scripts/windows-deps.sh in a step of its own (rebuilt when this file changes), which
# sets HOST, DIR (its work folder), PREFIX and the pins and provides fetch_source; the DLL goes to
# $PREFIX/test-bin/fbclient.dll (its licence is not among those the Windows build ships).
set -euo pipefail
: "${HOST:?}" "${DIR:?}" "${PREFIX:?}" "${FIREBIRD_SOURCE_VERSION:?}" "${LIBTOMMATH_VERSION:?}"
CXX_W=$HOST-g++-posix
CC_W=$HOST-gcc-posix
W="$DIR/build/fbclient"
rm -rf "$W"
mkdir -p "$W/hostinc" "$W/caseinc" "$W/obj" "$W/logs" "$W/native" "$PREFIX/test-bin"
FB=$(fetch_source firebird3.0 "$FIREBIRD_SOURCE_VERSION")
TM=$(fetch_source libtommath "$LIBTOMMATH_VERSION")

# Headers only, from the host: ICU and zlib are loaded at run time; libtommath is compiled below.
cp -r /usr/include/unicode "$W/hostinc/"
cp /usr/include/zlib.h /usr/include/zconf.h "$W/hostinc/"
cp "$TM"/tommath*.h "$W/hostinc/"
# The sources name Windows headers with capitals; mingw-w64's are in lower case.
for p in Security.h:security.h WinSock2.h:winsock2.h Windows.h:windows.h Winsock2.h:winsock2.h \
         Ws2tcpip.h:ws2tcpip.h Wspiapi.h:wspiapi.h; do
  ln -sf "/usr/share/mingw-w64/include/${p#*:}" "$W/caseinc/${p%%:*}"
done

cd "$FB"
# What Debian's repack leaves out, generated here: the C++ interfaces (cloop), the parser's token
# numbers (btyacc), yvalve's two .epp files (gpre against a metadata database made by isql-fb).
g++ -O1 -w -o "$W/native/cloop" extern/cloop/src/cloop/*.cpp
"$W/native/cloop" src/include/firebird/FirebirdInterface.idl c++ src/include/firebird/IdlFbInterfaces.h \
  IDL_FB_INTERFACES_H Firebird I
gcc -O1 -w -o "$W/native/btyacc" extern/btyacc/{closure,error,lalr,lr0,main,mkpar,mstring,output,reader,readskel,skeleton,symtab,verbose,warshall}.c
mkdir -p gen
sed -n "/%type .*/p" <src/dsql/parse.y >gen/types.y
sed "s/%type .*//" <src/dsql/parse.y >gen/y.y
(cd gen && "$W/native/btyacc" -l -d -S ../src/dsql/btyacc_fb.ske y.y >/dev/null)
cp gen/y_tab.h src/include/gen/parse.h
export FIREBIRD_LOCK="$W/lock"
mkdir -p "$FIREBIRD_LOCK"
(cd src/yvalve && isql-fb -q -i ../dbs/metadata.sql >/dev/null && ln -sf metadata.fdb yachts.lnk &&
  gpre -m -z -n array.epp array.cpp >/dev/null && gpre -m -z -n blob.epp blob.cpp >/dev/null)
[ -s src/yvalve/array.cpp ] && [ -s src/yvalve/blob.cpp ] || { echo "gpre made no array.cpp/blob.cpp" >&2; exit 1; }
# The MSVC configuration, and two small source changes for gcc on Windows: std::isinf, and a
# POSIX-only signal to a parent process.
echo '#include "autoconfig_msvc.h"' >src/include/gen/autoconfig.h
perl -0pi -e 's/(harder than you would expect\n)#ifdef WIN_NT\n/$1#if defined(WIN_NT) && defined(__GNUC__)\nusing std::isinf;\n#elif defined(WIN_NT)\n/' \
  src/common/classes/FpeControl.h
grep -q 'using std::isinf' src/common/classes/FpeControl.h || { echo "FpeControl.h: the isinf change did not apply" >&2; exit 1; }
perl -0pi -e 's/(\tchar \*parent_pid;\n\tif \(parent_pid = getenv\("FB_SIGNAL_PROCESS"\)\)\n\t\{\n\t\tkill\(atoi\(parent_pid\), SIGUSR1\);\n\t\}\n)/#ifndef WIN_NT\n$1#endif\n/' \
  src/remote/inet.cpp
grep -B1 -q 'char \*parent_pid' src/remote/inet.cpp && grep -B1 'char \*parent_pid' src/remote/inet.cpp | grep -q '#ifndef WIN_NT' \
  || { echo "inet.cpp: the FB_SIGNAL_PROCESS change did not apply" >&2; exit 1; }

# libtommath, static, for Windows.
mkdir -p "$W/tommath"
for f in "$TM"/*.c; do
  "$CC_W" -O2 -w -I"$TM" -c "$f" -o "$W/tommath/$(basename "${f%.c}").o"
done
"$HOST-ar" rcs "$W/libtommath.a" "$W"/tommath/*.o

# The client's sources: those the MSVC projects common, remote and yvalve compile.
files=$(for p in common remote yvalve; do
  grep -o 'ClCompile Include="[^"]*"' "builds/win32/msvc10/$p.vcxproj" |
    sed 's/ClCompile Include=//; s/"//g; s|\\|/|g; s|^\.\./\.\./\.\./||; s|^gen/yvalve|src/yvalve|'
done)
[ "$(printf '%s\n' $files | wc -l)" -gt 50 ] || { echo "too few client sources found in the MSVC projects" >&2; exit 1; }
export W CXX_W
compile() {
  local o
  o=$W/obj/$(echo "$1" | tr / _).o
  nice -n 10 "$CXX_W" -c -std=gnu++11 -O2 -w -fpermissive -DWIN32 -DNDEBUG -D_LIB -DSUPERSERVER -DMINGW -DWIN_NT \
    -D_M_AMD64 -D_WIN32_WINNT=0x0600 -DWIN32_LEAN_AND_MEAN -DUCHAR_TYPE=uint16_t -msse4.2 \
    -I"$W/caseinc" -Isrc/include -Isrc/include/gen -I"$W/hostinc" -o "$o" "$1" >"$W/logs/$(basename "$o").log" 2>&1 ||
    { echo "cannot compile $1:"; cat "$W/logs/$(basename "$o").log"; exit 255; }
}
export -f compile
printf '%s\n' $files | xargs -P "$(nproc)" -I{} bash -c 'compile {}'
"$CXX_W" -shared -static -o "$PREFIX/test-bin/fbclient.dll" "$W"/obj/*.o builds/win32/defs/firebird.def \
  "$W/libtommath.a" -lws2_32 -lmpr -lversion -ladvapi32 -luser32 -lsecur32 -lole32 -lshlwapi -lpsapi \
  -Wl,--enable-stdcall-fixup
"$HOST-strip" "$PREFIX/test-bin/fbclient.dll"
if "$HOST-objdump" -p "$PREFIX/test-bin/fbclient.dll" | grep -iE 'DLL Name: *lib'; then
  echo "fbclient.dll needs a DLL that Windows does not have (above)" >&2
  exit 1
fi
# Keep the downloaded Debian source files, not the unpacked trees.
find "$DIR/src/firebird3.0" "$DIR/src/libtommath" -mindepth 1 -maxdepth 1 -type d -exec rm -rf {} +
