#!/usr/bin/env bash
# Runs the maintenance program against the simulated Wi-Fi chip and media service:
# installs what is missing, builds, prepares a temporary root with every file the run needs, starts
# wifisim and mediasim, waits until each says it is ready, runs the program with the simulated
# camera hardware and reports what happened.
#
# Usage: scripts/run.sh [--build DIR] [--pipeline] [FIRMWARE_FILE]
#   With a firmware file (or ZERCAM_FIRMWARE=FILE) the program upgrades the chip with it and the
#   script compares the image the chip rebuilt with the file; without one it soft-reboots the chip.
#   --build DIR  runs the programs already built in DIR: no package step, no build.
#   --pipeline   the media service runs the camera's video pipeline on the simulated sensor and
#                encoder, and reports what its streams and frames handed out when it stops.
# The exit status is the program's, or 1 when the chip's image differs from the file; 3 when a
# stand-in could not start.
set -euo pipefail

usage()
{
	echo "usage: scripts/run.sh [--build DIR] [--pipeline] [FIRMWARE_FILE]" >&2
	exit 2
}

build_dir=
pipeline=
firmware=${ZERCAM_FIRMWARE:-}
while [ $# -gt 0 ]; do
	case "$1" in
	--build)
		[ -n "${2:-}" ] || usage
		build_dir=$(realpath -m "$2")
		shift
		;;
	--pipeline) pipeline=1 ;;
	-*) usage ;;
	*)
		[ -z "${firmware_arg:-}" ] || usage
		firmware_arg=$1
		firmware=$1
		;;
	esac
	shift
done
# A relative path names a file of the caller's directory, so it is resolved before the cd below.
if [ -n "$firmware" ]; then
	if [ ! -f "$firmware" ]; then
		echo "no such firmware file: $firmware" >&2
		exit 2
	fi
	firmware=$(realpath "$firmware")
fi

cd "$(dirname "$0")/.."
source scripts/lib/build.sh

if [ -z "$build_dir" ]; then
	build_dir=$PWD/build/run
	install_missing "${ZERCAM_RUN_PACKAGES[@]}"
	echo "== building build/run"
	build_log=$(mktemp)
	if ! { cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZERCAM_TESTS=OFF &&
		cmake --build "$build_dir" -j "$ZERCAM_JOBS" --target zercam wifisim_relay mediasim; } \
		>"$build_log" 2>&1; then
		cat "$build_log" >&2
		rm -f "$build_log"
		echo "the build failed" >&2
		exit 1
	fi
	rm -f "$build_log"
fi
program=$build_dir/app/zercam
wifisim=$build_dir/tools/wifisim/wifisim
mediasim=$build_dir/tools/mediasim/mediasim
for binary in "$program" "$wifisim" "$mediasim"; do
	if [ ! -x "$binary" ]; then
		echo "not built: $binary" >&2
		exit 2
	fi
done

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

# The root holds every fixed file the run reads: the key file of the media-service queues, made
# here so that neither side depends on the other to make it, and the kernel command line of the
# reserved memory.
root=$work/root
mkdir -p "$root/proc" "$root/tmp" "$root/etc/init.d" "$work/cwd"
: >"$root/etc/init.d/rcS"
# The pipeline's frames and streams at the sensor's full size need more reserved memory.
rmem=16M
[ -n "$pipeline" ] && rmem=64M
echo "console=ttyS1 rmem=$rmem@0x2a00000" >"$root/proc/cmdline"
[ -n "$firmware" ] && cp "$firmware" "$work/cwd/WIFI.bin"

# wait_ready NAME PID FILE: waits until the stand-in prints its ready line into FILE; stops the
# run with the stand-in's own words when it ends first.
wait_ready()
{
	local name=$1 pid=$2 file=$3
	until grep -q 'READY' "$file"; do
		if ! kill -0 "$pid" 2>/dev/null; then
			wait "$pid" || true
			sed 's/^/  /' "$file" >&2
			echo "$name could not start" >&2
			exit 3
		fi
		sleep 0.05
	done
}

"$wifisim" --print-log --upg-out "$work/upgrade.bin" >"$work/wifisim.out" 2>&1 &
wifisim_pid=$!
"$mediasim" --root "$root" --journal "$work/journal" ${pipeline:+--pipeline} >"$work/mediasim.out" 2>&1 &
mediasim_pid=$!
wait_ready wifisim "$wifisim_pid" "$work/wifisim.out"
wait_ready mediasim "$mediasim_pid" "$work/mediasim.out"

echo "== the program"
set +e
(cd "$work/cwd" && ZERCAM_ROOT="$root" ZERCAM_SIM=1 ZERCAM_SIM_DSP_LOG="$work/dsp.log" \
	ZERCAM_SIM_LOG="$work/kernel.log" "$program")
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
	file_sum=$(sha256sum <"$firmware" | cut -d' ' -f1)
	chip_sum=nothing
	[ -f "$work/upgrade.bin" ] && chip_sum=$(sha256sum <"$work/upgrade.bin" | cut -d' ' -f1)
	verdict="IMAGE DIFFERS"
	[ "$chip_sum" = "$file_sum" ] && verdict="image verified"
	echo "  firmware file   $file_sum"
	echo "  chip received   $chip_sum   $verdict"
	[ "$verdict" = "image verified" ] || [ "$status" != 0 ] || status=1
fi
echo "== media-service journal"
# Each request's code is followed by its name, as the service knows it.
"$mediasim" --list-codes | awk '
	NR == FNR { name["code=" $1] = $2; next }
	{
		for (i = 1; i <= NF; i++)
			if ($i in name) $i = $i " " name[$i]
		print "  " $0
	}' - "$work/journal"
grep -v '^mediasim: READY$' "$work/mediasim.out" | sed 's/^/  /' || true
if [ -s "$work/kernel.log" ]; then
	echo "== kernel log (priority, tag: message)"
	sed 's/^/  /' "$work/kernel.log"
fi
if [ -f "$work/dsp.log" ]; then
	echo "== sound device"
	sed 's/^/  /' "$work/dsp.log"
fi
exit "$status"
