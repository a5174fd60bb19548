#!/usr/bin/env bash
# Installs every Debian package that the build, the tests, the tools and the benchmarks need.
# Safe to run again: apt-get only adds what is missing. Must run as root (or through sudo).
set -euo pipefail
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
# The Firebird server's postinst asks for a SYSDBA password; preseed the test server's one.
printf '%s\n' \
  "firebird3.0-server shared/firebird/sysdba_password/first_install password masterkey" \
  "firebird3.0-server shared/firebird/sysdba_password/new_password password masterkey" | $SUDO debconf-set-selections
# pandoc makes the manual pages from docs/man/; lintian and man-db check the package; ccache
# serves the builds of every script (scripts/compiler-cache.sh); prometheus's promtool runs the
# documented alert rules in tests/service/alert_rules_test.cpp.
had_prometheus=0
dpkg-query -W -f='${Status}' prometheus 2>/dev/null | grep -q "ok installed" && had_prometheus=1
$SUDO apt-get install -y -qq --no-install-recommends \
  firebird3.0-server firebird3.0-server-core firebird3.0-utils firebird-dev libfbclient2 \
  unixodbc unixodbc-dev odbc-postgresql postgresql \
  libcurl4-openssl-dev libxml2-dev libcpp-httplib-dev nlohmann-json3-dev nettle-dev libsystemd-dev libssl-dev \
  libgtest-dev libgmock-dev libbenchmark-dev cmake g++ make pkg-config ca-certificates openssl \
  strace fuse3 libfuse3-dev \
  mmdebstrap \
  pandoc lintian man-db \
  ccache \
  prometheus \
  clang libclang-rt-14-dev llvm   # the sanitizer and fuzz build: libFuzzer and the sanitizer runtimes, llvm-symbolizer
# Only promtool is wanted: where systemd runs, the server the package enabled and started as it
# was installed here is stopped and disabled again (one installed before is left as it was; in a
# container whose policy-rc.d denies starts it never ran).
if [ "$had_prometheus" = 0 ] && [ -d /run/systemd/system ]; then
  $SUDO systemctl disable --now prometheus.service >/dev/null 2>&1 || true
fi
