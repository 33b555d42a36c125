#!/usr/bin/env bash
# Runs the maintenance program against the simulated Wi-Fi chip and media service:
# installs what is missing, builds, prepares a temporary root with the files the run needs, starts
# wifisim and mediasim, runs the program with the simulated camera hardware and reports what
# happened.
#
# Usage: scripts/run.sh [FIRMWARE_FILE]
#   With a firmware file (or ZERCAM_FIRMWARE=FILE) the program upgrades the chip with it;
#   without one it soft-reboots the chip.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/build.sh

firmware=${1:-${ZERCAM_FIRMWARE:-}}
if [ -n "$firmware" ] && [ ! -f "$firmware" ]; then
	echo "no such firmware file: $firmware" >&2
	exit 2
fi

ensure_packages
echo "== building build/run"
cmake -S . -B build/run -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZERCAM_TESTS=OFF >/dev/null
cmake --build build/run -j "$ZERCAM_JOBS" --target zercam wifisim_relay mediasim >/dev/null

work=$(mktemp -d)
wifisim_pid=
mediasim_pid=
stop_simulators()
{
	[ -n "$wifisim_pid" ] && kill -TERM "$wifisim_pid" 2>/dev/null && wait "$wifisim_pid" || true
	[ -n "$mediasim_pid" ] && kill -TERM "$mediasim_pid" 2>/dev/null && wait "$mediasim_pid" || true
	wifisim_pid=
	mediasim_pid=
}
trap 'stop_simulators; rm -rf "$work"' EXIT

# The root holds the fixed files: the key file of the media-service queues (made by mediasim) and
# the kernel command line of the reserved memory.
root=$work/root
mkdir -p "$root/proc" "$root/tmp" "$work/cwd"
echo "console=ttyS1 rmem=16M@0x2a00000" >"$root/proc/cmdline"
[ -n "$firmware" ] && cp "$firmware" "$work/cwd/WIFI.bin"

build/run/tools/wifisim/wifisim --print-log --upg-out "$work/upgrade.bin" >"$work/wifisim.out" 2>&1 &
wifisim_pid=$!
for _ in $(seq 50); do
	grep -q READY "$work/wifisim.out" 2>/dev/null && break
	sleep 0.1
done
build/run/tools/mediasim/mediasim --root "$root" >"$work/mediasim.out" 2>&1 &
mediasim_pid=$!

echo "== the program"
program=$(realpath build/run/app/zercam)
set +e
(cd "$work/cwd" && ZERCAM_ROOT="$root" ZERCAM_SIM=1 ZERCAM_SIM_DSP_LOG="$work/dsp.log" "$program")
status=$?
set -e
echo "== exit status $status"

stop_simulators
echo "== datagrams the chip received"
# Firmware data frames are summed up in one line; every other datagram is shown as it came.
grep -E '^ *[0-9]+ us rx ' "$work/wifisim.out" | awk '
	function flush() {
		if (frames) printf "  %d firmware data frames (%d datagram bytes)\n", frames, bytes
		frames = 0; bytes = 0
	}
	{
		text = $5; for (i = 6; i <= NF; i++) text = text " " $i
		if (text ~ /^cmd_upg\|\|/ && text !~ /^cmd_upg\|\|(start|end)_upg\|\|$/) {
			frames++; bytes += $4; next
		}
		flush()
		printf "  %8d us  %s\n", $1, text
	}
	END { flush() }' || true
grep '^wifisim: ' "$work/wifisim.out" | awk '!seen[$0]++ { print "  " $0 }' || true
if [ -n "$firmware" ]; then
	echo "== upgrade"
	echo "  firmware file   $(sha256sum <"$firmware" | cut -d' ' -f1)"
	if [ -f "$work/upgrade.bin" ]; then
		echo "  chip received   $(sha256sum <"$work/upgrade.bin" | cut -d' ' -f1)"
	else
		echo "  chip received   nothing"
	fi
fi
echo "== media-service journal"
sed 's/^/  /' "$work/mediasim.out"
if [ -f "$work/dsp.log" ]; then
	echo "== sound device"
	sed 's/^/  /' "$work/dsp.log"
fi
exit "$status"
