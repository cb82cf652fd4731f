#!/usr/bin/env bash
# The window's event-loop stalls: the longest gap between 10 ms ticks on the
# window's thread during an S1-sized run and during the filling of the
# subfolder list for 50,000 folders. See bench/README.md.
#
# Environment:
#   TANDEMARK_BENCH_DIR  where the data goes (default /tmp/tandemark-stall; removed at the end)
#   TANDEMARK_BUILD      the build folder (default build-bench beside bench/)
#   REPS                 repetitions of each scenario (default 5)
#   NO_BUILD=1           use the build folder as it is
set -euo pipefail
export LC_ALL=C

here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(dirname "$here")
build=${TANDEMARK_BUILD:-$source_dir/build-bench}
data=${TANDEMARK_BENCH_DIR:-/tmp/tandemark-stall}
reps=${REPS:-5}

if [[ ${NO_BUILD:-0} != 1 ]]; then
  # -Wno-restrict: GCC 12 reports a false -Wrestrict inside std::string at -O2 and above.
  cmake -S "$source_dir" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTANDEMARK_BENCH=ON \
    -DTANDEMARK_TESTS=OFF -DCMAKE_CXX_FLAGS=-Wno-restrict >/dev/null
  cmake --build "$build" -j2 --target bench_gen_tree bench_stall >/dev/null
fi
gen_tree=$build/bench/gen_tree
stall=$build/bench/stall

rm -rf "$data"
mkdir -p "$data/app"
[[ ${KEEP_DATA:-0} == 1 ]] || trap 'rm -rf "$data"' EXIT

"$gen_tree" tree "$data/s1" --files 20000 --folders 1000 --depth 4 --min 1024 --max 16384 \
  --seed 1 >/dev/null
"$gen_tree" tree "$data/folders" --files 0 --folders 50000 --depth 4 --min 1 --max 1 \
  --seed 4 >/dev/null

for ((rep = 1; rep <= reps; rep++)); do
  rm -rf "$data/s1-copy"
  mkdir "$data/s1-copy"
  sync
  "$stall" run "$data/s1" "$data/s1-copy" "$data/app"
done
for ((rep = 1; rep <= reps; rep++)); do
  "$stall" fill "$data/folders" "$data/app"
done
