#!/usr/bin/env bash
# Installs BUILD_DIR into a temporary prefix and builds the consumers of CONSUMER_DIR against it:
# the C program through find_package(zercam) and through pkg-config, the C++ image-library program
# with the prefix's paths only (and SANITIZE_FLAGS, which a sanitized build's archives need).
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
	lib/pkgconfig/zercam.pc; do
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

echo "== C program through find_package(zercam)"
# The project's file has another name in the tree, where every CMakeLists.txt is part of the build.
mkdir "$work/project"
cp "$consumer_dir/consumer_project.cmake" "$work/project/CMakeLists.txt"
cp "$consumer_dir/log_consumer.c" "$work/project/"
if cmake -S "$work/project" -B "$work/cmake" -G Ninja -DCMAKE_C_COMPILER="$cc" \
	-DCMAKE_PREFIX_PATH="$prefix" >"$work/cmake.log" 2>&1 &&
	cmake --build "$work/cmake" >>"$work/cmake.log" 2>&1; then
	check_program find_package "$work/cmake/log_consumer"
else
	cat "$work/cmake.log"
	fail "the find_package consumer did not build"
fi

echo "== C program through pkg-config"
export PKG_CONFIG_PATH=$prefix/lib/pkgconfig
read -r -a pc_flags <<<"$(pkg-config --cflags --libs zercam)"
if "$cc" "$consumer_dir/log_consumer.c" -o "$work/pc_consumer" "${pc_flags[@]}"; then
	check_program pkg-config "$work/pc_consumer"
else
	fail "the pkg-config consumer did not build"
fi

echo "== C++ image-library program with the prefix's paths only"
hwy=()
grep -q -- '-lhwy' "$prefix/lib/pkgconfig/zercam.pc" && hwy=(-lhwy)
if "$cxx" -std=c++20 "${sanitize[@]}" "$consumer_dir/vez_consumer.cpp" -o "$work/vez_consumer" \
	-I"$prefix/include/zercam" -L"$prefix/lib" -lzercam_vez_core "${hwy[@]}"; then
	"$work/vez_consumer" || fail "the image-library program failed"
else
	fail "the image-library program did not build"
fi

if [ "$failures" != 0 ]; then
	echo "$failures checks failed"
	exit 1
fi
echo "installed SDK: every consumer built and ran"
