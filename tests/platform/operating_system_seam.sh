#!/usr/bin/env bash
# The operating system is reached through src/platform/ alone: no file of another layer of src/
# (nor the tests, tools and benchmarks, which build for every platform the program does) asks
# which operating system it is compiled for. Prints each offending line and fails when one does.
set -euo pipefail
ROOT=${1:-$(cd "$(dirname "$0")/../.." && pwd)}
PATTERN='^[[:space:]]*#[[:space:]]*(if|ifdef|ifndef|elif)\b.*\b(_WIN32|_WIN64|__linux__|__unix__|__APPLE__|_MSC_VER|__MINGW32__|__MINGW64__|__CYGWIN__|__GLIBC__)\b'
if found=$(grep -rnE "$PATTERN" "$ROOT/src" "$ROOT/tests" "$ROOT/tools" "$ROOT/bench" \
  --include='*.h' --include='*.cpp' --exclude-dir=platform); then
  echo "operating-system conditionals outside src/platform/:"
  echo "$found"
  exit 1
fi
echo "no operating-system conditional outside src/platform/"
