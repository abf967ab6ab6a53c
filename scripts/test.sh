#!/usr/bin/env bash
# Builds and runs the whole test suite: the plain configuration, the
# installed tree, the Debian packages, one clang build with AddressSanitizer
# + UndefinedBehaviorSanitizer that runs the suites and then the fuzz targets
# (seed corpora replayed, then a short run of each), and ThreadSanitizer for
# the suites that run threads.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
bash scripts/setup.sh

jobs=$(nproc)
# Line tables are all the debug information a failure's stack needs here;
# full debug information makes every build a third slower.
lines_only=(-DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG")
FUZZ_SECONDS=${FUZZ_SECONDS:-20}

echo "== plain build"
# The export test runs DuckDB from its npm package (the engine is inside),
# installed here once into the build; the test itself downloads nothing and
# fails when the package could not be had.
duckdb_version=1.4.4-r.4
if [ ! -f build/duckdb/node_modules/@duckdb/node-api/package.json ]; then
  npm install --no-audit --no-fund --silent --prefix build/duckdb "@duckdb/node-api@$duckdb_version" >/dev/null ||
    echo "DuckDB's npm package could not be installed: the export test will fail"
fi
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${lines_only[@]}" -DBRANNOCK_BENCH=ON \
  -DBRANNOCK_TESTS=ON -DBRANNOCK_ENGINE_TEST=ON >/dev/null
ninja -C build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"
bash scripts/check-layers.sh

echo "== installed tree: exports, the example client (find_package and pkg-config)"
stage=$(mktemp -d)
cmake --install build --prefix "$stage/usr" >/dev/null
bash scripts/check-exports.sh "$stage/usr"
if find "$stage/usr" \( -name '*_tests' -o -name '*_bench' -o -name '*Test*' -o -name '*fuzz*' \) | grep .; then
  echo "test, benchmark or fuzz code was installed"; exit 1
fi
cmake -S examples/client -B "$stage/with-cmake" -G Ninja -DCMAKE_PREFIX_PATH="$stage/usr" >/dev/null
ninja -C "$stage/with-cmake" >/dev/null
"$stage/with-cmake/brannock-example-client" "$stage/usr/bin/brannock-server" "$stage/cmake.vst"
# The example client pointed at `brannock serve` of its own recording, and that
# recording replayed against it: no query refused, no difference.
coproc SERVE { exec "$stage/usr/bin/brannock" serve "$stage/cmake.vst" --port 0 --lifetime 60 --end-with-stdin; }
serve_pid=$SERVE_PID
read -r -t 10 _ serve_port <&"${SERVE[0]}"
"$stage/with-cmake/brannock-example-client" --connect "127.0.0.1:$serve_port" "$stage/connect.vst" >/dev/null
"$stage/usr/bin/brannock" replay "$stage/cmake.vst" --server "127.0.0.1:$serve_port" >/dev/null
exec {SERVE[1]}>&-
wait "$serve_pid"
PKG_CONFIG_PATH="$stage/usr/lib/pkgconfig" make -s -C examples/client OUT="$stage/with-pkg-config"
"$stage/with-pkg-config" "$stage/usr/bin/brannock-server" "$stage/pkg-config.vst" >/dev/null
bash scripts/check-guide.sh "$stage/usr/lib/pkgconfig"
rm -rf "$stage"

echo "== Debian packages: built, lintian, installed and used on CI"
bash scripts/check-packages.sh

echo "== thread sanitizer build: the suites that run threads"
# The storage (its checkpoint thread), the server, the audit log and the
# recorder and replay suites. ThreadSanitizer cannot follow a child that
# starts threads after a fork of a threaded process, so the one test that
# does that runs in the other builds only.
threaded="storage comm audit recording replay"
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${lines_only[@]}" -DBRANNOCK_TSAN=ON >/dev/null
ninja -C build-tsan -j "$jobs" brannock brannock-server BrannockRecording VelScrambling \
  $(for suite in $threaded; do echo "${suite}_tests"; done)
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 die_after_fork=0" \
  GTEST_FILTER="-StorageFaults.ForksWhileTheJournalIsCheckpointedNeverHang" \
  ctest --test-dir build-tsan --output-on-failure -j "$jobs" -R "^($(echo $threaded | tr ' ' '|'))\$"

echo "== sanitizer build (clang): the suites, then the fuzz targets"
# One build serves both: everything is built with AddressSanitizer and
# UndefinedBehaviorSanitizer and instrumented for fuzzing (at -O1, as the
# sanitizers advise); the suites run first, then each fuzz target.
CC=clang CXX=clang++ cmake -S . -B build-san -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" \
  -DBRANNOCK_FUZZ=ON >/dev/null
ninja -C build-san -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-san --output-on-failure -j "$jobs"

if ls fuzz/*.cpp >/dev/null 2>&1; then
  echo "== fuzz targets"
  # Each target replays its seeds, then fuzzes for FUZZ_SECONDS; the targets
  # run side by side, as many at a time as there are cores.
  fuzz_one() {
    local target=$1 corpus="fuzz/corpus/$1" work log status=0
    work=$(mktemp -d)
    log="$work.log"
    mkdir -p "$corpus"
    {
      echo "-- $target: replaying $(ls "$corpus" | wc -l) seeds, then ${FUZZ_SECONDS}s"
      if ! (cd "$work" && "$root/build-san/bin/$target" -runs=0 "$root/$corpus" >/dev/null 2>&1); then
        echo "seed replay failed for $target"
        (cd "$work" && "$root/build-san/bin/$target" -runs=0 "$root/$corpus") 2>&1 | tail -n 40
        status=1
      elif ! (cd "$work" && "$root/build-san/bin/$target" -max_total_time="$FUZZ_SECONDS" \
                -timeout=10 -rss_limit_mb=2048 "$work" "$root/$corpus" > "$work.out" 2>&1); then
        echo "fuzzing failed for $target"
        tail -n 60 "$work.out"
        status=1
      else
        tail -n 2 "$work.out"
      fi
    } > "$log"
    cat "$log"
    rm -rf "$work" "$work.log" "$work.out"
    return $status
  }
  failed=0
  running=0
  for source in fuzz/*.cpp; do
    fuzz_one "$(basename "$source" .cpp)" &
    running=$((running + 1))
    if [ "$running" -ge "$jobs" ]; then
      wait -n || failed=1
      running=$((running - 1))
    fi
  done
  while [ "$running" -gt 0 ]; do
    wait -n || failed=1
    running=$((running - 1))
  done
  [ "$failed" -eq 0 ] || { echo "a fuzz target failed"; exit 1; }
fi
echo "== all passed"
