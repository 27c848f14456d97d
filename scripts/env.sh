# Sourced by the scripts: shared build settings.
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export CCACHE_BASEDIR="$root"
# A clone in another folder (as CI makes) reuses what any earlier build
# compiled; the debug information then names the folder that first built it.
export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/qtmconnect-ccache}"
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-5G}"
# Parallel jobs of the build (and of the test runs): CMAKE_BUILD_PARALLEL_LEVEL
# when set (cmake reads the same variable), else every core.
jobs="${CMAKE_BUILD_PARALLEL_LEVEL:-}"
case "$jobs" in
  '' | *[!0-9]* | 0)
    [ -z "$jobs" ] || echo "env.sh: CMAKE_BUILD_PARALLEL_LEVEL='$jobs' is no count of jobs; using $(nproc)" >&2
    jobs=$(nproc)
    ;;
esac
