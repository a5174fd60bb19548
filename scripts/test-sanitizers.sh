#!/usr/bin/env bash
# The sanitizer run of CI, after scripts/test.sh: builds the library, the executable, the tools,
# the tests and the fuzz targets with clang, AddressSanitizer and UndefinedBehaviorSanitizer
# (build-fuzz/), runs every test on that build against the test servers, then each fuzz target
# for FUZZ_SECONDS seconds (60) on its seed corpus, two at a time. Any sanitizer report, in a test
# program or in any process it starts, fails the run, and so does a fault a fuzz target finds
# (its input is kept in build-fuzz/fuzz-findings/). Stops at the end only the servers this run started.
# SKIP_SETUP=1 skips the package installation.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
cd "$ROOT"
[ "${SKIP_SETUP:-0}" = 1 ] || bash scripts/setup.sh
# shellcheck source=scripts/compiler-cache.sh
source scripts/compiler-cache.sh   # after the setup, which installs ccache
BUILD=${BUILD_DIR:-build-fuzz}
FUZZ_SECONDS=${FUZZ_SECONDS:-60}
started=$SECONDS
elapsed() { local s=$((SECONDS - started)); printf '%dm%02ds' $((s / 60)) $((s % 60)); }

cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DINTEGRADOR_FUZZ=ON -DINTEGRADOR_WERROR=ON -DINTEGRADOR_BUILD_BENCH=OFF
cmake --build "$BUILD" -j"$(nproc)"
echo "sanitizers: build done after $(elapsed)"

# Every report goes to its own file as well, so that one in a child process (the service under
# test, a stand-in) fails the run even where the test that started it only looks at its outcome.
# The folder is open to every user: some tests run the service as another user.
REPORTS=$(mktemp -d /tmp/integrador-sanitizer-reports.XXXXXX)
chmod 1777 "$REPORTS"
FUZZ_WORK=$(mktemp -d /tmp/integrador-fuzz-corpus.XXXXXX)
# The embedded Firebird engine of the tests keeps its lock files in a folder of this run: by
# default every Firebird program of the machine shares /tmp/firebird, and one stuck there (as
# happened beside this run while it was written) stalls every embedded attach.
# Open to every user but not sticky: the engine of a service run as another user and that of a
# test run as root open the same lock files, which fs.protected_regular forbids in a sticky folder.
FIREBIRD_LOCK=$(mktemp -d /tmp/integrador-fblock.XXXXXX)
chmod 0777 "$FIREBIRD_LOCK"
export FIREBIRD_LOCK
cleanup() {
  rm -rf "$FUZZ_WORK" "$REPORTS" "$FIREBIRD_LOCK"
  bash scripts/test-servers.sh stop-started
}
trap cleanup EXIT
# exitcode=86: a report never passes for the exit code 1 the service gives after a logged error.
common="exitcode=86:symbolize=1:log_path=$REPORTS/report:log_exe_name=1"  # report.<program>.<pid>
# intercept_tls_get_addr=0: the leak check of clang 14's runtime (Debian 12) keeps its own record
# of the threads' dynamic TLS blocks (those of libraries loaded at run time, as the Firebird
# client is), and that record came to hold an address of nothing: its check at exit crashed
# ("Tracer caught signal 11" after "DTLS 9 at 0x000000000318-...") and failed the run, depending on
# no more than how the program is laid out. Without that record the blocks are not scanned as
# roots, which can only add reports, never hide a leak (none is added).
export ASAN_OPTIONS="$common:detect_leaks=1:check_initialization_order=1:strict_init_order=1:detect_stack_use_after_return=1:intercept_tls_get_addr=0"
export UBSAN_OPTIONS="$common:halt_on_error=1:print_stacktrace=1"
export LSAN_OPTIONS="suppressions=$ROOT/tests/sanitizers/lsan.supp:print_suppressions=0"
if command -v llvm-symbolizer >/dev/null; then
  ASAN_SYMBOLIZER_PATH=$(command -v llvm-symbolizer)
  export ASAN_SYMBOLIZER_PATH
fi

bash scripts/test-servers.sh start
# shellcheck disable=SC1091
source .test-servers/env
export INTEGRADOR_REQUIRE_SERVERS=1   # a missing server fails the tests instead of skipping them
status=0
ctest --test-dir "$BUILD" --output-on-failure -j"$(nproc)" || status=1   # side by side, one a core
if compgen -G "$REPORTS/*" >/dev/null; then
  echo "sanitizers: reports of the test run:"
  for f in "$REPORTS"/*; do
    echo "----- $f"
    cat "$f"
  done
  status=1
fi
echo "sanitizers: tests done after $(elapsed)"
[ "$status" = 0 ] || exit 1

# The fuzz targets: reports on stderr, where libFuzzer reads them; new inputs go to a scratch
# corpus (the seeds in the tree stay as they are), a faulty input to fuzz-findings/.
common="exitcode=86:symbolize=1"
export ASAN_OPTIONS="$common:detect_leaks=1:check_initialization_order=1:strict_init_order=1"
export UBSAN_OPTIONS="$common:halt_on_error=1:print_stacktrace=1"
mkdir -p "$BUILD/fuzz-findings"
FINDINGS=$(cd "$BUILD/fuzz-findings" && pwd)
# The targets' own temporary folders, gone with the scratch corpus even when a target aborts.
export TMPDIR="$FUZZ_WORK/tmp"
mkdir -p "$TMPDIR"
# Two targets at a time, one a core: each still runs its FUZZ_SECONDS.
fuzz() {
  local name=$1 corpus=$2
  mkdir -p "$FUZZ_WORK/$name"
  # -timeout: an input that takes half a minute is a fault as well (a document must not stall a cycle).
  "$BUILD/bin/fuzz_$name" -max_total_time="$FUZZ_SECONDS" -timeout=30 -print_final_stats=1 \
    -artifact_prefix="$FINDINGS/$name-" "$FUZZ_WORK/$name" "$corpus" >"$FUZZ_WORK/$name.log" 2>&1
}
report() {
  local name=$1 code=$2
  if [ "$code" != 0 ]; then
    tail -80 "$FUZZ_WORK/$name.log"
    echo "sanitizers: fuzz_$name found a fault; the input is in $FINDINGS"
    return 1
  fi
  echo "sanitizers: fuzz_$name: $(grep -m1 -o 'stat::number_of_executed_units: [0-9]*' "$FUZZ_WORK/$name.log" | cut -d' ' -f2) runs, no fault"
}
names=()
for corpus in tests/fuzz/corpus/*/; do names+=("$(basename "$corpus")"); done
fuzz_status=0
for ((i = 0; i < ${#names[@]}; i += 2)); do
  pids=()
  for name in "${names[@]:i:2}"; do
    fuzz "$name" "tests/fuzz/corpus/$name/" &
    pids+=("$!")
  done
  k=0
  for name in "${names[@]:i:2}"; do
    code=0
    wait "${pids[$k]}" || code=$?
    report "$name" "$code" || fuzz_status=1
    k=$((k + 1))
  done
done
[ "$fuzz_status" = 0 ] || exit 1
echo "sanitizers: all done after $(elapsed)"
