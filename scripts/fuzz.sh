#!/bin/sh
# Builds the libFuzzer targets with clang and runs each for the given number
# of seconds (default 60) from the seed corpus; fails on any crash.
# A longer local run: ./scripts/fuzz.sh 3600
set -eu
cd "$(dirname "$0")/.."
seconds=${1:-60}
CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTANDEMARK_WERROR=ON -DTANDEMARK_FUZZ=ON -DTANDEMARK_WINDOW=OFF -DTANDEMARK_TESTS=OFF >/dev/null
cmake --build build-fuzz -j2 --target fuzz_mask fuzz_comma_text fuzz_ini_file
for target in fuzz_mask fuzz_comma_text fuzz_ini_file; do
  corpus=build-fuzz/corpus/$target
  mkdir -p "$corpus"
  echo "== $target for ${seconds}s"
  ./build-fuzz/tests/fuzz/$target -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 "$corpus" "tests/fuzz/corpus/$target"
done
