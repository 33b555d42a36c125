# Project-wide build helpers: warnings, sanitizers and the library/test/bench/fuzz target shapes.

add_compile_options(-Wall -Wextra -ffp-contract=off)
# Assertion and log texts name a source file from the project's root, not from wherever the tree
# was built, and so does the debug information's build folder: an object then holds nothing of the
# clone's place, and ccache (which hashes that folder as mapped) serves one clone's objects to the
# next.
add_compile_options(-ffile-prefix-map=${CMAKE_SOURCE_DIR}/=)
# ccache with a base directory hands the compiler paths relative to the build folder, where Ninja
# runs it, instead: the same root seen from there is mapped away too.
# CMake ends the relative path with a slash only when it climbs alone ("../../"): one is made sure.
file(RELATIVE_PATH zercam_source_from_build "${CMAKE_BINARY_DIR}" "${CMAKE_SOURCE_DIR}")
if(zercam_source_from_build)
  string(REGEX REPLACE "([^/])$" "\\1/" zercam_source_from_build "${zercam_source_from_build}")
  add_compile_options(-fmacro-prefix-map=${zercam_source_from_build}=)
endif()
# lld links two to three times as fast as the default linker, and every host configuration
# (sanitizers, libFuzzer, plug-ins with a dynamic list) links with it alike. The MIPS cross
# compiler finds no lld of its own, so the check fails there and the default linker stays: that
# build also keeps the archive order honest, which lld does not enforce.
include(CheckLinkerFlag)
check_linker_flag(CXX -fuse-ld=lld ZERCAM_LINKS_WITH_LLD)
if(ZERCAM_LINKS_WITH_LLD)
  add_link_options(-fuse-ld=lld)
endif()
if(ZERCAM_WERROR)
  add_compile_options(-Werror)
endif()
if(NOT ZERCAM_CAMERA)
  # The host build (x86-64 or the emulated 32-bit target) must never reach real SoC hardware.
  add_compile_definitions(ZERCAM_HOST_BUILD=1)
endif()
add_compile_definitions(_FILE_OFFSET_BITS=64)
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  # The 32-bit camera counts time in 64 bits, so the clock runs past 2038 (glibc 2.34 or later,
  # and a kernel of 5.1 or later for the 64-bit time calls).
  add_compile_definitions(_TIME_BITS=64)
endif()

# The pointer width the configuration is meant for: a cross toolchain file states it (4 for the
# camera's 32-bit MIPS); a native build is for the machine it is built on.
if(NOT ZERCAM_TARGET_POINTER_BYTES)
  set(ZERCAM_TARGET_POINTER_BYTES ${CMAKE_SIZEOF_VOID_P})
endif()
add_compile_definitions(ZERCAM_TARGET_POINTER_BYTES=${ZERCAM_TARGET_POINTER_BYTES})

if(ZERCAM_FUZZ)
  # Every library is instrumented like the fuzz targets, so the fuzzer sees inside the code a
  # target drives and a sanitizer catches a fault where it happens. The first report ends the run,
  # so a finding fails the fuzz step and its input is kept, instead of scrolling past.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all)
  add_link_options(-fsanitize=address,undefined)
elseif(ZERCAM_SANITIZE)
  add_compile_options(-fsanitize=${ZERCAM_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${ZERCAM_SANITIZE})
endif()

# A sanitizer's report ends a program with this code, which no program of ours exits with: ASan
# and UBSan exit 1 by default, the program's own failure code, so a test expecting a child's exit 1
# would pass over a use-after-free in it. Every test has it in its environment, and the programs a
# test starts inherit it.
set(ZERCAM_SANITIZER_EXIT_CODE 86)
set(ZERCAM_TEST_ENVIRONMENT "ASAN_OPTIONS=exitcode=${ZERCAM_SANITIZER_EXIT_CODE}"
  "UBSAN_OPTIONS=exitcode=${ZERCAM_SANITIZER_EXIT_CODE}")

# Adds every folder below ROOTS that holds a CMakeLists.txt, deepest-first order not required.
function(zercam_add_code_folders)
  foreach(root IN LISTS ARGN)
    file(GLOB_RECURSE lists CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/${root}/CMakeLists.txt")
    list(SORT lists)
    foreach(list_file IN LISTS lists)
      get_filename_component(dir "${list_file}" DIRECTORY)
      file(RELATIVE_PATH rel "${CMAKE_SOURCE_DIR}" "${dir}")
      add_subdirectory("${dir}" "${CMAKE_BINARY_DIR}/${rel}")
    endforeach()
  endforeach()
endfunction()

# Every target reaches its own headers by their path from the source root, so the root is a
# PRIVATE include path of each; what one library may take from another is stated, not reached:
# a library's public headers are those of include/ and its PUBLIC_HEADERS, and an internal header
# another library needs is listed by an interface target (zercam_internal_headers) that the user
# links. The compiler cannot fence the root, so scripts/check_includes.py does, from the manifest
# written by zercam_write_include_manifest().

# zercam_library(NAME SOURCES ... [PUBLIC_HEADERS ...] [DEPS ...] [PUBLIC_DEPS ...] [SHARED]
#                [COMPONENT sim])
# PUBLIC_HEADERS are relative to the library's folder. The library installs as lib/libzercam_NAME
# (target zercam::NAME of the installed package); COMPONENT sim puts it into the optional component
# of the simulated camera and the stand-ins instead of the SDK itself.
function(zercam_library name)
  cmake_parse_arguments(ARG "SHARED" "COMPONENT" "SOURCES;PUBLIC_HEADERS;DEPS;PUBLIC_DEPS" ${ARGN})
  if(ARG_SHARED)
    add_library(${name} SHARED ${ARG_SOURCES})
  else()
    add_library(${name} STATIC ${ARG_SOURCES})
  endif()
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  # What threads may use until the process ends lives in plat::NeverDestroyed: a static whose
  # destructor runs at exit would be freed under them. GCC has no such check; clang names each.
  target_compile_options(${name} PRIVATE
    $<$<CXX_COMPILER_ID:Clang>:-Werror=exit-time-destructors>)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} PUBLIC zercam_headers ${ARG_PUBLIC_DEPS})
  # Every configuration compiles the libraries again, and most of a library file's time goes to
  # the headers it shares with its neighbours: several files to a unit parse them once. So a
  # file-local name says what it is for, whatever file ends up beside it.
  set_property(TARGET ${name} PROPERTY UNITY_BUILD ${ZERCAM_UNITY})
  zercam_declare_headers(${name} ZERCAM_PUBLIC_HEADERS ${ARG_PUBLIC_HEADERS})
  set_property(GLOBAL APPEND PROPERTY ZERCAM_LIBRARIES ${name})
  zercam_install_library(${name} ${ARG_COMPONENT})
endfunction()

# zercam_compile_alone(TARGET SOURCES ...): SOURCES of TARGET (relative to the current folder)
# compile as units of their own where TARGET compiles as unity sources, for one of three reasons:
# - the file says `using namespace` at file scope, or defines a macro, that would reach whatever
#   file follows it in a unit;
# - the file defines the platform's video request numbers (platform/video_requests.h), which the
#   kernel's video header, read first by a neighbour, has already made macros of;
# - test code stands in for the file (a program links the stand-in and takes the rest of TARGET
#   from its archive): as an archive member of its own it is left out alone, where merged into a
#   unit it would come along with any neighbour the program needs, its symbols defined twice.
function(zercam_compile_alone target)
  set_source_files_properties(${ARGN} TARGET_DIRECTORY ${target}
    PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endfunction()

# zercam_internal_headers(NAME LIBRARY HEADERS ...): an interface target for headers of LIBRARY
# (relative to its folder) that another library needs; linking NAME links LIBRARY too.
function(zercam_internal_headers name library)
  cmake_parse_arguments(ARG "" "" "HEADERS" ${ARGN})
  add_library(${name} INTERFACE)
  target_link_libraries(${name} INTERFACE ${library})
  zercam_declare_headers(${name} ZERCAM_INTERNAL_HEADERS ${ARG_HEADERS})
endfunction()

# Records HEADERS (relative to the current folder) as PROPERTY of TARGET, root-relative.
function(zercam_declare_headers target property)
  file(RELATIVE_PATH folder "${CMAKE_SOURCE_DIR}" "${CMAKE_CURRENT_SOURCE_DIR}")
  set(paths "")
  foreach(header IN LISTS ARGN)
    if(NOT EXISTS "${CMAKE_CURRENT_SOURCE_DIR}/${header}")
      message(FATAL_ERROR "${target}: no header ${folder}/${header}")
    endif()
    list(APPEND paths "${folder}/${header}")
  endforeach()
  set_property(TARGET ${target} PROPERTY ${property} ${paths})
endfunction()

# Writes FILE: one line per target of the build, "KIND<TAB>TARGET<TAB>VALUES..." with KIND one of
# dir (the target's folder), sources, links, interface_links, public_headers, internal_headers.
function(zercam_write_include_manifest file)
  set(lines "")
  set(folders "${CMAKE_SOURCE_DIR}")
  while(folders)
    list(POP_FRONT folders folder)
    get_property(children DIRECTORY "${folder}" PROPERTY SUBDIRECTORIES)
    list(APPEND folders ${children})
    get_property(targets DIRECTORY "${folder}" PROPERTY BUILDSYSTEM_TARGETS)
    file(RELATIVE_PATH rel "${CMAKE_SOURCE_DIR}" "${folder}")
    foreach(target IN LISTS targets)
      string(APPEND lines "dir\t${target}\t${rel}\n")
      foreach(pair sources:SOURCES links:LINK_LIBRARIES interface_links:INTERFACE_LINK_LIBRARIES
                   public_headers:ZERCAM_PUBLIC_HEADERS internal_headers:ZERCAM_INTERNAL_HEADERS)
        string(REPLACE ":" ";" pair "${pair}")
        list(GET pair 0 kind)
        list(GET pair 1 property)
        get_target_property(values ${target} ${property})
        if(values)
          string(REPLACE ";" "\t" values "${values}")
          string(APPEND lines "${kind}\t${target}\t${values}\n")
        endif()
      endforeach()
    endforeach()
  endwhile()
  file(WRITE "${file}" "${lines}")
endfunction()

# zercam_compile_as_test(TARGET [SHARED_HEADERS HEADER...]): TARGET's own sources are test code.
# A test's own sources are most of the build's compile time and none of what it measures: they are
# optimised lightly; the code under test keeps the build's optimisation. With ZERCAM_UNITY, they
# compile as unity sources (several files to a unit, so a file-local name says what it is for:
# no two files of a program define a Case or a kCases) over one precompiled header of the headers
# every test uses, made by the one target that names them (SHARED_HEADERS) and reused by all
# others. GCC takes a precompiled header only from a compilation with the same optimisation and
# code model, so test code in an object library is position-independent executable code, as a
# test program's own.
function(zercam_compile_as_test target)
  cmake_parse_arguments(ARG "" "" "SHARED_HEADERS" ${ARGN})
  target_compile_options(${target} PRIVATE "$<$<CONFIG:RelWithDebInfo>:-O1>")
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "OBJECT_LIBRARY")
    set_property(TARGET ${target} PROPERTY POSITION_INDEPENDENT_CODE OFF)
    target_compile_options(${target} PRIVATE ${CMAKE_CXX_COMPILE_OPTIONS_PIE})
  endif()
  if(NOT ZERCAM_UNITY)
    return()
  endif()
  set_property(TARGET ${target} PROPERTY UNITY_BUILD ON)
  if(ARG_SHARED_HEADERS)
    target_precompile_headers(${target} PRIVATE ${ARG_SHARED_HEADERS})
  else()
    set_property(GLOBAL APPEND PROPERTY ZERCAM_SHARED_HEADER_USERS ${target})
  endif()
endfunction()

# The maker of the shared headers (test_main) is read after test folders that sort before its
# own, and a target can reuse headers only from one that exists: the users are bound to it once
# every folder is read.
# A user that an instruction-set option reaches through what it links (the vector backend's
# -march) compiles its own sources without them: GCC refuses a header made for another instruction
# set.
function(zercam_bind_shared_header_users)
  get_property(users GLOBAL PROPERTY ZERCAM_SHARED_HEADER_USERS)
  foreach(user IN LISTS users)
    zercam_linked_compile_options(options ${user})
    if(NOT options MATCHES "-march=")
      target_precompile_headers(${user} REUSE_FROM test_main)
    endif()
  endforeach()
endfunction()

# zercam_linked_compile_options(VAR TARGET): the compile options TARGET takes from the targets it
# links, directly or through their interfaces.
function(zercam_linked_compile_options var target)
  get_target_property(pending ${target} LINK_LIBRARIES)
  set(seen "")
  set(options "")
  while(pending)
    list(POP_FRONT pending item)
    if(NOT TARGET ${item} OR item IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${item})
    get_target_property(more ${item} INTERFACE_COMPILE_OPTIONS)
    if(more)
      list(APPEND options ${more})
    endif()
    get_target_property(more ${item} INTERFACE_LINK_LIBRARIES)
    if(more)
      list(APPEND pending ${more})
    endif()
  endwhile()
  set(${var} "${options}" PARENT_SCOPE)
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL zercam_bind_shared_header_users)

# zercam_test(NAME SOURCES ... [DEPS ...] [LABELS ...] [RESOURCE_LOCK lock] [RUN_SERIAL])
# Label "threaded" puts a test into the ThreadSanitizer run; "slow_emulated" keeps it out of
# the run under the 32-bit target's emulator. main() is the shared test main (tests/support).
function(zercam_test name)
  cmake_parse_arguments(ARG "RUN_SERIAL" "RESOURCE_LOCK" "SOURCES;DEPS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} test_main GTest::gtest GTest::gmock)
  zercam_compile_as_test(${name})
  set(props TIMEOUT 300)
  if(ARG_RESOURCE_LOCK)
    list(APPEND props RESOURCE_LOCK ${ARG_RESOURCE_LOCK})
  endif()
  if(ARG_RUN_SERIAL)
    list(APPEND props RUN_SERIAL TRUE)
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120 NO_PRETTY_VALUES
    PROPERTIES ${props})
  zercam_label_programs(${name} ${ARG_LABELS})
  zercam_discovered_test_properties(${name} ${ARG_LABELS})
endfunction()

# Gives the tests that gtest_discover_tests finds in TARGET the environment every test has and
# LABELS, once they are found: a list value passed through gtest_discover_tests' PROPERTIES
# arrives split, and only its first item is kept (CMake 3.25), so a program's second label was
# lost. Called after gtest_discover_tests.
function(zercam_discovered_test_properties target)
  set(file "${CMAKE_CURRENT_BINARY_DIR}/${target}_properties.cmake")
  file(WRITE "${file}" "if(${target}_TESTS)\n  set_tests_properties(\${${target}_TESTS} PROPERTIES "
    "ENVIRONMENT [==[${ZERCAM_TEST_ENVIRONMENT}]==] LABELS [==[${ARGN}]==])\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${file}")
endfunction()

# zercam_add_test(NAME name COMMAND ...): add_test for a test that is no GoogleTest program (a
# script, an oracle, a check of the build), with the environment every test has.
function(zercam_add_test)
  cmake_parse_arguments(ARG "" "NAME" "" ${ARGN})
  add_test(${ARGN})
  set_tests_properties(${ARG_NAME} PROPERTIES ENVIRONMENT "${ZERCAM_TEST_ENVIRONMENT}")
endfunction()

# zercam_test_helpers(NAME SOURCES ... [DEPS ...]): test code that several test programs share,
# compiled once as their own sources are; each program lists NAME among its DEPS, and gets the
# objects themselves, not an archive's pick.
function(zercam_test_helpers name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} OBJECT ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} GTest::gtest GTest::gmock)
  zercam_compile_as_test(${name})
endfunction()

# zercam_bench(NAME SOURCES ... [DEPS ...]): a Google Benchmark program; each benchmark names its
# baseline with zercam::bench::compare_to (bench/support/baseline.h) and the run ends with ratios.
function(zercam_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} bench_support)
  zercam_compile_as_bench(${name})
endfunction()

# zercam_compile_as_bench(TARGET): TARGET is benchmark code. The figures come from a Release build
# (bench/README.md); a sanitizer build makes the benchmarks only so that they keep compiling, and
# there they compile unoptimised, the cheapest way to get there.
function(zercam_compile_as_bench target)
  if(ZERCAM_SANITIZE)
    target_compile_options(${target} PRIVATE -O0)
  endif()
endfunction()

# zercam_fuzz(NAME SOURCES ... [DEPS ...]): a libFuzzer target; the test script runs each briefly.
function(zercam_fuzz name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined
    -fno-sanitize-recover=all)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  set_property(GLOBAL APPEND PROPERTY ZERCAM_FUZZ_TARGETS ${name})
endfunction()

# Exports the log entry points from an executable's dynamic symbol table, so that plug-ins loaded
# at run time log through the program's own logger.
function(zercam_export_log_symbols target)
  target_link_options(${target} PRIVATE "-Wl,--dynamic-list=${CMAKE_SOURCE_DIR}/cmake/exported-symbols.list")
endfunction()
