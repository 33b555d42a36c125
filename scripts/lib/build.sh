# Shared steps of scripts/test.sh and scripts/run.sh.

ZERCAM_JOBS=${ZERCAM_JOBS:-$(nproc)}

# Debian packages the build and the tests need.
ZERCAM_PACKAGES=(cmake ninja-build g++ clang libclang-rt-14-dev libgtest-dev libgmock-dev
	libbenchmark-dev libtbox-dev libzbar-dev libhwy-dev binutils iproute2 util-linux)

ensure_packages()
{
	local missing=()
	for package in "${ZERCAM_PACKAGES[@]}" "$@"; do
		dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "ok installed" ||
			missing+=("$package")
	done
	[ "${#missing[@]}" = 0 ] && return 0
	if [ "$(id -u)" != 0 ]; then
		echo "missing Debian packages: ${missing[*]}" >&2
		echo "install them as root: apt-get install -y ${missing[*]}" >&2
		exit 1
	fi
	echo "== installing ${missing[*]}"
	apt-get update -qq
	DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
}

# configure_and_build DIR CMAKE_ARGS...
configure_and_build()
{
	local dir=$1
	shift
	echo "== building $dir"
	cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZERCAM_WERROR=ON "$@" >/dev/null
	cmake --build "$dir" -j "$ZERCAM_JOBS"
}

# run_ctest DIR CTEST_ARGS...
run_ctest()
{
	local dir=$1
	shift
	(cd "$dir" && ctest -j "$ZERCAM_JOBS" --output-on-failure --timeout 600 "$@")
}

# Runs every fuzz target of DIR for a few seconds each, from an empty corpus.
run_fuzz_targets()
{
	local dir=$1 seconds=${ZERCAM_FUZZ_SECONDS:-10} status=0
	local targets
	targets=$(find "$dir/fuzz" -type f -executable -name '*_fuzz' 2>/dev/null | sort)
	if [ -z "$targets" ]; then
		echo "no fuzz targets"
		return 0
	fi
	for target in $targets; do
		local corpus
		corpus=$(mktemp -d)
		if "$target" -max_total_time="$seconds" -artifact_prefix="$corpus/" "$corpus" >"$corpus.log" 2>&1; then
			echo "fuzz $(basename "$target"): ok"
		else
			echo "fuzz $(basename "$target"): FAILED"
			tail -40 "$corpus.log"
			status=1
		fi
		rm -rf "$corpus" "$corpus.log"
	done
	return "$status"
}
