# The host programs tests run to check what the code made (decoders, probes, the system's python3
# with its numpy): a test that needs a missing one is skipped, or not added at all.

# zercam_find_test_tool(VAR NAME [find_program options...]): finds NAME into the cache variable
# VAR. Cross builds run none of these programs. With ZERCAM_REQUIRE_TOOLS (CI's host builds) a
# missing one fails the configuration, so no check can pass or vanish for want of its tool; the
# configuration goes on to name every missing one.
function(zercam_find_test_tool var name)
  find_program(${var} ${name} ${ARGN})
  get_property(named GLOBAL PROPERTY ZERCAM_MISSING_TEST_TOOLS)
  if(ZERCAM_REQUIRE_TOOLS AND NOT CMAKE_CROSSCOMPILING AND NOT ${var} AND NOT name IN_LIST named)
    set_property(GLOBAL APPEND PROPERTY ZERCAM_MISSING_TEST_TOOLS ${name})
    message(SEND_ERROR "ZERCAM_REQUIRE_TOOLS: the tests' host tool ${name} is missing "
      "(install it, or name it with -D${var}=PATH)")
  endif()
endfunction()
