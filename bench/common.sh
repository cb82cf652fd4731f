# shellcheck shell=bash
# What bench/run.sh and bench/sftp.sh share; sourced by both, which define
# `data` (their data folder) and `fail`.
# shellcheck disable=SC2154  # data

# run_cmd OUT CMD...: runs CMD with standard output to OUT; sets `seconds`
# (wall time), `kib` (peak resident memory) and `cpu` (user + system time,
# which other work on the machine disturbs less than the wall time).
# shellcheck disable=SC2034  # seconds, kib and cpu are for the caller
run_cmd() {
  local out=$1 start end
  shift
  start=$EPOCHREALTIME
  /usr/bin/time -f "%M %U %S" -o "$data/usage" "$@" >"$out" 2>"$data/stderr" || fail "$*"
  end=$EPOCHREALTIME
  seconds=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f", b - a }')
  read -r kib cpu < <(tail -n 1 "$data/usage" | awk '{ print $1, $2 + $3 }')
}

median_of() {  # values on standard input, one a line
  sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

expect() {  # expect WHAT ACTUAL EXPECTED
  [[ $2 == "$3" ]] || fail "$1: got $2, expected $3"
}

# write_settings FILE TREE SOURCE DESTINATION COMPARE: profile "bench" (A >> B,
# mask *) ticking every folder of the local TREE, which SOURCE holds too (the
# same folder, or one on a server), in the settings file's own form (CR LF).
write_settings() {
  local file=$1 tree=$2 src=$3 dst=$4 compare=$5
  {
    printf '[State]\r\nProfiles=bench\r\nLog=0\r\n'
    printf '[bench]\r\nSource=%s\r\nDestination=%s\r\nCompare=%s\r\nType=0\r\n' "$src" "$dst" "$compare"
    printf 'Include=1\r\nExclude=0\r\nMask=*\r\nHidden=0\r\nUseTime=0\r\nSaveOld=0\r\nArchive=0\r\nReset=0\r\n'
    printf '[bench-items]\r\n'
    (cd "$tree" && find . -type d) | sed 's|^\.$|/|; s|^\./|/|' | sort | sed 's|$|=1\r|'
  } >"$file"
}
