# The camera's own architecture: 32-bit little-endian MIPS (MIPS32r2, o32 ABI) with Debian's cross
# compiler. Binaries run on this host under qemu-user, so CTest runs the same tests on both builds.
#
#   cmake -S . -B build/mipsel --toolchain cmake/toolchains/mipsel-linux-gnu.cmake

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR mipsel)
set(CMAKE_LIBRARY_ARCHITECTURE mipsel-linux-gnu)

set(CMAKE_C_COMPILER mipsel-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER mipsel-linux-gnu-g++)

# Target libraries, headers and CMake packages come from the cross sysroot of Debian's compiler
# packages and from the multiarch folders of packages installed for mipsel (libfoo-dev:mipsel,
# found in /usr/lib/mipsel-linux-gnu); programs run during the build are the host's.
set(ZERCAM_CROSS_SYSROOT /usr/mipsel-linux-gnu)
set(CMAKE_FIND_ROOT_PATH ${ZERCAM_CROSS_SYSROOT} /)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config describes the target's libraries, never the host's.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/mipsel-linux-gnu/pkgconfig:/usr/share/pkgconfig)

# Programs run against Debian's multiarch runtime (libc6:mipsel and the rest, installed for the
# target): the host's loader cache lists its folders, so an emulator rooted in the cross sysroot
# would pair that sysroot's loader with the multiarch libc, and two glibc builds in one process
# crash at the first thread. Rooted at /, loader and libraries come from one package set.
set(ZERCAM_TARGET_RUNTIME_ROOT /)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-mipsel -L ${ZERCAM_TARGET_RUNTIME_ROOT})

# MIPS32 has no 64-bit load-linked/store-conditional: std::atomic<uint64_t> and wider atomics are
# calls into libatomic, so every executable and shared library links it.
set(CMAKE_C_STANDARD_LIBRARIES_INIT "-latomic")
set(CMAKE_CXX_STANDARD_LIBRARIES_INIT "-latomic")

# The pointer width this configuration promises; a test holds the compiler to it.
set(ZERCAM_TARGET_POINTER_BYTES 4)

# The emulated CPU has no SIMD unit the image library could use: its scalar reference path runs.
set(ZERCAM_SIMD_BACKEND scalar CACHE STRING "SIMD backend of the image library")
