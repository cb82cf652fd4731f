#!/usr/bin/env bash
# Times the batch-mode program on sftp:// roots against rsync, scp and the
# program on an SSHFS mount, all against an sshd of the script's own on
# 127.0.0.1 (also behind a relay that delays each direction), in the same
# run, and prints medians, peak resident memory and ratios. See
# bench/README.md.
#
# Environment:
#   TANDEMARK_BENCH_DIR  where the data goes (default /tmp/tandemark-sftp-bench; removed at the end)
#   TANDEMARK_BUILD      the Release build folder (default build-bench beside bench/)
#   REPS                 timed rounds of the small-file cases (default 2)
#   BIG_REPS             timed rounds of the 1 GiB file (default 2)
#   DELAY_MS             the relay's delay in each direction [ms] (default 5)
#   FAR_FILES, FAR_FOLDERS  the tree copied through the relay (default 200 in 10)
#   BIG_MIB              the large file's size [MiB] (default 1024)
#   REAL_TREE            the real tree of the "real" scenarios (default /usr/include)
#   SCENARIOS            which ones to run (default "up down far big requests"; far goes both
#                        ways; "real" copies REAL_TREE both ways, "real-far" through the relay)
#   KEEP_DATA=1          leave the data in place
#   NO_BUILD=1           use the build folder as it is
#   BUILD_JOBS           parallel jobs of the build (default 2)
set -euo pipefail
export LC_ALL=C

here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(dirname "$here")
# shellcheck source=bench/common.sh
source "$here/common.sh"
build=${TANDEMARK_BUILD:-$source_dir/build-bench}
data=${TANDEMARK_BENCH_DIR:-/tmp/tandemark-sftp-bench}
reps=${REPS:-2}
big_reps=${BIG_REPS:-2}
delay_ms=${DELAY_MS:-5}
far_files=${FAR_FILES:-200}
far_folders=${FAR_FOLDERS:-10}
big_mib=${BIG_MIB:-1024}
real_source=${REAL_TREE:-/usr/include}
scenarios=" ${SCENARIOS:-up down far big requests} "

tandemark=$build/main/tandemark
gen_tree=$build/bench/gen_tree
relay=$build/bench/relay
sftp_server=/usr/lib/openssh/sftp-server

for tool in /usr/bin/time rsync ssh scp ssh-keygen sshd sshfs fusermount mountpoint "$sftp_server"; do
  command -v "$tool" >/dev/null ||
    { echo "missing $tool (apt-get install time rsync openssh-client openssh-server sshfs)" >&2; exit 1; }
done

if [[ ${NO_BUILD:-0} != 1 ]]; then
  cmake -S "$source_dir" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTANDEMARK_BENCH=ON \
    -DTANDEMARK_TESTS=OFF -DTANDEMARK_WERROR=ON >/dev/null
  cmake --build "$build" -j"${BUILD_JOBS:-2}" --target tandemark bench_gen_tree bench_relay >/dev/null
fi

user=$(id -un)
srv=$data/srv         # the server's keys, configuration and logs
served=$data/served   # the server's side of every copy
home=$data/home       # HOME of every command: .ssh/config, known_hosts, the key
mount_point=$data/mnt
sshd_pid=""
relay_pid=""

stop_all() {
  if mountpoint -q "$mount_point" 2>/dev/null; then
    fusermount -u "$mount_point" || fusermount -u -z "$mount_point"
  fi
  local pid
  for pid in "$relay_pid" "$sshd_pid"; do
    [[ -n $pid ]] || continue
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  relay_pid="" sshd_pid=""
}
cleanup() {
  stop_all
  # Not into a mount left behind.
  [[ ${KEEP_DATA:-0} == 1 ]] || rm -rf --one-file-system "$data"
}

rm -rf --one-file-system "$data"
mkdir -p "$srv" "$served" "$home/.ssh" "$home/bin" "$mount_point" "$data/local"
trap cleanup EXIT
trap 'exit 130' INT TERM

fail() {
  echo "FAILED: $*" >&2
  cat "$data/stderr" >&2 2>/dev/null || true
  exit 1
}

# ---- the server, the relay and the client's home ----------------------------

# An sshd of our own on a free port of 127.0.0.1, key login only, whose sftp
# subsystem is sftp-server (with a request log while $srv/log-requests exists).
# Its sessions get an empty home folder, so the account's shell start-up files
# (which rsync's server side runs through) cost nothing.
start_sshd() {
  local attempt port
  mkdir -p /run/sshd  # sshd refuses to start without it; only an installed service makes it
  ssh-keygen -q -t ed25519 -N '' -f "$srv/host_key"
  ssh-keygen -q -t ed25519 -N '' -f "$home/.ssh/id_ed25519"
  mkdir -p "$srv/home"
  printf '#!/bin/sh\nif [ -e %s/log-requests ]; then exec %s -e -l DEBUG3 2>>%s/requests.log; fi\nexec %s\n' \
    "$srv" "$sftp_server" "$srv" "$sftp_server" >"$srv/sftp-server"
  chmod +x "$srv/sftp-server"
  for ((attempt = 0; attempt < 20; attempt++)); do
    port=$((20000 + RANDOM % 40000))
    if (: >"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then continue; fi  # taken
    printf '%s\n' "ListenAddress 127.0.0.1:$port" "HostKey $srv/host_key" \
      "AuthorizedKeysFile $home/.ssh/id_ed25519.pub" "PidFile $srv/sshd.pid" "StrictModes no" \
      "UsePAM no" "PasswordAuthentication no" "KbdInteractiveAuthentication no" \
      "Subsystem sftp $srv/sftp-server" "SetEnv HOME=$srv/home" >"$srv/sshd_config"
    rm -f "$srv/sshd.pid"
    "$(command -v sshd)" -D -e -f "$srv/sshd_config" 2>"$srv/sshd.log" &
    sshd_pid=$!
    # sshd writes its pid file once it listens.
    while [[ ! -e $srv/sshd.pid ]] && kill -0 "$sshd_pid" 2>/dev/null; do sleep 0.05; done
    if [[ -e $srv/sshd.pid ]]; then
      ssh_port=$port
      return
    fi
    wait "$sshd_pid" || true
    sshd_pid=""
  done
  fail "sshd did not start: $(cat "$srv/sshd.log")"
}

# The relay prints the port it listens on.
start_relay() {
  "$relay" "$ssh_port" "$delay_ms" >"$srv/relay.port" 2>"$srv/relay.log" &
  relay_pid=$!
  while [[ ! -s $srv/relay.port ]] && kill -0 "$relay_pid" 2>/dev/null; do sleep 0.05; done
  relay_port=$(head -n 1 "$srv/relay.port")
  [[ -n $relay_port ]] || fail "the relay did not start: $(cat "$srv/relay.log")"
}

# Host "near" is the sshd, "far" the relay before it; both keys known. ssh
# reads ~/.ssh of the password database, not of $HOME, so the OpenSSH tools
# get the file with -F (rsync through an ssh of $home/bin on the PATH).
write_client_home() {
  local alias port
  : >"$home/.ssh/config"
  for alias in near far; do
    port=$ssh_port
    [[ $alias == far ]] && port=$relay_port
    printf '%s\n' "Host $alias" "  HostName 127.0.0.1" "  Port $port" "  User $user" \
      "  IdentityFile $home/.ssh/id_ed25519" "  IdentitiesOnly yes" \
      "  UserKnownHostsFile $home/.ssh/known_hosts" "  StrictHostKeyChecking yes" \
      "  BatchMode yes" "  LogLevel ERROR" >>"$home/.ssh/config"
    echo "[127.0.0.1]:$port $(cut -d ' ' -f 1,2 "$srv/host_key.pub")" >>"$home/.ssh/known_hosts"
  done
  chmod 700 "$home/.ssh"
  printf '#!/bin/sh\nexec /usr/bin/ssh -F %s "$@"\n' "$home/.ssh/config" >"$home/bin/ssh"
  chmod +x "$home/bin/ssh"
}

start_sshd
start_relay
write_client_home
export HOME=$home PATH=$home/bin:$PATH
unset SSH_AUTH_SOCK
ssh_config=$home/.ssh/config
ssh near true || fail "cannot log in to the bench server: $(cat "$srv/sshd.log")"
ssh far true || fail "cannot log in through the relay"

# mount HOST: an SSHFS mount of $served made anew, so its caches start empty,
# as for a run some time after the last one.
mount_served() {
  if mountpoint -q "$mount_point"; then fusermount -u "$mount_point"; fi
  sshfs -F "$ssh_config" "$1:$served" "$mount_point"
}

# ---- measuring --------------------------------------------------------------

declare -A samples  # "scenario|label" -> "seconds:KiB:cpu-seconds ..."
declare -a order=()  # "scenario|label" in the order given


# bench SCENARIO ROUNDS PREPARE CHECK LABEL1 CMD1 LABEL2 CMD2 ...
# Each round runs every command once after PREPARE LABEL (untimed); round 0
# is not counted, and CHECK LABEL OUTPUT sees its result. The order rotates
# from round to round.
bench() {
  local scenario=$1 rounds=$2 prepare=$3 check=$4
  shift 4
  local -a labels=() lines=() words
  while (($# > 0)); do
    labels+=("$1")
    lines+=("$2")
    order+=("$scenario|$1")
    shift 2
  done
  local count=${#labels[@]} round step index
  echo "== $scenario ($rounds rounds after a first one) $(uptime | sed 's/.*load/load/')" >&2
  for ((round = 0; round <= rounds; round++)); do
    for ((step = 0; step < count; step++)); do
      index=$(((step + round) % count))
      $prepare "${labels[index]}"
      read -ra words <<<"${lines[index]}"
      run_cmd "$data/out" "${words[@]}"
      if ((round == 0)); then
        $check "${labels[index]}" "$data/out"
      else
        samples["$scenario|${labels[index]}"]+="$seconds:$kib:$cpu "
      fi
    done
  done
}

field() { tr ' ' '\n' | grep . | cut -d: -f"$1"; }
median() { echo "${samples[$1]}" | field "$2" | median_of; }

# ---- settings, trees and checks ---------------------------------------------

run_tandemark() { echo "$tandemark --run bench --settings $1"; }
is_tandemark() { [[ $1 == tandemark* ]]; }
no_prepare() { :; }
outcome_lines() { grep -c '^\[' "$1" || true; }

# same_tree WHAT SOURCE TARGET FILES: TARGET holds FILES files, equal to SOURCE's.
same_tree() {
  expect "$1: files" "$(find "$3" -type f | wc -l)" "$4"
  diff -r -q "$2" "$3" >/dev/null || fail "$1: the copy differs from its source"
}

tree=$data/tree          # 2,000 files of 0-64 KiB in 100 folders, depth 2
far_tree=$data/far-tree  # the smaller tree for the relay
"$gen_tree" tree "$tree" --files 2000 --folders 100 --depth 2 --min 0 --max 65536 --seed 8
expect "folders generated" "$(find "$tree" -mindepth 1 -type d | wc -l)" 100

# The target of each command: its own folder, on the server or here.
target_of() {
  case $1 in
    tandemark) echo "$served/$scenario_group-tandemark" ;;
    "tandemark, sshfs") echo "$served/$scenario_group-sshfs" ;;
    rsync*) echo "$served/$scenario_group-rsync" ;;
    scp*) echo "$served/$scenario_group-scp" ;;
  esac
}
group_host=near
# A fresh target; the mount made anew for the command on it.
first_prepare() {
  rm -rf "$(target_of "$1")"
  [[ $1 != "tandemark, sshfs" ]] || mount_served "$group_host"
  sync
}
rerun_prepare() { [[ $1 != "tandemark, sshfs" ]] || mount_served "$group_host"; }
group_tree=$tree
group_files=2000
first_check() {
  same_tree "$scenario_group $1" "$group_tree" "$(target_of "$1")" "$group_files"
  if is_tandemark "$1"; then expect "$1 outcome lines" "$(outcome_lines "$2")" "$group_files"; fi
}
rerun_check() {
  same_tree "$scenario_group $1" "$group_tree" "$(target_of "$1")" "$group_files"
  if is_tandemark "$1"; then expect "$1 outcome lines" "$(outcome_lines "$2")" 0; fi
}

# up_group NAME HOST TREE FILES: the tree into the server, first copy and re-run.
up_group() {
  local name=$1 host=$2
  scenario_group=$name group_host=$host group_tree=$3 group_files=$4
  write_settings "$data/$name.dat" "$group_tree" "$group_tree" "sftp://$host$(target_of tandemark)" 2
  write_settings "$data/$name-sshfs.dat" "$group_tree" "$group_tree" \
    "$mount_point/$(basename "$(target_of "tandemark, sshfs")")" 2
  local rsync_line
  rsync_line="rsync -rt -e ssh $group_tree/ $host:$(target_of rsync)/"
  local -a scp_pair=() sshfs_pair=()
  if [[ $name == up ]]; then scp_pair=("scp -rp" "scp -F $ssh_config -rp $group_tree $host:$(target_of scp)"); fi
  # The real tree through SSHFS would take most of the script's time.
  if [[ $name != real* ]]; then sshfs_pair=("tandemark, sshfs" "$(run_tandemark "$data/$name-sshfs.dat")"); fi
  bench "$name" "$reps" first_prepare first_check \
    tandemark "$(run_tandemark "$data/$name.dat")" \
    "rsync -rt -e ssh" "$rsync_line" \
    "${scp_pair[@]}" \
    "${sshfs_pair[@]}"
  bench "$name-rerun" "$reps" rerun_prepare rerun_check \
    tandemark "$(run_tandemark "$data/$name.dat")" \
    "rsync -rt -e ssh" "$rsync_line" \
    "${sshfs_pair[@]}"
  if mountpoint -q "$mount_point"; then fusermount -u "$mount_point"; fi
}

# ---- up: the local tree into the server -------------------------------------

if [[ $scenarios == *" up "* ]]; then up_group up near "$tree" 2000; fi

# ---- down: the tree on the server into a local folder -----------------------

down_target() {
  case $1 in
    tandemark) echo "$data/local/$scenario_group-tandemark" ;;
    rsync*) echo "$data/local/$scenario_group-rsync" ;;
  esac
}
down_first_prepare() { rm -rf "$(down_target "$1")"; sync; }
down_first_check() {
  same_tree "$scenario_group $1" "$group_tree" "$(down_target "$1")" "$group_files"
  if is_tandemark "$1"; then expect "$1 outcome lines" "$(outcome_lines "$2")" "$group_files"; fi
}
down_rerun_check() {
  same_tree "$scenario_group $1" "$group_tree" "$(down_target "$1")" "$group_files"
  if is_tandemark "$1"; then expect "$1 outcome lines" "$(outcome_lines "$2")" 0; fi
}

# down_group NAME HOST TREE FILES: a copy of the tree on the server into a
# local folder, first copy and re-run.
down_group() {
  local name=$1 host=$2
  scenario_group=$name group_host=$host group_tree=$3 group_files=$4
  local source=$served/$name-source
  mkdir -p "$source"
  cp -a "$group_tree/." "$source/"
  sync
  write_settings "$data/$name.dat" "$group_tree" "sftp://$host$source" "$(down_target tandemark)" 2
  local rsync_line
  rsync_line="rsync -rt -e ssh $host:$source/ $(down_target rsync)/"
  bench "$name" "$reps" down_first_prepare down_first_check \
    tandemark "$(run_tandemark "$data/$name.dat")" \
    "rsync -rt -e ssh" "$rsync_line"
  bench "$name-rerun" "$reps" no_prepare down_rerun_check \
    tandemark "$(run_tandemark "$data/$name.dat")" \
    "rsync -rt -e ssh" "$rsync_line"
}
if [[ $scenarios == *" down "* ]]; then down_group down near "$tree" 2000; fi

# ---- far: the smaller tree through the relay, both ways ---------------------

if [[ $scenarios == *" far "* ]]; then
  "$gen_tree" tree "$far_tree" --files "$far_files" --folders "$far_folders" --depth 2 \
    --min 0 --max 65536 --seed 9
  up_group far far "$far_tree" "$far_files"
  down_group far-down far "$far_tree" "$far_files"
fi

# ---- real: a tree nobody here wrote, both ways, also through the relay ------
# Its regular files and the folders that hold them (links and names beginning
# with "." are left out), so that every command copies the same set.

if [[ $scenarios == *" real "* || $scenarios == *" real-far "* ]]; then
  real_tree=$data/real-tree
  rsync -rq --no-links --exclude='.*' "$real_source/" "$real_tree/"
  # A run makes a target folder for the files it copies; rsync makes empty ones too.
  find "$real_tree" -mindepth 1 -depth -type d -empty -delete
  real_files=$(find "$real_tree" -type f | wc -l)
  echo "real: $real_source, $real_files files in $(find "$real_tree" -type d | wc -l) folders" >&2
  if [[ $scenarios == *" real "* ]]; then
    up_group real near "$real_tree" "$real_files"
    down_group real-down near "$real_tree" "$real_files"
  fi
  if [[ $scenarios == *" real-far "* ]]; then
    up_group real-far far "$real_tree" "$real_files"
    down_group real-far-down far "$real_tree" "$real_files"
  fi
  rm -rf "$real_tree"
fi

# ---- big: one file of 1 GiB into the server ---------------------------------

big_prepare() {
  rm -rf "$served/big-$1"
  mkdir "$served/big-$1"
  sync
}
big_check() {
  cmp -s "$data/big/big.dat" "$served/big-$1/big.dat" || fail "big: the copy by $1 differs"
}
if [[ $scenarios == *" big "* ]]; then
  mkdir -p "$data/big"
  "$gen_tree" big "$data/big/big.dat" --size $((big_mib << 20)) --seed 3
  sync
  write_settings "$data/big.dat" "$data/big" "$data/big" "sftp://near$served/big-tandemark" 2
  bench big "$big_reps" big_prepare big_check \
    tandemark "$(run_tandemark "$data/big.dat")" \
    scp "scp -F $ssh_config -p $data/big/big.dat near:$served/big-scp/"
  rm -rf "$data/big" "$served"/big-*
fi

# ---- requests: what the server is asked, counted in untimed runs ------------

# count_requests WHAT HOST_TO_MOUNT CMD...: one run of CMD with the request log
# on (the mount, when HOST_TO_MOUNT is not empty, made after it was turned on);
# prints the requests by kind, most first.
count_requests() {
  local what=$1 host=$2
  shift 2
  rm -f "$srv/requests.log"
  touch "$srv/log-requests" "$srv/requests.log"
  [[ -z $host ]] || mount_served "$host"
  "$@" >/dev/null 2>"$data/stderr" || fail "$*"
  if mountpoint -q "$mount_point"; then fusermount -u "$mount_point"; fi
  rm "$srv/log-requests"
  # sftp-server logs "request N: KIND ..." for each request and "request N:
  # sent ..." for each answer.
  grep -o 'request [0-9]*: [a-z@.-]*' "$srv/requests.log" | grep -v ': sent$' |
    sed 's/.*: //' | sort | uniq -c | sort -rn >"$data/kinds"
  printf '%-32s %6s  %s\n' "$what" "$(awk '{ n += $1 } END { print n + 0 }' "$data/kinds")" \
    "$(awk '{ printf "%s%s %s", (NR > 1 ? ", " : ""), $2, $1 }' "$data/kinds")"
}
requests_report=""
if [[ $scenarios == *" requests "* ]]; then
  echo "== requests" >&2
  scenario_group=count
  write_settings "$data/count.dat" "$tree" "$tree" "sftp://near$(target_of tandemark)" 2
  write_settings "$data/count-sshfs.dat" "$tree" "$tree" "$mount_point/count-sshfs" 2
  write_settings "$data/count-down.dat" "$tree" "sftp://near$served/count-tandemark" \
    "$data/local/count" 2
  for run in "first copy" "re-run"; do
    requests_report+=$(count_requests "tandemark, $run" "" \
      "$tandemark" --run bench --settings "$data/count.dat")$'\n'
    requests_report+=$(count_requests "tandemark on sshfs, $run" near \
      "$tandemark" --run bench --settings "$data/count-sshfs.dat")$'\n'
    requests_report+=$(count_requests "tandemark down, $run" "" \
      "$tandemark" --run bench --settings "$data/count-down.dat")$'\n'
  done
  requests_report+=$(count_requests "scp -rp, first copy" "" \
    scp -F "$ssh_config" -rp "$tree" "near:$served/count-scp")$'\n'
fi

# ---- report -----------------------------------------------------------------

mib() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }
echo
echo "medians of $reps rounds ($big_reps for big) after an uncounted first one;"
echo "ratio: tandemark's median wall time divided by this one's; CPU: user + system"
echo "time of the command (not of the server); relay: ${delay_ms} ms each way"
printf '%-15s %-17s %9s %9s %9s %7s %8s %7s %8s\n' \
  case command "median s" "min s" "max s" "CPU s" "RSS MiB" ratio "MB/s"
for key in "${order[@]}"; do
  scenario=${key%%|*}
  times=$(echo "${samples[$key]}" | field 1 | sort -g)
  med=$(median "$key" 1)
  first=$(median "$scenario|tandemark" 1)
  rate=""
  [[ $scenario != big ]] || rate=$(awk -v t="$med" -v m="$big_mib" 'BEGIN { printf "%.0f", m * 1.048576 / t }')
  printf '%-15s %-17s %9.3f %9.3f %9.3f %7.2f %8s %7.2f %8s\n' "$scenario" "${key#*|}" "$med" \
    "$(head -n 1 <<<"$times")" "$(tail -n 1 <<<"$times")" "$(median "$key" 3)" \
    "$(mib "$(median "$key" 2)")" "$(awk -v a="$first" -v b="$med" 'BEGIN { print a / b }')" "$rate"
done
echo "up, down: $(find "$tree" -type f | wc -l) files in 100 folders," \
  "$(du -sb "$tree" | awk '{ printf "%.1f", $1 / 1048576 }') MiB; far, far-down: $far_files files in $far_folders folders"
if [[ -n $requests_report ]]; then
  echo
  echo "SFTP requests the server answered (one untimed run each):"
  printf '%s' "$requests_report"
fi
echo "load average at the end: $(uptime | sed 's/.*load average: //')"
