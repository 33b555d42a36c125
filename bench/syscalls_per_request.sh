#!/usr/bin/env bash
# System calls per media request: a frame's fetch and release through the client library against
# mediasim, both processes traced (strace -f), counted over a window of the last WINDOW fetches of
# sync_bench's fetch-plus-release, so no set-up is in it (each of the benchmark's trials starts its
# own service; a window that reaches back into a start fails). The exchange is a request, its reply
# and a release on each side: 3 msgsnd and 3 msgrcv; the script fails on any other count. The
# client's watch on the service (kill(pid, 0), msgctl IPC_STAT) runs on its own clock, not per
# request: under strace a request takes about 0.7 ms, so it shows as a hundredth.
#
# Usage: bench/syscalls_per_request.sh [BUILD]   (BUILD: a -DZERCAM_BENCH=ON build, default
#        build/bench)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/bench}
command -v strace >/dev/null || {
	echo "syscalls_per_request: strace is not installed (apt-get install -y strace)" >&2
	exit 1
}
# The fetch's type word (0x04020001) as strace prints it.
readonly fetch_word=67239937
# A call that straddles the window's edge moves a count by one: over 400 requests that is 0.0025,
# below the two decimals printed.
readonly window=400

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

strace -f -o "$work/trace" "$build/bench/sync/sync_bench" \
	'--benchmark_filter=^BM_FrameFetchRelease' --benchmark_repetitions=1 \
	--benchmark_min_time=1 --no-calibration >"$work/stdout" 2>&1 || {
	echo "syscalls_per_request: sync_bench failed under strace:" >&2
	cat "$work/stdout" >&2
	exit 1
}

mapfile -t fetch_lines < <(grep -n "msgsnd([0-9]*, {mtype=$fetch_word," "$work/trace" | cut -d: -f1)
if [ "${#fetch_lines[@]}" -le "$window" ]; then
	echo "syscalls_per_request: ${#fetch_lines[@]} fetches traced, fewer than $window" >&2
	exit 1
fi
first=${fetch_lines[${#fetch_lines[@]} - window - 1]}
last=${fetch_lines[${#fetch_lines[@]} - 1]}

echo "system calls per fetch + release, both processes, over the last $window requests:"
# A call is counted where it starts: "PID name(" (a blocking one goes on "<unfinished ...>").
sed -n "${first},$((last - 1))p" "$work/trace" |
	awk -v n="$window" '
		$2 ~ /^[a-z_0-9]+\(/ { sub(/\(.*/, "", $2); calls[$2]++ }
		END { for (name in calls) printf "  %-16s %6.2f\n", name, calls[name] / n }' |
	sort -k2,2nr | tee "$work/per_request"
awk '$1 == "msgget" { started = 1 } $1 == "msgsnd" { snd = $2 } $1 == "msgrcv" { rcv = $2 }
	END {
		if (started) { print "the window reaches into a start: run longer"; exit 1 }
		printf "fetch + release: %s msgsnd + %s msgrcv (3 + 3 expected)\n", snd, rcv
		exit !(snd == "3.00" && rcv == "3.00")
	}' "$work/per_request"
