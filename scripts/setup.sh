#!/usr/bin/env bash
# Installs the Debian packages that a command needs and are missing:
#
#   bash scripts/setup.sh demo    what scripts/demo.sh builds with
#   bash scripts/setup.sh test    that, and what scripts/test.sh adds (the default)
set -euo pipefail

# The demo: the compiler, CMake and Ninja, and what the library and its
# tools are built with.
demo_packages=(g++ cmake ninja-build pkg-config libsqlite3-dev libsodium-dev libcli11-dev
               nlohmann-json3-dev)
# The tests add: the suites and benchmarks (GoogleTest, Google Benchmark and
# the benchmarks' peers), the fuzz build (clang), the report's browser test,
# node and npm for DuckDB's package (the export test),
# and the Debian packages with their checks (debhelper, help2man, doxygen,
# lintian, man, bash-completion).
test_packages=(libgtest-dev libgmock-dev libbenchmark-dev libmsgpack-cxx-dev libprotobuf-dev
               clang libclang-rt-14-dev make file chromium nodejs npm
               dpkg-dev debhelper help2man doxygen lintian man-db bash-completion
               liblmdb-dev librocksdb-dev)  # the recording benchmark's peers

case "${1:-test}" in
  demo) packages=("${demo_packages[@]}") ;;
  test) packages=("${demo_packages[@]}" "${test_packages[@]}") ;;
  *) echo "usage: setup.sh [demo|test]" >&2; exit 2 ;;
esac
missing=()
for p in "${packages[@]}"; do
  # Node.js may come from another repository, with npm inside its package
  # (Debian's npm would conflict with it): a working command is enough.
  case "$p" in
    nodejs) command -v node >/dev/null 2>&1 && continue ;;
    npm) command -v npm >/dev/null 2>&1 && continue ;;
  esac
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# libmsgpack-cxx-dev is called libmsgpack-dev on older releases.
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO=sudo
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq "${missing[@]}"
fi
