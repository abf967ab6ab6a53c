#!/usr/bin/env bash
# Compiles the programs of docs/client-guide.md (each ```cpp block that
# starts with "// guide-NAME.cpp:") against an installed tree with
# pkg-config, and runs them one after the other: record, replay, read.
#   scripts/check-guide.sh [PKG_CONFIG_PATH]   (the system's tree by default)
set -euo pipefail
cd "$(dirname "$0")/.."
[ $# -gt 0 ] && export PKG_CONFIG_PATH=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
awk -v dir="$work" '
  /^```cpp$/ { getline; if (match($0, /^\/\/ guide-[a-z]+\.cpp:/)) {
                 file = dir "/" substr($0, 4, RLENGTH - 4); print > file } ; next }
  /^```$/ { if (file) close(file); file = ""; next }
  file { print > file }' docs/client-guide.md
programs=$(cd "$work" && ls guide-*.cpp | sed 's/\.cpp$//')
[ "$(echo $programs)" = "guide-read guide-record guide-replay" ] || {
  echo "docs/client-guide.md: the programs are: $programs"; exit 1; }
flags=$(pkg-config --cflags brannock)
libs="$(pkg-config --libs brannock) -Wl,-rpath,$(pkg-config --variable=libdir brannock)"
for program in $programs; do
  ${CXX:-g++} -std=c++20 -Wall -Wextra -Werror $flags -o "$work/$program" "$work/$program.cpp" $libs &
done
for program in $programs; do wait -n; done
(cd "$work" && VelTemp="$work" ./guide-record session.vst && ./guide-replay session.vst &&
   ./guide-read session.vst) > "$work/out"
grep -q '^0002_PartQuery_Input: 2 "EXPAND A-100"$' "$work/out" || { cat "$work/out"; exit 1; }
echo "the guide's programs build and run"
