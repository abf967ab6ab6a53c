#!/usr/bin/env bash
# The main job: builds the library and its tools, then records a short
# session through a live TCP tube into a storage file and shows it.
set -euo pipefail
# FILE (then the options of brannock demo) is taken from where the command was given, before moving to the repository.
file=${1:-recording.vst}
case "$file" in /*) ;; *) file="$(pwd)/$file" ;; esac
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C build brannock brannock-server >/dev/null
./build/bin/brannock demo "$file" "${@:2}"   # --force replaces a recording that is there
