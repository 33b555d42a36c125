# Project-wide build helpers: warnings, sanitizers and the library/test/bench/fuzz target shapes.

add_compile_options(-Wall -Wextra -ffp-contract=off)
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
  # target drives and a sanitizer catches a fault where it happens.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined)
  add_link_options(-fsanitize=address,undefined)
elseif(ZERCAM_SANITIZE)
  add_compile_options(-fsanitize=${ZERCAM_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${ZERCAM_SANITIZE})
endif()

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

# zercam_library(NAME SOURCES ... [DEPS ...] [PUBLIC_DEPS ...] [SHARED])
function(zercam_library name)
  cmake_parse_arguments(ARG "SHARED" "" "SOURCES;DEPS;PUBLIC_DEPS" ${ARGN})
  if(ARG_SHARED)
    add_library(${name} SHARED ${ARG_SOURCES})
  else()
    add_library(${name} STATIC ${ARG_SOURCES})
  endif()
  target_include_directories(${name} PUBLIC
    $<BUILD_INTERFACE:${CMAKE_SOURCE_DIR}>
    $<BUILD_INTERFACE:${CMAKE_SOURCE_DIR}/include>
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}/zercam>)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} PUBLIC zercam_headers ${ARG_PUBLIC_DEPS})
  install(TARGETS ${name} EXPORT zercam-targets
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
endfunction()

# zercam_test(NAME SOURCES ... [DEPS ...] [LABELS ...] [RESOURCE_LOCK lock] [RUN_SERIAL])
# Label "threaded" puts a test into the ThreadSanitizer run; "slow_emulated" keeps it out of
# the run under the 32-bit target's emulator.
function(zercam_test name)
  cmake_parse_arguments(ARG "RUN_SERIAL" "RESOURCE_LOCK" "SOURCES;DEPS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  set(props TIMEOUT 300)
  if(ARG_LABELS)
    # A list value must reach the discovered tests as one property value.
    string(REPLACE ";" "\\;" labels "${ARG_LABELS}")
    list(APPEND props LABELS "${labels}")
  endif()
  if(ARG_RESOURCE_LOCK)
    list(APPEND props RESOURCE_LOCK ${ARG_RESOURCE_LOCK})
  endif()
  if(ARG_RUN_SERIAL)
    list(APPEND props RUN_SERIAL TRUE)
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120 NO_PRETTY_VALUES
    PROPERTIES ${props})
endfunction()

# zercam_bench(NAME SOURCES ... [DEPS ...]): a Google Benchmark program; each benchmark names its
# baseline with zercam::bench::compare_to (bench/support/baseline.h) and the run ends with ratios.
function(zercam_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} bench_support)
endfunction()

# zercam_fuzz(NAME SOURCES ... [DEPS ...]): a libFuzzer target; the test script runs each briefly.
function(zercam_fuzz name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  set_property(GLOBAL APPEND PROPERTY ZERCAM_FUZZ_TARGETS ${name})
endfunction()

# Exports the log entry points from an executable's dynamic symbol table, so that plug-ins loaded
# at run time log through the program's own logger.
function(zercam_export_log_symbols target)
  target_link_options(${target} PRIVATE "-Wl,--dynamic-list=${CMAKE_SOURCE_DIR}/cmake/exported-symbols.list")
endfunction()
