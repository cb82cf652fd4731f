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
#   WALK_REPS            timed repetitions of S6 and of the walk of the S7 tree (default 21)
#   S7_REPS              timed repetitions of S7 (default 3)
#   S8_REPS              timed repetitions of S8 (default 9)
#   TANDEMARK_S7_DIR     where the S7 tree is made once and kept (default /tmp/tandemark-s7)
#   S7_FILES, S7_FOLDERS the S7 tree's size (default 1000000 and 20000); give a smaller
#                        one its own TANDEMARK_S7_DIR, or the kept tree is made anew
#   SCENARIOS            which ones to run (default "S1 S2 S3 S4 S4s S5 S6 M1 S9";
#                        S7 (S7n: its re-run alone) and S8 only when named)
#   KEEP_DATA=1          leave the data in place
#   NO_BUILD=1           use the build folder as it is
set -euo pipefail
export LC_ALL=C

here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(dirname "$here")
# shellcheck source=bench/common.sh
source "$here/common.sh"
build=${TANDEMARK_BUILD:-$source_dir/build-bench}
data=${TANDEMARK_BENCH_DIR:-/tmp/tandemark-bench}
reps=${REPS:-9}
big_reps=${BIG_REPS:-5}
walk_reps=${WALK_REPS:-21}
s7_reps=${S7_REPS:-3}
s8_reps=${S8_REPS:-9}
scenarios=" ${SCENARIOS:-S1 S2 S3 S4 S4s S5 S6 M1 S9} "

# The program as shipped (with the window linked in) and a batch-only build
# (TANDEMARK_WINDOW=OFF), which loads no Qt libraries.
tandemark=$build/main/tandemark
tandemark_batch=$build/batch-only/main/tandemark
gen_tree=$build/bench/gen_tree
walk=$build/bench/walk
profile_io=$build/bench/profile_io

for tool in /usr/bin/time rsync cmp find truncate; do
  command -v "$tool" >/dev/null || { echo "missing $tool (apt-get install time rsync)" >&2; exit 1; }
done

if [[ ${NO_BUILD:-0} != 1 ]]; then
  cmake -S "$source_dir" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTANDEMARK_BENCH=ON \
    -DTANDEMARK_TESTS=OFF -DTANDEMARK_WERROR=ON >/dev/null
  cmake --build "$build" -j2 --target tandemark bench_gen_tree bench_walk bench_profile_io >/dev/null
  cmake -S "$source_dir" -B "$build/batch-only" -DCMAKE_BUILD_TYPE=Release -DTANDEMARK_WINDOW=OFF \
    -DTANDEMARK_TESTS=OFF -DTANDEMARK_WERROR=ON >/dev/null
  cmake --build "$build/batch-only" -j2 --target tandemark >/dev/null
fi

rm -rf "$data"
mkdir -p "$data"
s8=$data/s8
served=$s8/served  # what the mount shows, and where rsync writes
mount_point=$s8/mnt
ssh_user=$(id -un)
sshd_pid=""

stop_ssh_server() {
  if mountpoint -q "$mount_point"; then fusermount -u "$mount_point" || fusermount -u -z "$mount_point"; fi
  if [[ -n $sshd_pid ]]; then
    kill "$sshd_pid" 2>/dev/null || true
    wait "$sshd_pid" 2>/dev/null || true
    sshd_pid=""
  fi
}

cleanup() {
  stop_ssh_server
  # Not into a mount left behind.
  [[ ${KEEP_DATA:-0} == 1 ]] || rm -rf --one-file-system "$data"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# ---- measuring --------------------------------------------------------------

declare -A samples  # "scenario|label" -> "seconds:KiB:cpu-seconds ..."
declare -A commands  # "scenario|label" -> the command line shown in the table
declare -a order=()  # "scenario|label" in the order given

fail() {
  echo "FAILED: $*" >&2
  cat "$data/stderr" >&2 2>/dev/null || true
  exit 1
}


record() {
  local key="$1|$2"
  samples[$key]+="$seconds:$kib:$cpu "
}

# register SCENARIO LABEL COMMAND: a row of the table, in the order given.
register() {
  commands["$1|$2"]=$3
  order+=("$1|$2")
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
    register "$scenario" "$1" "$2"
    shift 2
  done
  local count=${#labels[@]} round step index
  local -a words
  echo "== $scenario (${rounds} rounds after a warm-up) $(uptime | sed 's/.*load/load/')" >&2
  for ((round = 0; round <= rounds; round++)); do
    for ((step = 0; step < count; step++)); do
      index=$(((step + round) % count))
      $prepare "${labels[index]}"
      read -ra words <<<"${lines[index]}"
      if ((round == 0)); then
        run_cmd "$data/out" "${words[@]}"
        $check "$data/out" "${labels[index]}"
      else
        run_cmd /dev/null "${words[@]}"
        record "$scenario" "${labels[index]}"
      fi
    done
  done
}


field() {  # field N of the samples
  tr ' ' '\n' | grep . | cut -d: -f"$1"
}

median() { echo "${samples[$1]}" | field "$2" | median_of; }

# ---- settings and trees -----------------------------------------------------


run_tandemark() { echo "$tandemark --run bench --settings $1"; }
run_batch_only() { echo "$tandemark_batch --run bench --settings $1"; }

# Outcome lines of a tandemark run, the status line left out.
outcome_lines() { grep -c '^\[' "$1" || true; }


is_tandemark() { [[ $1 == tandemark || $1 == batch-only ]]; }

no_prepare() { :; }
no_check() { :; }
# empty_folder FOLDER: makes FOLDER anew, empty, with nothing left to write back.
empty_folder() {
  rm -rf "$1"
  mkdir "$1"
  sync
}

# ---- scenario kinds ---------------------------------------------------------

kind_folders=0  # the folders a walk finds, the root included
check_folder_count() {
  case $2 in
    walk) expect "walk count" "$(cat "$1")" "$kind_folders" ;;
    *) expect "find count" "$(wc -l <"$1")" "$kind_folders" ;;
  esac
}

# folder_walk SCENARIO ROOT FOLDERS: `walk` and `find -type d` collect the
# FOLDERS folders below ROOT.
folder_walk() {
  kind_folders=$3
  bench "$1" "$walk_reps" no_prepare check_folder_count \
    walk "$walk $2" \
    "find -type d" "find $2 -type d"
}

# What the prepare and check functions of the kinds below work on.
kind_target=""  # the target folder
kind_files=0    # the files the target holds after each command
kind_lines=0    # the outcome lines of an engine run

empty_target() {
  rm -rf "$kind_target"
  mkdir "$kind_target"
  sync
}
check_target() {
  expect "$2 files in $kind_target" "$(find "$kind_target" -type f | wc -l)" "$kind_files"
  if is_tandemark "$2"; then expect "$2 outcome lines" "$(outcome_lines "$1")" "$kind_lines"; fi
}

# engine_pairs SETTINGS BUILDS: label and command of each build named in
# BUILDS ("tandemark batch-only" or "tandemark") into the array `engines`.
engine_pairs() {
  local build_name
  engines=()
  for build_name in $2; do
    case $build_name in
      tandemark) engines+=(tandemark "$(run_tandemark "$1")") ;;
      batch-only) engines+=(batch-only "$(run_batch_only "$1")") ;;
    esac
  done
}

# first_copy SCENARIO ROUNDS BUILDS SOURCE TARGET FILES: the engine builds,
# `cp -a` and `rsync -rt` copy SOURCE (FILES files) into TARGET, emptied
# before each command and removed at the end.
first_copy() {
  local scenario=$1 rounds=$2 src=$4
  kind_target=$5 kind_files=$6 kind_lines=$6
  write_settings "$data/$scenario.dat" "$src" "$src" "$kind_target" 2
  engine_pairs "$data/$scenario.dat" "$3"
  bench "$scenario" "$rounds" empty_target check_target "${engines[@]}" \
    "cp -a" "cp -a $src/. $kind_target/" \
    "rsync -rt" "rsync -rt $src/ $kind_target/"
  rm -rf "$kind_target"
}

# update_run SCENARIO ROUNDS BUILDS PREPARE CHECK SOURCE TARGET FILES LINES:
# the engine builds, `cp -a -u` and `rsync -rt` bring TARGET, a synchronised
# copy of SOURCE (FILES files), up to date after PREPARE; an engine run gives
# LINES outcome lines. CHECK calls check_target and may add to it.
update_run() {
  local scenario=$1 rounds=$2 src=$6
  kind_target=$7 kind_files=$8 kind_lines=$9
  write_settings "$data/$scenario.dat" "$src" "$src" "$kind_target" 2
  engine_pairs "$data/$scenario.dat" "$3"
  bench "$scenario" "$rounds" "$4" "$5" "${engines[@]}" \
    "cp -a -u" "cp -a -u $src/. $kind_target/" \
    "rsync -rt" "rsync -rt $src/ $kind_target/"
}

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

if [[ $scenarios == *" S1 "* ]]; then
  first_copy S1 "$reps" "tandemark batch-only" "$tree" "$data/s1-target" 20000
fi

# ---- S2: the same run again when nothing changed ----------------------------

if [[ $scenarios == *" S2 "* ]]; then
  update_run S2 "$reps" "tandemark batch-only" no_prepare check_target "$tree" "$settle" 20000 0
fi

# ---- S6: the subfolder walk -------------------------------------------------

if [[ $scenarios == *" S6 "* ]]; then
  folder_walk S6 "$tree" 1001
fi

# ---- S3: 1% of the source rewritten with a later time -----------------------

stash=$data/stash  # the settled versions of the touched files
s3_prepare() {
  cp -a "$stash/." "$settle/"
  sync
}
s3_check() {
  check_target "$@"
  cmp -s "$tree/$(head -n 1 "$data/touched")" "$settle/$(head -n 1 "$data/touched")" ||
    fail "S3 $2 left a touched file unchanged"
}
if [[ $scenarios == *" S3 "* ]]; then
  "$gen_tree" touch "$tree" --percent 1 --seed 2 >"$data/touched"
  expect "files touched" "$(wc -l <"$data/touched")" 200
  mkdir -p "$stash"
  (cd "$settle" && xargs -a "$data/touched" cp -a --parents -t "$stash")
  sync
  update_run S3 "$reps" "tandemark batch-only" s3_prepare s3_check "$tree" "$settle" 20000 200
fi
rm -rf "$tree" "$settle" "$stash"

# ---- S4: one 1 GiB file into an empty folder --------------------------------

big_source=$data/big-a
big_target=$data/big-b
s4_prepare() { empty_folder "$big_target"; }
s4_check() { cmp -s "$big_source/big.dat" "$big_target/big.dat" || fail "S4 $2 copy differs"; }
if [[ $scenarios =~ " S"[45]" " ]]; then
  mkdir -p "$big_source"
  "$gen_tree" big "$big_source/big.dat" --size $((1 << 30)) --seed 3
  sync
fi
if [[ $scenarios == *" S4 "* ]]; then
  write_settings "$data/s4.dat" "$big_source" "$big_source" "$big_target" 2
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
  write_settings "$data/s5.dat" "$big_source" "$big_source" "$big_target" 1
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
s4s_prepare() { empty_folder "$sparse_target"; }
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
  write_settings "$data/s4s.dat" "$sparse_source" "$sparse_source" "$sparse_target" 2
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
  write_settings "$data/m1.dat" "$data/sparse-a" "$data/sparse-a" "$data/sparse-b" 1
  bench M1 "$big_reps" no_prepare m1_check \
    tandemark "$(run_tandemark "$data/m1.dat")" \
    batch-only "$(run_batch_only "$data/m1.dat")"
  rm -rf "$data/sparse-a" "$data/sparse-b"
fi

# ---- S7: a million small files ----------------------------------------------

s7_dir=${TANDEMARK_S7_DIR:-/tmp/tandemark-s7}
s7_tree=$s7_dir/tree
s7_files=${S7_FILES:-1000000}
s7_folders=${S7_FOLDERS:-20000}
s7_layout="--files $s7_files --folders $s7_folders --depth 4 --min 0 --max 1024 --seed 7"

# The tree is kept between runs (about 4 GiB of disk) and made anew only when
# its marker, the layout it was made with, differs.
s7_tree_ready() { [[ -d $s7_tree && $(cat "$s7_dir/marker" 2>/dev/null) == "$s7_layout" ]]; }
# "S7" names the first copy and the re-run, "S7n" the re-run alone.
s7_named() { [[ $scenarios == *" S7 "* || $scenarios == *" S7n "* ]]; }
if s7_named && ! s7_tree_ready; then
  echo "generating the S7 tree in $s7_tree" >&2
  rm -rf "$s7_tree" "$s7_dir/marker"
  mkdir -p "$s7_dir"
  read -ra s7_words <<<"$s7_layout"
  "$gen_tree" tree "$s7_tree" "${s7_words[@]}"
  expect "S7 folders generated" "$(find "$s7_tree" -type d | wc -l)" $((s7_folders + 1))
  echo "$s7_layout" >"$s7_dir/marker"
  sync
fi
if s7_named; then expect "S7 files" "$(find "$s7_tree" -type f | wc -l)" "$s7_files"; fi
if [[ $scenarios == *" S7 "* ]]; then
  first_copy S7 "$s7_reps" tandemark "$s7_tree" "$data/s7-target" "$s7_files"
fi
if s7_named; then
  echo "copying the S7 tree for the re-run" >&2
  mkdir "$data/s7-settle"
  cp -a "$s7_tree/." "$data/s7-settle/"
  sync
  update_run S7n "$s7_reps" tandemark no_prepare check_target "$s7_tree" "$data/s7-settle" \
    "$s7_files" 0
  rm -rf "$data/s7-settle"
fi

# ---- S8: small files into an SSHFS mount ------------------------------------

# An sshd of our own on a free port of 127.0.0.1, key login only, and
# $s8/ssh: ssh with that port, key and no host key checks. Its sessions get an
# empty home folder, so the account's shell start-up files (which rsync's
# server side runs through) cost nothing.
start_ssh_server() {
  local attempt port sshd
  sshd=$(command -v sshd)
  mkdir -p "$s8" "$served" "$mount_point" "$s8/home"
  # sshd refuses to start without it; only an installed service makes it.
  mkdir -p /run/sshd
  ssh-keygen -q -t ed25519 -N '' -f "$s8/host_key"
  ssh-keygen -q -t ed25519 -N '' -f "$s8/user_key"
  for ((attempt = 0; attempt < 20; attempt++)); do
    port=$((20000 + RANDOM % 40000))
    # Taken when something answers there.
    if (: >"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then continue; fi
    printf '%s\n' "ListenAddress 127.0.0.1:$port" "HostKey $s8/host_key" \
      "AuthorizedKeysFile $s8/user_key.pub" "PidFile $s8/sshd.pid" "StrictModes no" "UsePAM no" \
      "PasswordAuthentication no" "KbdInteractiveAuthentication no" \
      "Subsystem sftp internal-sftp" "SetEnv HOME=$s8/home" >"$s8/sshd_config"
    rm -f "$s8/sshd.pid"
    "$sshd" -D -e -f "$s8/sshd_config" 2>"$s8/sshd.log" &
    sshd_pid=$!
    # sshd writes its pid file once it listens.
    while [[ ! -e $s8/sshd.pid ]] && kill -0 "$sshd_pid" 2>/dev/null; do sleep 0.05; done
    if [[ -e $s8/sshd.pid ]]; then
      ssh_port=$port
      printf '#!/bin/sh\nexec ssh -p %s -i %s -o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null -o BatchMode=yes -o LogLevel=ERROR "$@"\n' \
        "$port" "$s8/user_key" >"$s8/ssh"
      chmod +x "$s8/ssh"
      return
    fi
    wait "$sshd_pid" || true
    sshd_pid=""
  done
  fail "sshd did not start: $(cat "$s8/sshd.log")"
}

# Each command on the mount starts with the mount's caches empty, as a run a
# while after the last one would.
remount() {
  if mountpoint -q "$mount_point"; then fusermount -u "$mount_point"; fi
  sshfs -p "$ssh_port" -o "IdentityFile=$s8/user_key,StrictHostKeyChecking=no" \
    -o UserKnownHostsFile=/dev/null,BatchMode=yes "$ssh_user@127.0.0.1:$served" "$mount_point"
}

# Every command writes into a folder of its own on the server.
s8_folder_of() {
  case $1 in
    tandemark) echo "$served/tandemark" ;;
    cp*) echo "$served/cp" ;;
    rsync*) echo "$served/rsync" ;;
  esac
}
s8_first_prepare() {
  kind_target=$(s8_folder_of "$1")
  if [[ -n $kind_target ]]; then empty_target; fi
  remount
}
s8_rerun_prepare() {
  kind_target=$(s8_folder_of "$1")
  remount
}
s8_check() {
  if [[ -n $kind_target ]]; then check_target "$@"; fi
}

s8_tree=$data/s8-tree  # 2,000 files of 1-16 KiB in 100 folders, depth 2
if [[ $scenarios == *" S8 "* ]]; then
  for tool in sshd ssh ssh-keygen sshfs fusermount mountpoint; do
    command -v "$tool" >/dev/null || fail "missing $tool (apt-get install openssh-server openssh-client sshfs)"
  done
  "$gen_tree" tree "$s8_tree" --files 2000 --folders 100 --depth 2 --min 1024 --max 16384 --seed 8
  start_ssh_server
  remount
  write_settings "$data/S8.dat" "$s8_tree" "$s8_tree" "$mount_point/tandemark" 2
  rsync_ssh="rsync -rt -e $s8/ssh $s8_tree/ $ssh_user@127.0.0.1:$served/rsync/"
  kind_files=2000 kind_lines=2000
  bench S8 "$s8_reps" s8_first_prepare s8_check \
    tandemark "$(run_tandemark "$data/S8.dat")" \
    "cp -a" "cp -a $s8_tree/. $mount_point/cp/" \
    "rsync -e ssh" "$rsync_ssh" \
    "ssh true" "$s8/ssh $ssh_user@127.0.0.1 true"
  kind_lines=0
  bench S8n "$s8_reps" s8_rerun_prepare s8_check \
    tandemark "$(run_tandemark "$data/S8.dat")" \
    "cp -a -u" "cp -a -u $s8_tree/. $mount_point/cp/" \
    "rsync -e ssh" "$rsync_ssh"
  stop_ssh_server
fi

# ---- S9: a profile of 20,000 folders, and the walk of the S7 tree -----------

if [[ $scenarios == *" S9 "* ]]; then
  # The folders of the S7 tree, without its files.
  "$gen_tree" tree "$data/s9-folders" --files 0 --folders 20000 --depth 4 --seed 9
  write_settings "$data/S9.dat" "$data/s9-folders" "$data/s9-folders" "$data/s9-target" 2
  register S9 "profile load" "$profile_io $data/S9.dat bench"
  register S9 "profile save" "$profile_io $data/S9.dat bench"
  echo "== S9 ($reps rounds after a warm-up) $(uptime | sed 's/.*load/load/')" >&2
  for ((round = 0; round <= reps; round++)); do
    run_cmd "$data/out" "$profile_io" "$data/S9.dat" bench
    if ((round == 0)); then
      expect "S9 folders in the profile" "$(awk '$1 == "folders" { print $2 }' "$data/out")" 20001
      continue
    fi
    # The program times each part itself; memory and CPU are the whole process's.
    for part in load save; do
      seconds=$(awk -v part="$part" '$1 == part { print $2 }' "$data/out")
      record S9 "profile $part"
    done
  done
  rm -rf "$data/s9-folders"
fi

if [[ $scenarios == *" S9 "* ]] && s7_tree_ready; then
  folder_walk S9w "$s7_tree" $((s7_folders + 1))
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
echo "medians of $reps (S1-S3, S9), $big_reps (S4, S4s, S5, M1), $walk_reps (S6, S9w), $s7_reps (S7)"
echo "and $s8_reps (S8) rounds; ratio: the scenario's"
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
  if have "S7|$v"; then
    verdict S7 "$v time / cp -a" "$(ratio_of "S7|$v" "S7|cp -a")" 0.8
    verdict S7 "$v peak RSS [MiB]" "$(mib "${rss[S7|$v]}")" 16
  fi
  if have "S7n|$v"; then
    verdict S7n "$v time / rsync -rt" "$(ratio_of "S7n|$v" "S7n|rsync -rt")" 0.5
    verdict S7n "$v peak RSS [MiB]" "$(mib "${rss[S7n|$v]}")" 16
  fi
  if have "S8|$v"; then verdict S8 "$v time / rsync -e ssh" "$(ratio_of "S8|$v" "S8|rsync -e ssh")" 1; fi
  if have "S8n|$v"; then
    verdict S8n "$v time / rsync -e ssh" "$(ratio_of "S8n|$v" "S8n|rsync -e ssh")" 0.5
  fi
done
if have "S6|walk"; then verdict S6 "walk time / find -type d" "$(ratio_of "S6|walk" "S6|find -type d")" 1.5; fi
for part in load save; do
  if have "S9|profile $part"; then verdict S9 "profile $part [s]" "${medians[S9|profile $part]}" 0.2; fi
done
if have "S9w|walk"; then verdict S9w "walk of the S7 tree [s]" "${medians[S9w|walk]}" 0.2; fi
echo "load average at the end: $(uptime | sed 's/.*load average: //')"
