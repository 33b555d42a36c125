#!/usr/bin/env bash
# Installs BUILD_DIR into a temporary prefix and builds the consumers of CONSUMER_DIR against it:
# a C and a C++ program through find_package(zercam) (the C++ one states no standard); C and C++
# programs through pkg-config, of zercam and of zercam-sim with zercam, linked by GNU ld and by gold
# with any linker warning an error; the C++ image-library program with the prefix's paths only
# (and SANITIZE_FLAGS, which a sanitized build's archives need). The simulated camera's C program
# then starts the media system, says why it cannot, and keeps its physical memory to itself.
# Each program runs with LD_LIBRARY_PATH set to the prefix's lib folder, where the plug-ins are.
#
# Usage: install_test.sh BUILD_DIR CONSUMER_DIR C_COMPILER CXX_COMPILER SANITIZE_FLAGS
set -euo pipefail
build_dir=$1
consumer_dir=$2
cc=$3
cxx=$4
read -r -a sanitize <<<"${5:-}"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
failures=0
fail()
{
	echo "FAIL: $*"
	failures=$((failures + 1))
}

echo "== install into a temporary prefix"
cmake --install "$build_dir" --prefix "$prefix" >"$work/install.log" || {
	cat "$work/install.log"
	exit 1
}
if grep '^-- \(Installing\|Up-to-date\): ' "$work/install.log" | grep -v -- ": $prefix/"; then
	fail "files installed outside the prefix"
fi
for file in lib/libagc.so lib/libhpf.so include/zercam/logger.h include/zercam/vez/core.hpp \
	include/zercam/zercam_sim.h lib/pkgconfig/zercam.pc lib/pkgconfig/zercam-sim.pc; do
	[ -e "$prefix/$file" ] || fail "$file not installed"
done
if find "$prefix" -name 'lib*.a' ! -name 'libzercam_*' | grep .; then
	fail "archives without the project's prefix"
fi
export LD_LIBRARY_PATH=$prefix/lib

# check_program NAME FILE: FILE runs, and exports the log entry points the plug-ins call back.
check_program()
{
	local name=$1 program=$2
	if ! "$program" >"$work/$name.out" 2>&1; then
		cat "$work/$name.out"
		fail "$name did not run"
		return
	fi
	local exported
	exported=$(nm -D --defined-only "$program")
	for symbol in vov_log_fun VOV_Log_Get_Option; do
		grep -qw "$symbol" <<<"$exported" || fail "$name does not export $symbol"
	done
	grep -q 'plug-in loaded' "$work/$name.out" || fail "$name did not log"
	echo "$name: ok"
}

echo "== C and C++ programs through find_package(zercam)"
# The project's file has another name in the tree, where every CMakeLists.txt is part of the build.
mkdir "$work/project"
cp "$consumer_dir/consumer_project.cmake" "$work/project/CMakeLists.txt"
cp "$consumer_dir/log_consumer.c" "$consumer_dir/vez_consumer.cpp" "$work/project/"
if cmake -S "$work/project" -B "$work/cmake" -G Ninja -DCMAKE_C_COMPILER="$cc" \
	-DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_PREFIX_PATH="$prefix" >"$work/cmake.log" 2>&1 &&
	cmake --build "$work/cmake" >>"$work/cmake.log" 2>&1; then
	check_program find_package "$work/cmake/log_consumer"
	"$work/cmake/vez_consumer" >/dev/null || fail "the find_package image-library program failed"
else
	cat "$work/cmake.log"
	fail "the find_package consumers did not build"
fi

echo "== C and C++ programs through pkg-config, linked by GNU ld and by gold"
export PKG_CONFIG_PATH=$prefix/lib/pkgconfig
# link_with LINKER NAME COMPILER SOURCE PACKAGES... [-- FLAGS...]: builds $work/NAME-LINKER, failing
# on anything the compiler or the linker says.
link_with()
{
	local linker=$1 name=$2 compiler=$3 source=$4
	shift 4
	local packages=() flags=()
	while [ $# -gt 0 ] && [ "$1" != -- ]; do
		packages+=("$1")
		shift
	done
	[ $# -gt 0 ] && shift
	flags=("$@")
	local pc_flags
	read -r -a pc_flags <<<"$(pkg-config --cflags --libs "${packages[@]}")"
	if ! "$compiler" "${flags[@]}" "$source" -o "$work/$name-$linker" "${pc_flags[@]}" \
		-fuse-ld="$linker" -Wl,--fatal-warnings >"$work/$name-$linker.log" 2>&1 ||
		[ -s "$work/$name-$linker.log" ]; then
		cat "$work/$name-$linker.log"
		fail "$name did not link cleanly with $linker"
		return 1
	fi
}
for linker in bfd gold; do
	link_with "$linker" pkg-config "$cc" "$consumer_dir/log_consumer.c" zercam &&
		check_program "pkg-config ($linker)" "$work/pkg-config-$linker"
	link_with "$linker" sim_consumer "$cc" "$consumer_dir/sim_consumer.c" zercam-sim zercam || true
	link_with "$linker" vez_consumer "$cxx" "$consumer_dir/vez_consumer.cpp" zercam -- -std=c++20 &&
		{ "$work/vez_consumer-$linker" >/dev/null || fail "vez_consumer ($linker) failed"; }
done

echo "== C++ image-library program with the prefix's paths only"
hwy=()
grep -q -- '-lhwy' "$prefix/lib/pkgconfig/zercam.pc" && hwy=(-lhwy)
if "$cxx" -std=c++20 "${sanitize[@]}" "$consumer_dir/vez_consumer.cpp" -o "$work/vez_consumer" \
	-I"$prefix/include/zercam" -L"$prefix/lib" -lzercam_vez_core "${hwy[@]}"; then
	"$work/vez_consumer" || fail "the image-library program failed"
else
	fail "the image-library program did not build"
fi

echo "== the simulated camera from C"
sim=$work/sim_consumer-bfd
if [ -x "$sim" ]; then
	root=$work/root
	mkdir -p "$root/proc" "$root/tmp"
	echo "console=ttyS1 rmem=16M@0x2a00000" >"$root/proc/cmdline"
	ZERCAM_ROOT=$root ZERCAM_SIM=1 "$sim" >"$work/attached.out" 2>&1 ||
		{ cat "$work/attached.out"; fail "the program attaching twice did not start"; }
	ZERCAM_ROOT=$root ZERCAM_SIM=1 "$sim" unattached >"$work/unattached.out" 2>&1 || true
	grep -q 'no simulator is attached' "$work/unattached.out" ||
		{ cat "$work/unattached.out"; fail "an unattached program did not say so"; }
	rm "$root/proc/cmdline"
	ZERCAM_ROOT=$root ZERCAM_SIM=1 "$sim" >"$work/no-cmdline.out" 2>&1 &&
		fail "the media system started without /proc/cmdline"
	for line in 'VOV_System_Init failed; its error records:' \
		'get_kmem_info open file (/proc/cmdline) error' 'System: .* failed'; do
		grep -q "$line" "$work/no-cmdline.out" ||
			{ cat "$work/no-cmdline.out"; fail "a failed start did not print '$line'"; }
	done
	# Without a root, two programs do not share their physical memory.
	address=0x0f000000 pattern=0x5a17c0de
	written=$(env -u ZERCAM_ROOT -u ZERCAM_PHYSMEM ZERCAM_SIM=1 "$sim" write $address $pattern) ||
		true
	read_back=$(env -u ZERCAM_ROOT -u ZERCAM_PHYSMEM ZERCAM_SIM=1 "$sim" read $address) || true
	[ "$written" = $pattern ] || fail "the writer read back '$written', not $pattern"
	[ "$read_back" = 0x00000000 ] || fail "a program without a root read '$read_back', not 0"
fi

if [ "$failures" != 0 ]; then
	echo "$failures checks failed"
	exit 1
fi
echo "installed SDK: every consumer built and ran"
