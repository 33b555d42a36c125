#!/usr/bin/env bash
# Instructions per 16 outputs of the compute-bound kernels: counts that do not move with the host's
# clock or load, so a goal on a kernel's code holds on any machine. Each kernel runs in its own
# benchmark program under callgrind, which counts only inside the kernel (--toggle-collect) and
# writes one file per call (--dump-after), so the set-up and the benchmark's own checks cost
# nothing and every call is seen. Everything is counted twice; the two runs must agree within
# 0.1 %, or the script fails.
#
# Usage: bench/instruction_counts.sh [BUILD]   (BUILD: a -DZERCAM_BENCH=ON build, default
#        build/bench; the benchmarks of a Release build are the ones the goals speak of)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/bench}
command -v valgrind >/dev/null || {
	echo "instruction_counts: valgrind is not installed (apt-get install -y valgrind)" >&2
	exit 1
}

# name | program under BUILD/bench | benchmark | kernel as callgrind names it | outputs a call
# "Outputs" are the bytes a call writes; the count reads a plane and writes one number, so for it
# they are the bytes it reads. nv12_scale_vez is counted from the picture walk it hands its blend
# to, as callgrind would also take the blend, named after nv12_scale_vez, for the function itself;
# the benchmark runs no other scaler, so every walk is nv12_scale_vez's.
kernels=(
	"3x3 mean 1920x1080|common_vez/vez_box_blur_bench|BM_Mean3x3/1920x1080/vector|vez::blur(vez::_InputArray const&, vez::_OutputArray const&)|2073600"
	"3x3 erosion 1920x1080|common_vez/vez_imgproc_bench|BM_erode3x3/1920x1080/vector|vez::morphologyOp(int, vez::_InputArray const&, vez::_OutputArray const&, vez::_InputArray const&, vez::Point_<int>, int, int, vez::Scalar const&)|2073600"
	"merge-move op 1 640x360|common_vez/vez_merge_bench|BM_mergemove_op1/640x360/vector|vez::mergemove(vez::_InputArray const&, vez::_InputArray const&, vez::_OutputArray const&, int, int, int, int, vez::_InputArray const&, vez::Point_<int>)|230400"
	"CountNonZero 640x360|common_vez/vez_arithm_bench|BM_CountNonZero/640x360/vector|vez::CountNonZero(vez::_InputArray const&)|230400"
	"CountNonZero 1920x1080|common_vez/vez_arithm_bench|BM_CountNonZero/1920x1080/vector|vez::CountNonZero(vez::_InputArray const&)|2073600"
	"box4 1920x1080 to 640x360|vov/video/nv12_box4_bench|BM_nv12_downscale_box4/process_time|vov::video::nv12_downscale_box4(unsigned char const*, unsigned char*, unsigned char const*, unsigned char*, unsigned short, unsigned short, unsigned short, unsigned short, unsigned char, unsigned char, unsigned char)|345600"
	"nv12_scale_vez 2:1 1280x720|vov/video/nv12_scale_bench|BM_nv12_scale_vez/1280x720_to_640x360/hot|vov::video::nv12_scale_picture(vov::video::Nv12ScaleArgs const&, void (*)(vov::video::Nv12Window const&, vov::video::Nv12Destination const&, void*))|345600"
)
# Two counts of the same code differ by what the library's own set-up branches on (an allocation's
# alignment, the page a buffer starts on); more than this is a different kernel.
readonly agreement=0.001

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# count PROGRAM BENCHMARK KERNEL RUN: prints the calls and the instructions of the median call.
count()
{
	local program=$1 benchmark=$2 kernel=$3 out=$work/$4
	mkdir -p "$out"
	# One iteration (min_time 0) and one repetition: the kernel's calls are the benchmark's
	# check calls and that iteration, each its own dump.
	valgrind --tool=callgrind --callgrind-out-file="$out/cg" --toggle-collect="$kernel" \
		--dump-after="$kernel" "$program" "--benchmark_filter=^${benchmark}\$" \
		--benchmark_repetitions=1 --benchmark_min_time=0 --no-calibration \
		>"$out/stdout" 2>"$out/valgrind" || {
		echo "instruction_counts: $benchmark failed under callgrind (log: $out/valgrind)" >&2
		cat "$out/valgrind" >&2
		return 1
	}
	# The dump at the program's end holds what ran after the last call: nothing of the kernel.
	grep -h '^summary:' "$out"/cg.* | awk '{ print $2 }' | sort -n | awk '
		{ calls[NR] = $1 }
		END {
			if (NR == 0) { print "0 0"; exit }
			print NR, calls[int((NR + 1) / 2)]
		}'
}

printf '%-28s %6s %14s %12s  %s\n' kernel calls "Ir a call" "Ir per 16" "second run"
status=0
for entry in "${kernels[@]}"; do
	IFS='|' read -r name program benchmark kernel outputs <<<"$entry"
	read -r calls first < <(count "$build/bench/$program" "$benchmark" "$kernel" "${name// /_}.1")
	read -r _ second < <(count "$build/bench/$program" "$benchmark" "$kernel" "${name// /_}.2")
	if [ "${calls:-0}" = 0 ] || [ "${first:-0}" = 0 ] || [ -z "${second:-}" ]; then
		echo "instruction_counts: $name: callgrind saw no call of $kernel" >&2
		status=1
		continue
	fi
	verdict=$(awk -v a="$first" -v b="$second" -v limit="$agreement" 'BEGIN {
		d = (a > b ? a - b : b - a) / a
		printf "%+.4f %%%s", (b - a) / a * 100, (d > limit ? " DISAGREES" : "")
	}')
	[[ $verdict == *DISAGREES ]] && status=1
	printf '%-28s %6d %14d %12.2f  %s\n' "$name" "$calls" "$first" \
		"$(awk -v ir="$first" -v n="$outputs" 'BEGIN { print ir * 16 / n }')" "$verdict"
done
exit $status
