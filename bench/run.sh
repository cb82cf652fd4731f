#!/usr/bin/env bash
# Times the batch-mode program against cp, rsync, cmp, cat and find on the
# same seeded trees in the same run, alternating the commands, and prints
# medians, peak resident memory and ratios. See bench/README.md.
#
# Environment:
#   TANDEMARK_BENCH_DIR  where the data goes (default /tmp/tandemark-bench; removed at the end)
#   TANDEMARK_BUILD      the Release build folder (default build-bench beside bench/)
#   REPS                 timed repetitions of S1, S2, S3 (default 9)
#   BIG_REPS             timed repetitions of S4, S4s, S5, M1 (default 5)
#   WALK_REPS            timed repetitions of S6 (default 21)
#   SCENARIOS            which ones to run (default "S1 S2 S3 S4 S4s S5 S6 M1")
#   KEEP_DATA=1          leave the data in place
#   NO_BUILD=1           use the build folder as it is
set -euo pipefail
export LC_ALL=C

here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(dirname "$here")
build=${TANDEMARK_BUILD:-$source_dir/build-bench}
data=${TANDEMARK_BENCH_DIR:-/tmp/tandemark-bench}
reps=${REPS:-9}
big_reps=${BIG_REPS:-5}
walk_reps=${WALK_REPS:-21}
scenarios=" ${SCENARIOS:-S1 S2 S3 S4 S4s S5 S6 M1} "

# The program as shipped (with the window linked in) and a batch-only build
# (TANDEMARK_WINDOW=OFF), which loads no Qt libraries.
tandemark=$build/main/tandemark
tandemark_batch=$build/batch-only/main/tandemark
gen_tree=$build/bench/gen_tree
walk=$build/bench/walk

for tool in /usr/bin/time rsync cmp find truncate; do
  command -v "$tool" >/dev/null || { echo "missing $tool (apt-get install time rsync)" >&2; exit 1; }
done

if [[ ${NO_BUILD:-0} != 1 ]]; then
  cmake -S "$source_dir" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTANDEMARK_BENCH=ON \
    -DTANDEMARK_TESTS=OFF -DTANDEMARK_WERROR=ON >/dev/null
  cmake --build "$build" -j2 --target tandemark bench_gen_tree bench_walk >/dev/null
  cmake -S "$source_dir" -B "$build/batch-only" -DCMAKE_BUILD_TYPE=Release -DTANDEMARK_WINDOW=OFF \
    -DTANDEMARK_TESTS=OFF -DTANDEMARK_WERROR=ON >/dev/null
  cmake --build "$build/batch-only" -j2 --target tandemark >/dev/null
fi

rm -rf "$data"
mkdir -p "$data"
[[ ${KEEP_DATA:-0} == 1 ]] || trap 'rm -rf "$data"' EXIT

# ---- measuring --------------------------------------------------------------

declare -A samples  # "scenario|label" -> "seconds:KiB:cpu-seconds ..."
declare -A commands  # "scenario|label" -> the command line shown in the table
declare -a order=()  # "scenario|label" in the order given

fail() {
  echo "FAILED: $*" >&2
  cat "$data/stderr" >&2 2>/dev/null || true
  exit 1
}

# run_cmd OUT CMD...: runs CMD with standard output to OUT; sets `seconds`
# (wall time), `kib` (peak resident memory) and `cpu` (user + system time,
# which other work on the machine disturbs less than the wall time).
run_cmd() {
  local out=$1 start end
  shift
  start=$EPOCHREALTIME
  /usr/bin/time -f "%M %U %S" -o "$data/usage" "$@" >"$out" 2>"$data/stderr" || fail "$*"
  end=$EPOCHREALTIME
  seconds=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f", b - a }')
  read -r kib cpu < <(tail -n 1 "$data/usage" | awk '{ print $1, $2 + $3 }')
}

record() {
  local key="$1|$2"
  samples[$key]+="$seconds:$kib:$cpu "
}

# bench SCENARIO REPETITIONS PREPARE CHECK LABEL1 CMD1 LABEL2 CMD2 ...
# Each round runs every command once, after PREPARE (untimed); round 0 warms
# the cache and is not recorded, and CHECK sees its output (file, label).
# The rounds rotate the order so that no command always runs first.
bench() {
  local scenario=$1 rounds=$2 prepare=$3 check=$4
  shift 4
  local -a labels=() lines=()
  while (($# > 0)); do
    labels+=("$1")
    lines+=("$2")
    commands["$scenario|$1"]=$2
    order+=("$scenario|$1")
    shift 2
  done
  local count=${#labels[@]} round step index
  echo "== $scenario (${rounds} rounds after a warm-up) $(uptime | sed 's/.*load/load/')" >&2
  for ((round = 0; round <= rounds; round++)); do
    for ((step = 0; step < count; step++)); do
      index=$(((step + round) % count))
      $prepare "${labels[index]}"
      if ((round == 0)); then
        run_cmd "$data/out" ${lines[index]}
        $check "$data/out" "${labels[index]}"
      else
        run_cmd /dev/null ${lines[index]}
        record "$scenario" "${labels[index]}"
      fi
    done
  done
}

median_of() {  # values on standard input, one a line
  sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

field() {  # field N of the samples
  tr ' ' '\n' | grep . | cut -d: -f"$1"
}

median() { echo "${samples[$1]}" | field "$2" | median_of; }

# ---- settings and trees -----------------------------------------------------

# write_settings FILE SOURCE DESTINATION COMPARE: profile "bench" ticking every
# folder below SOURCE, in the settings file's own form (CR LF).
write_settings() {
  local file=$1 src=$2 dst=$3 compare=$4
  {
    printf '[State]\r\nProfiles=bench\r\nLog=0\r\n'
    printf '[bench]\r\nSource=%s\r\nDestination=%s\r\nCompare=%s\r\nType=0\r\n' "$src" "$dst" "$compare"
    printf 'Include=1\r\nExclude=0\r\nMask=*\r\nHidden=0\r\nUseTime=0\r\nSaveOld=0\r\nArchive=0\r\nReset=0\r\n'
    printf '[bench-items]\r\n'
    (cd "$src" && find . -type d) | sed 's|^\.$|/|; s|^\./|/|' | sort | sed 's|$|=1\r|'
  } >"$file"
}

run_tandemark() { echo "$tandemark --run bench --settings $1"; }
run_batch_only() { echo "$tandemark_batch --run bench --settings $1"; }

# Outcome lines of a tandemark run, the status line left out.
outcome_lines() { grep -c '^\[' "$1" || true; }

expect() {  # expect WHAT ACTUAL EXPECTED
  [[ $2 == "$3" ]] || fail "$1: got $2, expected $3"
}

is_tandemark() { [[ $1 == tandemark || $1 == batch-only ]]; }

no_prepare() { :; }
no_check() { :; }

tree=$data/tree  # the S1 source: 20,000 files of 1-16 KiB in 1,000 folders, depth 4
settle=$data/settle  # a synchronised copy of it for S2 and S3
if [[ $scenarios =~ " S"[1236]" " ]]; then
  echo "generating the tree" >&2
  "$gen_tree" tree "$tree" --files 20000 --folders 1000 --depth 4 --min 1024 --max 16384 --seed 1
  expect "files generated" "$(find "$tree" -type f | wc -l)" 20000
  expect "folders generated" "$(find "$tree" -type d | wc -l)" 1001
  mkdir -p "$settle"
  cp -a "$tree/." "$settle/"
  sync
fi

# ---- S1: first copy into an empty target ------------------------------------

s1_target=$data/s1-target
s1_prepare() {
  rm -rf "$s1_target"
  mkdir "$s1_target"
  sync
}
s1_check() {
  expect "S1 $2 files copied" "$(find "$s1_target" -type f | wc -l)" 20000
  if is_tandemark "$2"; then expect "S1 outcome lines" "$(outcome_lines "$1")" 20000; fi
}
if [[ $scenarios == *" S1 "* ]]; then
  write_settings "$data/s1.dat" "$tree" "$s1_target" 2
  bench S1 "$reps" s1_prepare s1_check \
    tandemark "$(run_tandemark "$data/s1.dat")" \
    batch-only "$(run_batch_only "$data/s1.dat")" \
    "cp -a" "cp -a $tree/. $s1_target/" \
    "rsync -rt" "rsync -rt $tree/ $s1_target/"
  rm -rf "$s1_target"
fi

# ---- S2: the same run again when nothing changed ----------------------------

s2_check() {
  if is_tandemark "$2"; then expect "S2 outcome lines" "$(outcome_lines "$1")" 0; fi
}
if [[ $scenarios == *" S2 "* ]]; then
  write_settings "$data/s2.dat" "$tree" "$settle" 2
  bench S2 "$reps" no_prepare s2_check \
    tandemark "$(run_tandemark "$data/s2.dat")" \
    batch-only "$(run_batch_only "$data/s2.dat")" \
    "cp -a -u" "cp -a -u $tree/. $settle/" \
    "rsync -rt" "rsync -rt $tree/ $settle/"
fi

# ---- S6: the subfolder walk -------------------------------------------------

s6_check() {
  case $2 in
    walk) expect "S6 walk count" "$(cat "$1")" 1001 ;;
    *) expect "S6 find count" "$(wc -l <"$1")" 1001 ;;
  esac
}
if [[ $scenarios == *" S6 "* ]]; then
  bench S6 "$walk_reps" no_prepare s6_check \
    walk "$walk $tree" \
    "find -type d" "find $tree -type d"
fi

# ---- S3: 1% of the source rewritten with a later time -----------------------

stash=$data/stash  # the settled versions of the touched files
s3_prepare() {
  cp -a "$stash/." "$settle/"
  sync
}
s3_check() {
  if is_tandemark "$2"; then expect "S3 outcome lines" "$(outcome_lines "$1")" 200; fi
  cmp -s "$tree/$(head -n 1 "$data/touched")" "$settle/$(head -n 1 "$data/touched")" ||
    fail "S3 $2 left a touched file unchanged"
}
if [[ $scenarios == *" S3 "* ]]; then
  "$gen_tree" touch "$tree" --percent 1 --seed 2 >"$data/touched"
  expect "files touched" "$(wc -l <"$data/touched")" 200
  mkdir -p "$stash"
  (cd "$settle" && xargs -a "$data/touched" cp -a --parents -t "$stash")
  sync
  write_settings "$data/s3.dat" "$tree" "$settle" 2
  bench S3 "$reps" s3_prepare s3_check \
    tandemark "$(run_tandemark "$data/s3.dat")" \
    batch-only "$(run_batch_only "$data/s3.dat")" \
    "cp -a -u" "cp -a -u $tree/. $settle/" \
    "rsync -rt" "rsync -rt $tree/ $settle/"
fi
rm -rf "$tree" "$settle" "$stash"

# ---- S4: one 1 GiB file into an empty folder --------------------------------

big_source=$data/big-a
big_target=$data/big-b
s4_prepare() {
  rm -rf "$big_target"
  mkdir "$big_target"
  sync
}
s4_check() { cmp -s "$big_source/big.dat" "$big_target/big.dat" || fail "S4 $2 copy differs"; }
if [[ $scenarios =~ " S"[45]" " ]]; then
  mkdir -p "$big_source"
  "$gen_tree" big "$big_source/big.dat" --size $((1 << 30)) --seed 3
  sync
fi
if [[ $scenarios == *" S4 "* ]]; then
  write_settings "$data/s4.dat" "$big_source" "$big_target" 2
  bench S4 "$big_reps" s4_prepare s4_check \
    tandemark "$(run_tandemark "$data/s4.dat")" \
    batch-only "$(run_batch_only "$data/s4.dat")" \
    "cp -p" "cp -p $big_source/big.dat $big_target/" \
    "rsync -t" "rsync -t $big_source/big.dat $big_target/"
fi

# ---- S5: "File content" on two identical 1 GiB files ------------------------

s5_check() {
  if is_tandemark "$2"; then expect "S5 outcome lines" "$(outcome_lines "$1")" 0; fi
}
if [[ $scenarios == *" S5 "* ]]; then
  rm -rf "$big_target"
  mkdir -p "$big_target"
  cp -p "$big_source/big.dat" "$big_target/big.dat"
  sync
  write_settings "$data/s5.dat" "$big_source" "$big_target" 1
  bench S5 "$big_reps" no_prepare s5_check \
    tandemark "$(run_tandemark "$data/s5.dat")" \
    batch-only "$(run_batch_only "$data/s5.dat")" \
    cmp "cmp $big_source/big.dat $big_target/big.dat" \
    "cat both" "cat $big_source/big.dat $big_target/big.dat"
fi
rm -rf "$big_source" "$big_target"

# ---- S4s: one 1 GiB sparse file with 10 MiB of data into an empty folder ----

sparse_source=$data/sparse-src
sparse_target=$data/sparse-dst
s4s_prepare() {
  rm -rf "$sparse_target"
  mkdir "$sparse_target"
  sync
}
s4s_check() {
  cmp -s "$sparse_source/sparse.dat" "$sparse_target/sparse.dat" || fail "S4s $2 copy differs"
  local used=$(($(stat -c '%b * %B' "$sparse_target/sparse.dat")))
  ((used <= 12 << 20)) || fail "S4s $2 copy takes $used bytes of disk: its holes were filled"
}
if [[ $scenarios == *" S4s "* ]]; then
  mkdir -p "$sparse_source"
  "$gen_tree" big "$data/pieces" --size $((10 << 20)) --seed 4
  truncate -s 1G "$sparse_source/sparse.dat"
  # Ten 1 MiB extents spread over the file, holes between them and at the end.
  for ((piece = 0; piece < 10; piece++)); do
    dd if="$data/pieces" of="$sparse_source/sparse.dat" bs=1M skip=$piece seek=$((piece * 100 + 3)) \
      count=1 conv=notrunc status=none
  done
  rm "$data/pieces"
  sync
  write_settings "$data/s4s.dat" "$sparse_source" "$sparse_target" 2
  bench S4s "$big_reps" s4s_prepare s4s_check \
    tandemark "$(run_tandemark "$data/s4s.dat")" \
    batch-only "$(run_batch_only "$data/s4s.dat")" \
    "cp -p --sparse=auto" "cp -p --sparse=auto $sparse_source/sparse.dat $sparse_target/" \
    "rsync -t --sparse" "rsync -t --sparse $sparse_source/sparse.dat $sparse_target/"
  rm -rf "$sparse_source" "$sparse_target"
fi

# ---- M1: "File content" on two 4 GiB sparse files ---------------------------

m1_check() { expect "M1 outcome lines" "$(outcome_lines "$1")" 0; }
if [[ $scenarios == *" M1 "* ]]; then
  mkdir -p "$data/sparse-a" "$data/sparse-b"
  truncate -s 4G "$data/sparse-a/big.dat" "$data/sparse-b/big.dat"
  touch -r "$data/sparse-a/big.dat" "$data/sparse-b/big.dat"
  write_settings "$data/m1.dat" "$data/sparse-a" "$data/sparse-b" 1
  bench M1 "$big_reps" no_prepare m1_check \
    tandemark "$(run_tandemark "$data/m1.dat")" \
    batch-only "$(run_batch_only "$data/m1.dat")"
  rm -rf "$data/sparse-a" "$data/sparse-b"
fi

# ---- report -----------------------------------------------------------------

declare -A medians rss cpus
for key in "${order[@]}"; do
  medians[$key]=$(median "$key" 1)
  rss[$key]=$(median "$key" 2)
  cpus[$key]=$(median "$key" 3)
done

mib() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }
ratio_of() { awk -v a="${medians[$1]:-}" -v b="${medians[$2]:-}" 'BEGIN { if (b > 0) printf "%.3f", a / b }'; }

echo
echo "medians of $reps (S1-S3), $big_reps (S4, S4s, S5, M1) and $walk_reps (S6) rounds; ratio: the scenario's"
echo "first command's median wall time divided by this one's; CPU: user + system time"
printf '%-4s %-12s %9s %9s %9s %8s %7s %8s  %s\n' \
  scen command "median s" "min s" "max s" "RSS MiB" ratio "CPU s" "command line"
for key in "${order[@]}"; do
  scenario=${key%%|*}
  first=$(printf '%s\n' "${order[@]}" | grep -m 1 "^$scenario|")
  times=$(echo "${samples[$key]}" | field 1 | sort -g)
  printf '%-4s %-12s %9.4f %9.4f %9.4f %8s %7s %8.3f  %s\n' "$scenario" "${key#*|}" \
    "${medians[$key]}" "$(head -n 1 <<<"$times")" "$(tail -n 1 <<<"$times")" \
    "$(mib "${rss[$key]}")" "$(ratio_of "$first" "$key")" "${cpus[$key]}" "${commands[$key]}"
done

# verdict NAME WHAT VALUE LIMIT: met when VALUE <= LIMIT
verdict() {
  [[ -n $3 ]] || return 0
  awk -v n="$1" -v c="$2" -v v="$3" -v l="$4" \
    'BEGIN { printf "%-4s %-44s %8.3f <= %-6s %s\n", n, c, v, l, (v <= l ? "met" : "NOT MET") }'
}
have() { [[ -n ${medians[$1]:-} ]]; }

echo
echo "targets (medians of this run):"
for v in tandemark batch-only; do
  if have "S1|$v"; then
    verdict S1 "$v time / cp -a" "$(ratio_of "S1|$v" "S1|cp -a")" 1
    verdict S1 "$v peak RSS of the whole run [MiB]" "$(mib "${rss[S1|$v]}")" 16
  fi
  for s in S2 S3; do
    if have "$s|$v"; then
      verdict "$s" "$v time / cp -a -u" "$(ratio_of "$s|$v" "$s|cp -a -u")" 1
      verdict "$s" "$v time / rsync -rt" "$(ratio_of "$s|$v" "$s|rsync -rt")" 1
      verdict "$s" "$v time / rsync -rt (the aim)" "$(ratio_of "$s|$v" "$s|rsync -rt")" 0.5
    fi
  done
  if have "S4|$v"; then verdict S4 "$v time / cp -p" "$(ratio_of "S4|$v" "S4|cp -p")" 1.1; fi
  if have "S4s|$v"; then
    verdict S4s "$v time / cp -p --sparse=auto" "$(ratio_of "S4s|$v" "S4s|cp -p --sparse=auto")" 1.1
  fi
  if have "S5|$v"; then
    verdict S5 "$v time / reading both" "$(ratio_of "S5|$v" "S5|cat both")" 2
    verdict S5 "$v peak RSS [MiB]" "$(mib "${rss[S5|$v]}")" 32
  fi
  if have "M1|$v"; then
    verdict M1 "$v peak RSS, 4 GiB sparse pair [MiB]" "$(mib "${rss[M1|$v]}")" 32
  fi
done
if have "S6|walk"; then verdict S6 "walk time / find -type d" "$(ratio_of "S6|walk" "S6|find -type d")" 1.5; fi
echo "load average at the end: $(uptime | sed 's/.*load average: //')"
