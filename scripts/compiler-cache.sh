# shellcheck shell=bash
# Sourced by the build scripts (after ROOT is set): every compile of the project goes through
# Debian's ccache, so a build that was made once on this machine (in any clone: paths are hashed
# relative to the clone) is served from the cache instead of compiled again. The cache lives
# outside the tree, in /var/cache/srvintegradorndd-ccache (CCACHE_DIR to move it), sized for the
# four builds (Linux, sanitizers and fuzz targets, Windows). INTEGRADOR_CCACHE=0 compiles
# without it; a machine without ccache compiles as before.
# Only the first configuration of a build folder picks the launcher up (CMake's
# CMAKE_<LANG>_COMPILER_LAUNCHER environment variables).
if [ "${INTEGRADOR_CCACHE:-1}" != 0 ] && command -v ccache >/dev/null; then
  export CCACHE_DIR=${CCACHE_DIR:-/var/cache/srvintegradorndd-ccache}
  export CCACHE_BASEDIR=$ROOT        # absolute paths under the clone hashed as relative ones
  export CCACHE_NOHASHDIR=1          # nor the build folder's own path (debug information keeps it)
  export CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-6G}
  export CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache
  mkdir -p "$CCACHE_DIR" 2>/dev/null || true
fi
