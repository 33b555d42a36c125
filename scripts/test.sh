#!/usr/bin/env bash
# Installs what the build needs, builds every configuration once and runs every test in parallel:
#   host build with AddressSanitizer and UndefinedBehaviorSanitizer (all tests),
#   ThreadSanitizer build (tests labelled "threaded"),
#   clang libFuzzer targets (each run briefly).
# The host build's CTest summary is the last line printed.
#
# Usage: scripts/test.sh [--quick]    --quick: the sanitizer build and its tests only
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/build.sh

quick=0
for arg in "$@"; do
	case "$arg" in
	--quick) quick=1 ;;
	*) echo "usage: scripts/test.sh [--quick]" >&2; exit 2 ;;
	esac
done

ensure_packages
status=0

configure_and_build build/asan -DZERCAM_SANITIZE=address,undefined
if [ "$quick" = 0 ]; then
	configure_and_build build/tsan -DZERCAM_SANITIZE=thread
	configure_and_build build/fuzz -DZERCAM_FUZZ=ON -DZERCAM_TESTS=OFF \
		-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++

	echo "== ThreadSanitizer: threaded tests"
	run_ctest build/tsan -L threaded || status=1
	echo "== fuzz targets"
	run_fuzz_targets build/fuzz || status=1
fi

echo "== AddressSanitizer and UndefinedBehaviorSanitizer: all tests"
run_ctest build/asan || status=1
exit "$status"
