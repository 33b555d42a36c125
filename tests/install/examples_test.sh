#!/usr/bin/env bash
# Builds the programs of EXAMPLES_DIR against BUILD_DIR installed into a temporary prefix, once
# through their CMake project (find_package) and once through their Makefile (pkg-config), and
# runs each once, in private user, IPC and network namespaces, against the simulated camera:
# - find_shapes: its rectangles are those scipy.ndimage finds on its picture;
# - media_pipeline: ffmpeg decodes its H.264 file without an error, ffprobe counts as many
#   pictures as it wrote streams, and the sensor's frame numbers in them rise without repeat;
# - snapshot_and_stream, against mediasim --pipeline: djpeg decodes the snapshot and ffmpeg the
#   stream.
# Each program has a deadline, so a stalled pipeline fails the test instead of hanging it.
#
# Usage: examples_test.sh BUILD_DIR EXAMPLES_DIR PYTHON3 FFMPEG FFPROBE DJPEG
set -euo pipefail
build_dir=$1
examples=$2
python3=$3
ffmpeg=$4
ffprobe=$5
djpeg=$6
here=$(cd "$(dirname "$0")" && pwd)

if ! unshare --user --map-root-user --ipc --net true 2>/dev/null; then
	echo "SKIP: no private user, IPC and network namespaces here"
	exit 77
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
failures=0
fail()
{
	echo "FAIL: $*"
	failures=$((failures + 1))
}

cmake --install "$build_dir" --prefix "$prefix" >"$work/install.log" ||
	{ cat "$work/install.log"; exit 1; }
export LD_LIBRARY_PATH=$prefix/lib

echo "== the examples through find_package and through pkg-config"
cmake -S "$examples" -B "$work/cmake" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
	>"$work/build.log" 2>&1 && cmake --build "$work/cmake" >>"$work/build.log" 2>&1 ||
	{ cat "$work/build.log"; fail "the examples did not build through find_package"; }
mkdir "$work/pc"
PKG_CONFIG_PATH=$prefix/lib/pkgconfig make -s -C "$examples" OUT="$work/pc" \
	>"$work/make.log" 2>&1 || { cat "$work/make.log"; fail "the examples did not build through pkg-config"; }
[ "$failures" = 0 ] || exit 1

# in_namespaces SECONDS COMMAND...: runs COMMAND with lo up in namespaces of its own, so that its
# queues and ports are nobody else's, for at most SECONDS; the end of the namespace's first
# process ends every process in it, a service left running included.
in_namespaces()
{
	local seconds=$1
	shift
	timeout "$seconds" unshare --user --map-root-user --ipc --net --pid --fork --kill-child \
		bash -c 'ip link set lo up && exec "$@"' run "$@"
}

# The root of the simulated camera's fixed files: the media-service queues' key file and the
# kernel command line that reserves the memory frames and streams live in.
root=$work/root
mkdir -p "$root/proc" "$root/tmp" "$root/etc/init.d"
: >"$root/etc/init.d/rcS"
echo "console=ttyS1 rmem=64M@0x2a00000" >"$root/proc/cmdline"

echo "== find_shapes"
for build in cmake pc; do
	timeout 60 "$work/$build/find_shapes" "$examples/shapes.pgm" >"$work/shapes-$build.txt" &&
		"$python3" "$here/shapes_oracle.py" "$examples/shapes.pgm" "$work/shapes-$build.txt" ||
		fail "find_shapes ($build)"
done

echo "== media_pipeline (pkg-config)"
streams=30
width=640 height=360
if timeout 240 env ZERCAM_SIM=1 ZERCAM_ROOT="$root" ZERCAM_SIM_LOG="$work/pipeline.log" \
	"$work/pc/media_pipeline" "$work/pipeline.h264" $streams >"$work/pipeline.out" 2>&1; then
	cat "$work/pipeline.out"
	"$ffmpeg" -v error -xerror -i "$work/pipeline.h264" -f null - ||
		fail "ffmpeg did not decode the pipeline's file"
	counted=$("$ffprobe" -v error -count_frames -select_streams v:0 \
		-show_entries stream=nb_read_frames -of csv=p=0 "$work/pipeline.h264")
	[ "$counted" = $streams ] || fail "ffprobe counts $counted pictures, not $streams"
	"$ffmpeg" -v error -i "$work/pipeline.h264" -f rawvideo -pix_fmt gray "$work/luma.raw" &&
		"$python3" "$here/barcode_frames.py" "$work/luma.raw" $width $height ||
		fail "the pipeline's pictures do not carry rising frame numbers"
else
	cat "$work/pipeline.out"
	fail "media_pipeline failed"
fi

echo "== snapshot_and_stream (find_package) against mediasim --pipeline"
if in_namespaces 240 "$here/with_mediasim.sh" "$prefix/bin/mediasim" "$root" "$work/mediasim.log" \
	"$work/cmake/snapshot_and_stream" "$work/stream.h264" "$work/snapshot.jpg" \
	>"$work/snapshot.out" 2>&1; then
	cat "$work/snapshot.out"
	"$djpeg" -outfile /dev/null "$work/snapshot.jpg" || fail "djpeg did not decode the snapshot"
	"$ffmpeg" -v error -xerror -i "$work/stream.h264" -f null - ||
		fail "ffmpeg did not decode the main stream"
else
	cat "$work/snapshot.out" "$work/mediasim.log"
	fail "snapshot_and_stream failed"
fi

if [ "$failures" != 0 ]; then
	echo "$failures checks failed"
	exit 1
fi
echo "the examples built both ways and showed what they should"
