# A target per test label, label_<label>_programs, that builds the programs its tests run: the
# thread-sanitizer run needs only the programs of the tests it selects by label, well under half
# of the tree. A program that a selected test needs and the target misses still shows: CTest
# reports its tests as not run.

# zercam_label_programs(PROGRAM LABELS...): PROGRAM runs tests carrying LABELS. A test folder whose
# first program this is also has its script tests collected once the folder is done.
function(zercam_label_programs program)
  set_property(GLOBAL APPEND PROPERTY ZERCAM_GTEST_PROGRAMS ${program})
  foreach(label IN LISTS ARGN)
    set_property(GLOBAL APPEND PROPERTY ZERCAM_TEST_LABELS ${label})
    set_property(GLOBAL APPEND PROPERTY ZERCAM_LABELLED_PROGRAMS_${label} ${program})
  endforeach()
  get_property(scheduled DIRECTORY PROPERTY ZERCAM_SCRIPT_TESTS_SCHEDULED)
  if(NOT scheduled)
    set_property(DIRECTORY PROPERTY ZERCAM_SCRIPT_TESTS_SCHEDULED TRUE)
    cmake_language(DEFER CALL zercam_label_script_test_programs)
  endif()
endfunction()

# A test of this folder added by add_test (a script driving a fixture program) names its program
# only by generator expression, so each of its labels takes the folder's programs that run no
# tests of their own.
function(zercam_label_script_test_programs)
  get_property(gtest_programs GLOBAL PROPERTY ZERCAM_GTEST_PROGRAMS)
  get_property(targets DIRECTORY PROPERTY BUILDSYSTEM_TARGETS)
  set(fixtures "")
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE" AND NOT target IN_LIST gtest_programs)
      list(APPEND fixtures ${target})
    endif()
  endforeach()
  get_property(tests DIRECTORY PROPERTY TESTS)
  foreach(test IN LISTS tests)
    get_test_property(${test} LABELS labels)
    foreach(label IN LISTS labels)
      set_property(GLOBAL APPEND PROPERTY ZERCAM_TEST_LABELS ${label})
      set_property(GLOBAL APPEND PROPERTY ZERCAM_LABELLED_PROGRAMS_${label} ${fixtures})
    endforeach()
  endforeach()
endfunction()

# Called once every test folder is in.
function(zercam_add_label_targets)
  get_property(labels GLOBAL PROPERTY ZERCAM_TEST_LABELS)
  list(REMOVE_DUPLICATES labels)
  foreach(label IN LISTS labels)
    get_property(programs GLOBAL PROPERTY ZERCAM_LABELLED_PROGRAMS_${label})
    list(REMOVE_DUPLICATES programs)
    add_custom_target(label_${label}_programs)
    if(programs)
      add_dependencies(label_${label}_programs ${programs})
    endif()
  endforeach()
endfunction()
