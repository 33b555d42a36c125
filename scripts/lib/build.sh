# Shared steps of scripts/test.sh and scripts/run.sh.

ZERCAM_JOBS=${ZERCAM_JOBS:-$(nproc)}

# Debian packages that building and running the program needs (scripts/run.sh): among them the
# QR reader of the client library and the QR encoder the media-service stand-in draws its codes
# with (independent of the reader).
ZERCAM_RUN_PACKAGES=(cmake ninja-build g++ libtbox-dev libhwy-dev nettle-dev libzbar-dev
	libqrencode-dev)
# Debian packages every build and test needs besides: the fuzzing compiler and runtime, the test
# and benchmark frameworks, the format check, the tools the tests start, libjpeg, which decodes
# what the JPEG tables' test builds, python3-bitstring, which reads the bit writer's fixture, and
# numpy, in which the NV12 scaling model is written and which checks the OSD's 1555 conversion
# with ffmpeg, and scipy, with numpy the oracle of the image-processing fixture; ffmpeg's header
# trace and ffprobe also read back the encoder's parameter sets, SEI and filler, and ffmpeg decodes
# the skipped AVC pictures of the slice-header writer; libvips, the peer of the image-processing
# benchmarks; scikit-image, whose PSNR the image-processing oracle checks against; libyuv, the speed
# peer of the NV12 scaling benchmark.
ZERCAM_PACKAGES=("${ZERCAM_RUN_PACKAGES[@]}" clang libclang-rt-14-dev clang-format libgtest-dev
	libgmock-dev libbenchmark-dev binutils iproute2 util-linux python3 pkg-config libjpeg-dev
	python3-bitstring python3-numpy python3-scipy ffmpeg libvips-dev python3-skimage libyuv-dev
	# The contour-geometry oracle's rotated rectangles and distances (1.8 here: 2.x differs).
	python3-shapely
	# A second HEVC decoder (dec265) for the simulated encoder's streams.
	libde265-examples
	# djpeg reads the simulated encoder's JPEG files.
	libjpeg-turbo-progs
	# The host builds' linker (cmake/Zercam.cmake).
	lld
	# The examples' Makefile, which the install_examples test builds them with.
	make)

# The 32-bit MIPS cross build: compiler, user-mode emulator, GoogleTest sources built for the
# target and `file` for the check of the binaries' architecture. A library the target needs from
# Debian is listed with its architecture (libfoo-dev:mipsel): it comes from Debian's multiarch
# archive, and the toolchain file finds it in /usr/lib/mipsel-linux-gnu. The emulated programs run
# on the multiarch runtime (loader, libc, libstdc++, libatomic), one glibc build for all of them.
# The QR reader is not among them (see ZERCAM_MIPSEL_ZBAR_PACKAGES).
ZERCAM_MIPSEL_PACKAGES=(g++-mipsel-linux-gnu qemu-user googletest file libtbox-dev:mipsel
	libc6:mipsel libstdc++6:mipsel libatomic1:mipsel nettle-dev:mipsel libqrencode-dev:mipsel)
# The QR reader for mipsel and the libraries it loads, beyond the runtime above: its D-Bus,
# systemd and X libraries cannot be installed beside the host's once those carry security updates,
# which Debian no longer builds for mipsel. So they are never installed: their packages are
# unpacked into a folder of the build (prepare_mipsel_zbar), which only the programs that link the
# reader see. The reader's own two packages (libzbar0, libzbar-dev) come at the host's version;
# these are what the loader asks for under the emulator, library by library.
ZERCAM_MIPSEL_ZBAR_PACKAGES=(libdbus-1-3 libsystemd0 libcap2 libgcrypt20
	libgpg-error0 liblz4-1 liblzma5 libzstd1 libv4l-0 libv4lconvert0 libjpeg62-turbo libx11-6
	libxcb1 libxau6 libxdmcp6 libbsd0 libmd0)
ZERCAM_MIPSEL_TOOLCHAIN=cmake/toolchains/mipsel-linux-gnu.cmake
# Where the emulator finds the target's loader and libraries, as the toolchain file names it.
ZERCAM_MIPSEL_RUNTIME_ROOT=/

# ensure_packages EXTRA...: the test packages and EXTRA.
ensure_packages()
{
	install_missing "${ZERCAM_PACKAGES[@]}" "$@"
}

# install_missing PACKAGES...: installs those of PACKAGES that are missing.
install_missing()
{
	local missing=()
	for package in "$@"; do
		dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "ok installed" ||
			missing+=("$package")
	done
	[ "${#missing[@]}" = 0 ] && return 0
	if [ "$(id -u)" != 0 ]; then
		echo "missing Debian packages: ${missing[*]}" >&2
		echo "install them as root: apt-get install -y ${missing[*]}" >&2
		exit 1
	fi
	for package in "${missing[@]}"; do
		case "$package" in
		*:*) dpkg --print-foreign-architectures | grep -qx "${package#*:}" ||
			dpkg --add-architecture "${package#*:}" ;;
		esac
	done
	echo "== installing ${missing[*]}"
	apt-get update -qq
	DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
}

# The test builds' debug information is line tables only: enough for the sanitizers' reports and
# backtraces, and a fifth of the compile time less than full information.
ZERCAM_TEST_BUILD_FLAGS="-O2 -g1 -DNDEBUG"

# ccache, where it is installed, keeps the objects of every configuration between runs, in a
# cache of the user's (ZERCAM_CCACHE_DIR), never in the clone. Its size holds the five
# configurations of one run: about 1.4 GB of objects for the sanitizer build and as much for the
# MIPS build, less for the others, before ccache's compression. Depend mode takes the headers
# from the compiler's own dependency output, so a miss costs no extra preprocessor run and a cold
# build is no slower than one without ccache. The launcher is stated either way, so a build
# folder configured while ccache was there drops it once it is gone.
ZERCAM_COMPILER_LAUNCHER=
if command -v ccache >/dev/null; then
	ZERCAM_COMPILER_LAUNCHER=ccache
	export CCACHE_DIR=${ZERCAM_CCACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/zercam-ccache}
	export CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-6G} CCACHE_DEPEND=${CCACHE_DEPEND:-true}
	# Paths under the clone reach the compiler relative to the build folder, so a fresh clone of
	# the same tree elsewhere (as CI makes) finds the objects of the last one.
	export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD}
	# ccache refuses a compilation that uses a precompiled header (every test unit does) unless
	# told that the header's macros and time stamps are the compiler's business: the header's
	# compiled form is hashed whole, so a changed header still misses.
	export CCACHE_SLOPPINESS=${CCACHE_SLOPPINESS:-pch_defines,time_macros}
fi
ZERCAM_LAUNCHER_ARGS=(-DCMAKE_C_COMPILER_LAUNCHER="$ZERCAM_COMPILER_LAUNCHER"
	-DCMAKE_CXX_COMPILER_LAUNCHER="$ZERCAM_COMPILER_LAUNCHER")

# configure_and_build DIR CMAKE_ARGS...: everything; ZERCAM_BUILD_TARGET="T..." builds only the
# targets T.
configure_and_build()
{
	local dir=$1
	shift
	echo "== building $dir"
	cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZERCAM_WERROR=ON \
		-DCMAKE_C_FLAGS_RELWITHDEBINFO="$ZERCAM_TEST_BUILD_FLAGS" \
		-DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$ZERCAM_TEST_BUILD_FLAGS" "${ZERCAM_LAUNCHER_ARGS[@]}" \
		"$@" >/dev/null || return
	# shellcheck disable=SC2086 # one word per target
	cmake --build "$dir" -j "$ZERCAM_JOBS" ${ZERCAM_BUILD_TARGET:+--target $ZERCAM_BUILD_TARGET}
}

# configure_and_build_fuzz DIR: the libFuzzer targets, which only clang builds, and every library,
# which the clang build checks for statics destroyed at exit.
configure_and_build_fuzz()
{
	ZERCAM_BUILD_TARGET="fuzz_targets libraries" configure_and_build "$1" -DZERCAM_FUZZ=ON \
		-DZERCAM_TESTS=OFF -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
}

# build_googletest DIR CMAKE_ARGS...: GoogleTest and GMock from Debian's source package, built
# for a cross target and installed under DIR/install.
build_googletest()
{
	local dir=$1
	shift
	echo "== building $dir"
	cmake -S /usr/src/googletest -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
		-DCMAKE_INSTALL_PREFIX="$(realpath -m "$dir/install")" -DCMAKE_INSTALL_LIBDIR=lib \
		"${ZERCAM_LAUNCHER_ARGS[@]}" "$@" >/dev/null || return
	cmake --build "$dir" -j "$ZERCAM_JOBS" >/dev/null || return
	cmake --install "$dir" >/dev/null
}

# prepare_mipsel_zbar ROOT: the QR reader for mipsel and what it loads, unpacked under ROOT
# and ZERCAM_MIPSEL_ZBAR_PACKAGES), never installed. Its version is the host's, so the target reads
# what the host reads. The packages are kept in a cache of the user's (ZERCAM_DEB_CACHE) between
# runs and clones; ROOT is unpacked again only when the host's version changes.
prepare_mipsel_zbar()
{
	local root=$1 version cache package
	version=$(dpkg-query -W -f='${Version}' libzbar0) || return
	[ "$(cat "$root/.version" 2>/dev/null)" = "$version" ] && return 0
	cache=${ZERCAM_DEB_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/zercam-debs}/zbar-$version-mipsel
	if [ ! -e "$cache/.complete" ]; then
		echo "== fetching the QR reader $version for mipsel into $cache"
		rm -rf "$cache"
		mkdir -p "$cache"
		# The reader at the host's version; what it loads at the archive's current one. A
		# package list older than the archive names files that are gone: read it anew once.
		download_mipsel_zbar "$cache" "$version" ||
			{ apt-get update -qq && download_mipsel_zbar "$cache" "$version"; } || {
			echo "could not fetch the QR reader's packages for mipsel into $cache" >&2
			return 1
		}
		touch "$cache/.complete"
	fi
	rm -rf "$root"
	mkdir -p "$root"
	for package in "$cache"/*.deb; do
		dpkg-deb -x "$package" "$root" || return
	done
	echo "$version" >"$root/.version"
}

# download_mipsel_zbar CACHE VERSION: the reader's packages for mipsel into CACHE; fails unless
# every one came.
download_mipsel_zbar()
{
	local cache=$1 version=$2
	(cd "$cache" && apt-get download -qq "libzbar0:mipsel=$version" \
		"libzbar-dev:mipsel=$version" "${ZERCAM_MIPSEL_ZBAR_PACKAGES[@]/%/:mipsel}" 2>&1 |
		grep -v '^W: Download is performed unsandboxed') || true
	[ "$(find "$cache" -name '*.deb' | wc -l)" = $((${#ZERCAM_MIPSEL_ZBAR_PACKAGES[@]} + 2)) ]
}

# configure_and_build_mipsel DIR: the whole code base for 32-bit MIPS, tests run by qemu-user.
configure_and_build_mipsel()
{
	local dir=$1 toolchain=$PWD/$ZERCAM_MIPSEL_TOOLCHAIN
	build_googletest "$dir/_deps/googletest" --toolchain "$toolchain" || return
	prepare_mipsel_zbar "$dir/_deps/zbar" || return
	configure_and_build "$dir" --toolchain "$toolchain" \
		-DGTest_DIR="$(realpath "$dir/_deps/googletest/install/lib/cmake/GTest")" -DZERCAM_UNITY=OFF \
		-DZERCAM_ZBAR_ROOT="$(realpath "$dir/_deps/zbar")"
}

# configure_and_build_camera DIR: the camera's own configuration (no simulator) for 32-bit MIPS,
# built and installed under DIR/install, not run.
configure_and_build_camera()
{
	local dir=$1
	prepare_mipsel_zbar "$dir/_deps/zbar" || return
	configure_and_build "$dir" --toolchain "$PWD/$ZERCAM_MIPSEL_TOOLCHAIN" -DZERCAM_CAMERA=ON \
		-DZERCAM_TESTS=OFF -DZERCAM_ZBAR_ROOT="$(realpath "$dir/_deps/zbar")" || return
	cmake --install "$dir" --prefix "$dir/install" >/dev/null
}

# check_camera_build DIR: the camera's program of DIR reads none of the simulation's variables, so
# nothing on the camera can point it at a simulated device or another root.
check_camera_build()
{
	local program=$1/app/zercam found
	found=$(strings "$program" | grep -E 'ZERCAM_(ROOT|SIM|PHYSMEM)' || true)
	if [ -n "$found" ]; then
		echo "the camera's program reads simulation variables: $found"
		return 1
	fi
	# A camera program links what the installed library defines: the QR scan among it.
	# The symbols are read whole first: grep -q leaves at its first match, and under pipefail
	# the listing it cut short would read as a failure.
	local library symbols
	library=$(find "$1/install" -name libzercam_qv.a)
	symbols=$([ -n "$library" ] && mipsel-linux-gnu-nm --defined-only "$library")
	if ! grep -q ' T Qv_QRCodeScan$' <<<"$symbols"; then
		echo "the installed camera library $library does not define Qv_QRCodeScan"
		return 1
	fi
	echo "camera build: $(file -b "$program" | cut -d, -f1-2), no simulation variables," \
		"Qv_QRCodeScan in $(basename "$library")"
}

# run_ctest DIR CTEST_ARGS...
run_ctest()
{
	local dir=$1
	shift
	ctest --test-dir "$dir" -j "$ZERCAM_JOBS" --output-on-failure --timeout 600 "$@"
}

# run_host_ctest DIR CTEST_ARGS...: run_ctest, failing on any skipped test too. The host builds have
# every tool a test runs (ZERCAM_REQUIRE_TOOLS) and the namespaces it enters, so a skip there is a
# check that did not happen, which must not read as passed. The emulated runs keep their skips.
run_host_ctest()
{
	local dir=$1 report status=0
	shift
	report=$(realpath "$dir")/ctest-junit.xml
	run_ctest "$dir" --output-junit "$report" "$@" || status=1
	check_no_skipped_tests "$report" || status=1
	return "$status"
}

# check_no_skipped_tests REPORT: names each skipped test of a CTest JUnit REPORT with the reason
# it gave, and fails if there is any.
check_no_skipped_tests()
{
	python3 - "$1" <<'EOF'
import sys
import xml.etree.ElementTree as tree

skipped = [case for case in tree.parse(sys.argv[1]).iter("testcase")
           if case.find("skipped") is not None]
for case in skipped:
    out = (case.findtext("system-out") or "").splitlines()
    # GoogleTest prints "FILE:LINE: Skipped" and the reason on the line after it, once per skip.
    reasons = dict.fromkeys(out[n + 1] for n, line in enumerate(out[:-1])
                            if line.endswith(": Skipped"))
    reason = "; ".join(reasons) or case.find("skipped").get("message")
    print(f"skipped: {case.get('name')} - {reason}")
if skipped:
    print(f"{len(skipped)} tests skipped: every test runs whole on the host")
sys.exit(1 if skipped else 0)
EOF
}

# Makes the kernel hand 32-bit little-endian MIPS executables to qemu-mipsel (binfmt_misc), so an
# emulated test can start another target program: a death test re-running its own binary, a test
# starting a tool. Run only in a private user and mount namespace, whose registration is its own
# and ends with it; the machine's is untouched.
register_mipsel_binfmt()
{
	mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc 2>/dev/null || return 1
	# ELF header: 32-bit, little-endian, version 1, executable or shared object, machine MIPS (8).
	local magic='\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x08\x00'
	local mask='\xff\xff\xff\xff\xff\xff\xff\x00\xfe\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff'
	# F: the emulator is opened now, whatever mount namespace a test enters later.
	printf ':zercam-mipsel:M::%s:%s:%s:F' "$magic" "$mask" "$(command -v qemu-mipsel)" \
		>/proc/sys/fs/binfmt_misc/register
}

# run_emulated_ctest DIR CTEST_ARGS...: the tests of a mipsel build, each under qemu-user (the
# toolchain's emulator). Programs the tests start go through the emulator explicitly; a private
# binfmt handler, where the kernel has one, also covers a target program started any other way.
# ZERCAM_BINFMT=off leaves it out, as on a kernel without one. The emulator of a started program
# finds the target's runtime through QEMU_LD_PREFIX.
run_emulated_ctest()
{
	local -x QEMU_LD_PREFIX=$ZERCAM_MIPSEL_RUNTIME_ROOT
	if [ "${ZERCAM_BINFMT:-on}" != off ] && unshare --user --map-root-user --mount bash -c \
		"$(declare -f register_mipsel_binfmt); register_mipsel_binfmt" 2>/dev/null; then
		unshare --user --map-root-user --mount bash -c \
			'source scripts/lib/build.sh && register_mipsel_binfmt && run_ctest "$@"' \
			run_emulated_ctest "$@"
	else
		echo "note: no private binfmt handler (ZERCAM_BINFMT=off, or Linux before 6.7): programs" \
			"the tests start go through the emulator explicitly"
		run_ctest "$@"
	fi
}

# Every fuzz target (zercam_fuzz(NAME ...) in fuzz/X/CMakeLists.txt) has its seed corpus
# fuzz/X/corpus/NAME; checked before any build, so a target added without one fails quickly.
check_fuzz_corpora()
{
	local status=0 list name
	while IFS= read -r list; do
		for name in $(sed -n 's/^zercam_fuzz(\([A-Za-z0-9_]*\).*/\1/p' "$list"); do
			if [ ! -d "$(dirname "$list")/corpus/$name" ]; then
				echo "fuzz target $name has no seed corpus $(dirname "$list")/corpus/$name"
				status=1
			fi
		done
	done < <(find fuzz -name CMakeLists.txt | sort)
	return "$status"
}

# run_fuzz_target DIR TARGET [grow]: runs one fuzz target of DIR for a few seconds
# (ZERCAM_FUZZ_SECONDS), starting from its committed seeds (fuzz/X/corpus/NAME, read, never written
# unless grow is given). A target that fails keeps its log and the input that made it fail in
# DIR/findings/NAME/, and the input is printed in hex: it becomes a row of a unit test. One input
# that runs longer than ZERCAM_FUZZ_UNIT_SECONDS is a finding too: libFuzzer's own limit is twenty
# minutes, which a spinning input would hold the run for.
run_fuzz_target()
{
	local dir=$1 target=$2 grow=${3:-} seconds=${ZERCAM_FUZZ_SECONDS:-10}
	local name seeds findings scratch status=0
	name=$(basename "$target")
	seeds=$(dirname "${target#"$dir"/}")/corpus/$name
	if [ ! -d "$seeds" ]; then
		echo "fuzz $name: FAILED: no seed corpus $seeds"
		return 1
	fi
	findings=$dir/findings/$name
	rm -rf "$findings"
	mkdir -p "$findings"
	# The corpus grows in a scratch folder, which is also the target's TMPDIR.
	scratch=$(mktemp -d)
	mkdir "$scratch/corpus" "$scratch/tmp"
	if TMPDIR=$scratch/tmp run_libfuzzer "$target" -max_total_time="$seconds" \
		-artifact_prefix="$findings/" "$scratch/corpus" "$seeds" >"$findings/log" 2>&1; then
		echo "fuzz $name: ok"
	else
		report_fuzz_finding "$name" "$findings"
		status=1
	fi
	if [ -n "$grow" ]; then
		TMPDIR=$scratch/tmp merge_fuzz_corpus "$target" "$seeds" "$scratch" "$findings/log" ||
			status=1
	fi
	[ "$status" != 0 ] || rm -rf "$findings"
	rm -rf "$scratch"
	return "$status"
}

# grow_fuzz_corpus DIR TARGET: run_fuzz_target for ZERCAM_FUZZ_SECONDS (default three minutes),
# which then writes back to the committed corpus the fewest inputs that cover what the seeds and
# the new inputs reach.
grow_fuzz_corpus()
{
	ZERCAM_FUZZ_SECONDS=${ZERCAM_FUZZ_SECONDS:-180} run_fuzz_target "$1" "$2" grow
}

# run_libfuzzer TARGET ARGS...: the library logs a line to stdout for nearly every input (hundreds
# of megabytes in ten seconds), so the target's stdout goes nowhere; its stderr, where libFuzzer
# and the sanitizers report, stays.
run_libfuzzer()
{
	local target=$1
	shift
	"$target" -close_fd_mask=1 -timeout="${ZERCAM_FUZZ_UNIT_SECONDS:-30}" "$@"
}

# report_fuzz_finding NAME FINDINGS: the end of the log and every input kept, in hex.
report_fuzz_finding()
{
	local name=$1 findings=$2 input
	echo "fuzz $name: FAILED (log and input kept in $findings)"
	tail -40 "$findings/log"
	for input in "$findings"/*; do
		[ "$(basename "$input")" = log ] && continue
		echo "input $(basename "$input") in hex:"
		od -An -v -tx1 "$input" | head -64
	done
}

# merge_fuzz_corpus TARGET SEEDS SCRATCH LOG: SEEDS becomes its hand-written seeds (which name what
# they hold) and the fewest inputs of SEEDS and SCRATCH/corpus that add what those do not reach
# (-merge=1, named for their SHA-1, so each growth chooses them anew).
merge_fuzz_corpus()
{
	local target=$1 seeds=$2 scratch=$3 log=$4 before after
	mkdir "$scratch/merged"
	find "$seeds" -type f ! -regex '.*/[0-9a-f]\{40\}' -exec cp -t "$scratch/merged" {} +
	if ! run_libfuzzer "$target" -merge=1 "$scratch/merged" "$seeds" "$scratch/corpus" >>"$log" 2>&1
	then
		echo "corpus $seeds: merge FAILED, left as it was (log in $log)"
		return 1
	fi
	before=$(corpus_size "$seeds")
	rm -f "$seeds"/*
	cp "$scratch/merged"/* "$seeds"
	after=$(corpus_size "$seeds")
	echo "corpus $seeds: $before -> $after"
}

# corpus_size DIR: "FILES files, BYTES bytes".
corpus_size()
{
	find "$1" -type f -printf '%s\n' | awk '{ n++; s += $1 } END { printf "%d files, %d bytes", n, s }'
}

# run_fuzz_targets DIR [STEP]: STEP (run_fuzz_target, or grow_fuzz_corpus) for every fuzz target
# of DIR, ZERCAM_JOBS at a time (each holds one CPU for its seconds), their reports printed in the
# targets' order.
run_fuzz_targets()
{
	local dir=$1 step=${2:-run_fuzz_target} status=0 targets reports target name
	targets=$(find "$dir/fuzz" -type f -executable -name '*_fuzz' 2>/dev/null | sort)
	if [ -z "$targets" ]; then
		echo "no fuzz targets"
		return 0
	fi
	reports=$(mktemp -d)
	for target in $targets; do
		while [ "$(jobs -rp | wc -l)" -ge "$ZERCAM_JOBS" ]; do
			wait -n || true
		done
		name=$(basename "$target")
		("$step" "$dir" "$target" >"$reports/$name" 2>&1 || touch "$reports/$name.failed") &
	done
	wait
	for target in $targets; do
		name=$(basename "$target")
		cat "$reports/$name"
		[ ! -e "$reports/$name.failed" ] || status=1
	done
	rm -rf "$reports"
	return "$status"
}
