#!/usr/bin/env bash
# Builds and runs the whole test suite: the plain configuration, the
# sanitizer configuration (AddressSanitizer + UndefinedBehaviorSanitizer),
# and the fuzz targets (seed corpora replayed, then a short run of each).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
bash scripts/setup.sh

jobs=$(nproc)
FUZZ_SECONDS=${FUZZ_SECONDS:-30}

echo "== plain build"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRANNOCK_BENCH=ON >/dev/null
ninja -C build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"

echo "== sanitizer build"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DBRANNOCK_SANITIZE=ON >/dev/null
ninja -C build-asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -j "$jobs"

if ls fuzz/*.cpp >/dev/null 2>&1; then
  echo "== fuzz build"
  CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DBRANNOCK_FUZZ=ON >/dev/null
  ninja -C build-fuzz -j "$jobs"
  for source in fuzz/*.cpp; do
    target=$(basename "$source" .cpp)
    corpus="fuzz/corpus/$target"
    work=$(mktemp -d)
    mkdir -p "$corpus"
    echo "-- $target: replaying $(ls "$corpus" | wc -l) seeds, then ${FUZZ_SECONDS}s"
    (cd "$work" && "$root/build-fuzz/bin/$target" -runs=0 "$root/$corpus" >/dev/null 2>&1) || {
      echo "seed replay failed for $target"; (cd "$work" && "$root/build-fuzz/bin/$target" -runs=0 "$root/$corpus"); exit 1; }
    (cd "$work" && "$root/build-fuzz/bin/$target" -max_total_time="$FUZZ_SECONDS" -timeout=10 \
      -rss_limit_mb=2048 "$work" "$root/$corpus" 2>&1 | tail -n 2)
    rm -rf "$work"
  done
fi
echo "== all passed"
