#!/usr/bin/env bash
# Installs what the build needs, checks the formatting (scripts/format.sh --check), builds every
# configuration once and runs every test in parallel:
#   host build with AddressSanitizer and UndefinedBehaviorSanitizer (all tests, the run script's and
#   the installed SDK's among them),
#   ThreadSanitizer build with the image library's scalar backend (tests labelled "threaded",
#   and the image-library tests labelled "vez", so they run under both backends),
#   clang libFuzzer targets (each run briefly),
#   32-bit MIPS build, the camera's own architecture, with all tests under qemu-user except
#   those labelled "slow_emulated"; the one configuration that compiles file by file
#   (ZERCAM_UNITY off: the others compile libraries and tests as unity sources), so a file
#   that misses an include fails there,
#   the camera's own configuration (ZERCAM_CAMERA: no simulator) for 32-bit MIPS, built and
#   installed only.
# Each build's tests include the include check (scripts/check_includes.py): a header of another
# library is included only by a target that links what offers it.
# The host build's CTest summary is printed last, then any test skipped there, the wall and CPU time
# of each phase and of the whole run with each failed phase marked, and the tests that failed in each
# build (scripts/lib/phase_times.sh); any failure, or a skip in a host build (every tool a test runs
# is there), makes the exit status 1.
#
# Usage: scripts/test.sh [--quick | --target mipsel | --grow-fuzz-corpora [SECONDS]]
#   --quick          the format check, the sanitizer build and its tests only
#   --target mipsel  the 32-bit MIPS build and its tests only
#   --grow-fuzz-corpora [SECONDS]
#                    the fuzz targets only, each for SECONDS (180), ZERCAM_JOBS at a time; what
#                    they find is merged into the committed corpora (fuzz/X/corpus/NAME)
# ZERCAM_BINFMT=off runs the MIPS tests without a private binfmt handler, as on a kernel without
# one: programs the tests start go through the emulator explicitly either way.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/build.sh
source scripts/lib/phase_times.sh
trap print_phase_times EXIT

usage()
{
	echo "usage: scripts/test.sh [--quick | --target mipsel | --grow-fuzz-corpora [SECONDS]]" >&2
	exit 2
}

mode=full
while [ $# -gt 0 ]; do
	case "$1" in
	--quick) mode=quick ;;
	--target)
		[ "${2:-}" = mipsel ] || usage
		mode=mipsel
		shift
		;;
	--grow-fuzz-corpora)
		mode=grow
		if [[ ${2:-} =~ ^[0-9]+$ ]]; then
			ZERCAM_FUZZ_SECONDS=$2
			shift
		fi
		;;
	*) usage ;;
	esac
	shift
done

if [ "$mode" = quick ] || [ "$mode" = grow ]; then
	timed_phase "packages" ensure_packages
else
	timed_phase "packages" ensure_packages "${ZERCAM_MIPSEL_PACKAGES[@]}"
fi

status=0
run_mipsel_tests()
{
	echo "== 32-bit MIPS under qemu-user: all tests but slow_emulated"
	timed_phase "tests build/mipsel" run_emulated_ctest build/mipsel -LE slow_emulated || status=1
}

if [ "$mode" = mipsel ]; then
	timed_phase "build build/mipsel" configure_and_build_mipsel build/mipsel
	run_mipsel_tests
	exit "$status"
fi
if [ "$mode" = grow ]; then
	check_fuzz_corpora
	configure_and_build_fuzz build/fuzz
	run_fuzz_targets build/fuzz grow_fuzz_corpus
	exit
fi

echo "== format and fuzz seed corpora"
timed_phase "format check" scripts/format.sh --check || status=1
timed_phase "fuzz seed corpora check" check_fuzz_corpora || status=1

# The benchmarks are built here too, so they keep compiling; they run by hand (bench/README.md).
timed_phase "build build/asan" configure_and_build build/asan -DZERCAM_SANITIZE=address,undefined \
	-DZERCAM_BENCH=ON -DZERCAM_REQUIRE_TOOLS=ON
if [ "$mode" = full ]; then
	# Only the programs of the tests it runs (cmake/ZercamLabelTargets.cmake).
	ZERCAM_BUILD_TARGET="label_threaded_programs label_vez_programs" timed_phase "build build/tsan" \
		configure_and_build build/tsan -DZERCAM_SANITIZE=thread -DZERCAM_SIMD_BACKEND=scalar \
		-DZERCAM_REQUIRE_TOOLS=ON
	timed_phase "build build/fuzz" configure_and_build_fuzz build/fuzz
	timed_phase "build build/mipsel" configure_and_build_mipsel build/mipsel
	timed_phase "build build/camera-mipsel" configure_and_build_camera build/camera-mipsel

	echo "== ThreadSanitizer, scalar image-library backend: threaded and image-library tests"
	timed_phase "tests build/tsan" run_host_ctest build/tsan -L 'threaded|vez' || status=1
	echo "== camera configuration for 32-bit MIPS"
	timed_phase "camera build check" check_camera_build build/camera-mipsel || status=1
	echo "== fuzz targets"
	timed_phase "fuzz targets" run_fuzz_targets build/fuzz || status=1
	run_mipsel_tests
fi

echo "== AddressSanitizer and UndefinedBehaviorSanitizer: all tests"
timed_phase "tests build/asan" run_host_ctest build/asan || status=1
exit "$status"
