#!/usr/bin/env bash
# The main job: builds the library and its tools, then records a short
# session through a live TCP tube into a storage file and shows it.
set -euo pipefail
# FILE (then the options of brannock demo) is taken from where the command was given, before moving to the repository.
file=${1:-recording.vst}
case "$file" in /*) ;; *) file="$(pwd)/$file" ;; esac
cd "$(dirname "$0")/.."
bash scripts/setup.sh demo
# The build's progress goes to standard error, one line a step.
echo "building brannock and brannock-server in build/ (a few minutes the first time)" >&2
# A new build folder leaves out the tests, whose packages the demo does not
# install; one that scripts/test.sh made keeps its settings.
tests=()
[ -f build/CMakeCache.txt ] || tests=(-DBRANNOCK_TESTS=OFF)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${tests[@]}" >/dev/null
NINJA_STATUS="[%f/%t %p] " ninja -C build brannock brannock-server >&2
./build/bin/brannock demo "$file" "${@:2}"   # --force replaces a recording that is there
