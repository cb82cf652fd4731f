#!/bin/sh
# Sync on change: the time from a file saved in root A to its copy in root B
# (median over CHANGES changes, default 20), the CPU time of the watching
# process over an idle IDLE_SECONDS (default 60), and its resident memory
# after the first change and after the last.
# TANDEMARK_BIN names the program (default build/main/tandemark).
set -eu
cd "$(dirname "$0")/.."
bin=${TANDEMARK_BIN:-build/main/tandemark}
changes=${CHANGES:-20}
idle=${IDLE_SECONDS:-60}
data=$(mktemp -d /tmp/tandemark-watch-bench.XXXXXX)
trap 'kill "$pid" 2>/dev/null || true; rm -rf "$data"' EXIT
mkdir "$data/a" "$data/b"
printf '[State]\r\nProfiles=bench\r\nLog=0\r\n[bench]\r\nSource=%s\r\nDestination=%s\r\nMask=*\r\nHidden=0\r\n[bench-items]\r\n/=1\r\n' \
  "$data/a" "$data/b" >"$data/t.dat"
"$bin" --watch bench --settings "$data/t.dat" >"$data/out" 2>"$data/err" &
pid=$!
until grep -q 'Last sync' "$data/out"; do sleep 0.05; done

now_ms() { echo $(($(date +%s%N) / 1000000)); }
rss_kib() { awk '/^VmRSS/ { print $2 }' "/proc/$pid/status"; }
cpu_ms() { # utime + stime of the process [ms]
  awk -v hz="$(getconf CLK_TCK)" '{ print ($14 + $15) * 1000 / hz }' "/proc/$pid/stat"
}

: >"$data/latencies"
i=0
while [ "$i" -lt "$changes" ]; do
  start=$(now_ms)
  echo "change $i" >"$data/a/c$i.txt"
  until [ -e "$data/b/c$i.txt" ]; do sleep 0.01; done
  echo $(($(now_ms) - start)) >>"$data/latencies"
  [ "$i" -eq 0 ] && rss_first=$(rss_kib)
  i=$((i + 1))
  sleep 0.5
done
rss_last=$(rss_kib)
median=$(sort -n "$data/latencies" | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }')
runs=$(grep -c 'Last sync' "$data/out")

sleep 3
cpu_before=$(cpu_ms)
sleep "$idle"
cpu_after=$(cpu_ms)

echo "change to copy, median of $changes: $median ms (min $(sort -n "$data/latencies" | head -1), max $(sort -n "$data/latencies" | tail -1))"
echo "runs: $runs (1 at the start, 1 for each change)"
echo "CPU time over an idle ${idle} s: $(awk -v a="$cpu_before" -v b="$cpu_after" 'BEGIN { print b - a }') ms"
echo "resident memory after the first change: $rss_first KiB, after the last: $rss_last KiB"
