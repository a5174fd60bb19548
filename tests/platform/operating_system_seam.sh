#!/usr/bin/env bash
# The operating system is reached through src/platform/ alone: no file of another layer of src/
# (nor the tests, tools and benchmarks, which build for every platform the program does) asks
# which operating system it is compiled for, and no file of another layer of src/ includes a
# header of one system's own API. Prints each offending line and fails when one does.
set -euo pipefail
ROOT=${1:-$(cd "$(dirname "$0")/../.." && pwd)}
status=0
CONDITIONAL='^[[:space:]]*#[[:space:]]*(if|ifdef|ifndef|elif)\b.*\b(_WIN32|_WIN64|__linux__|__unix__|__APPLE__|_MSC_VER|__MINGW32__|__MINGW64__|__CYGWIN__|__GLIBC__)\b'
if found=$(grep -rnE "$CONDITIONAL" "$ROOT/src" "$ROOT/tests" "$ROOT/tools" "$ROOT/bench" \
  --include='*.h' --include='*.cpp' --exclude-dir=platform); then
  echo "operating-system conditionals outside src/platform/:"
  echo "$found"
  status=1
fi
SYSTEM_HEADER='^[[:space:]]*#[[:space:]]*include[[:space:]]*<(unistd|fcntl|dirent|pwd|grp|signal|pthread|dlfcn|poll|netdb|malloc|termios|windows|winsock2|ws2tcpip|io|direct|sys/[a-z_]+|arpa/[a-z_]+|netinet/[a-z_]+|systemd/[a-z_-]+)\.h>'
if found=$(grep -rnE "$SYSTEM_HEADER" "$ROOT/src" --include='*.h' --include='*.cpp' --exclude-dir=platform); then
  echo "one system's own headers outside src/platform/:"
  echo "$found"
  status=1
fi
[ "$status" -eq 0 ] && echo "no operating-system conditional or system header outside src/platform/"
exit "$status"
