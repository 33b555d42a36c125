#!/usr/bin/env bash
# Runs RUN_SCRIPT --build BUILD_DIR three times: without and with a firmware file given by a path
# relative to the caller's directory, and with the media service on the video pipeline; checks the
# start-up line, the media-service requests, the verdict and the pipeline's counters. Each run has its own user, IPC and network namespaces with lo up.
#
# Usage: run_script_test.sh RUN_SCRIPT BUILD_DIR
set -euo pipefail
run_script=$1
build_dir=$2

if ! unshare --user --map-root-user --ipc --net true 2>/dev/null; then
	echo "SKIP: no private user, IPC and network namespaces here"
	exit 77
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
seq 1 20000 >"$work/firmware.bin"

failures=0
# expect OUTPUT_FILE TEXT: the run printed TEXT on a line of its own or within one.
expect()
{
	if ! grep -qF -- "$2" "$1"; then
		echo "FAIL: no '$2' in the run's output"
		failures=$((failures + 1))
	fi
}

# run NAME ARGS...: one run in its own namespaces, its output in $work/NAME.out.
run()
{
	local name=$1
	shift
	local status=0
	(cd "$work" && unshare --user --map-root-user --ipc --net bash -c \
		'ip link set lo up && exec "$@"' run "$run_script" --build "$build_dir" "$@") \
		>"$work/$name.out" 2>&1 || status=$?
	echo "== $name: exit status $status"
	cat "$work/$name.out"
	if [ "$status" != 0 ]; then
		echo "FAIL: $name exited with $status"
		failures=$((failures + 1))
	fi
}

started='ZER3861 Cam Init>>>>>>>>>>build time:Mar  9 2021 09:42:51. Ver:'
startup="${started}ZW-"
run reboot
expect "$work/reboot.out" "$startup"
expect "$work/reboot.out" "cmd_soft_reboot||"
expect "$work/reboot.out" "code=0x00001 SYS_CREATECHN"
expect "$work/reboot.out" "code=0x00002 SYS_DESTROYCHN"

run upgrade firmware.bin
expect "$work/upgrade.out" "$startup"
expect "$work/upgrade.out" "cmd_upg||end_upg||"
expect "$work/upgrade.out" "image verified"
expect "$work/upgrade.out" "code=0x00001 SYS_CREATECHN"

run pipeline --pipeline
# The program waits a bounded time for the chip's version, which a media service busy encoding on
# a loaded machine can outlast: the version is checked in the runs above, here only the start.
expect "$work/pipeline.out" "$started"
expect "$work/pipeline.out" "code=0x00001 SYS_CREATECHN"
expect "$work/pipeline.out" "mediasim: stream type 1 (encoder channel 0): "
expect "$work/pipeline.out" "mediasim: frame type 4: "

if [ "$failures" != 0 ]; then
	echo "$failures checks failed"
	exit 1
fi
