# The installed SDK: libraries as lib/libzercam_NAME.a, public headers under include/zercam, a CMake
# package (find_package(zercam), targets zercam::NAME) and a pkg-config file (zercam.pc). The
# simulated camera and the stand-ins are the optional component "sim" (find_package(zercam
# COMPONENTS sim), zercam-sim.pc). Nothing is written outside the install prefix.
include(CMakePackageConfigHelpers)

set(ZERCAM_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/zercam)
set(ZERCAM_PKGCONFIG_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
# A program's log entry points, which plug-ins loaded at run time call back: both package files make
# a program built with them export these.
set(ZERCAM_DYNAMIC_LIST ${CMAKE_INSTALL_DATADIR}/zercam/exported-symbols.list)

# zercam_install_library(NAME [sim]): installs library NAME into the SDK or into component sim.
function(zercam_install_library name)
  set(component zercam)
  if(ARGN STREQUAL "sim")
    set(component sim)
  elseif(ARGN)
    message(FATAL_ERROR "${name}: COMPONENT must be sim, not '${ARGN}'")
  endif()
  get_target_property(type ${name} TYPE)
  if(type STREQUAL "STATIC_LIBRARY")
    set_target_properties(${name} PROPERTIES OUTPUT_NAME zercam_${name})
  endif()
  install(TARGETS ${name} EXPORT ${component}-targets COMPONENT ${component}
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
  set_property(GLOBAL APPEND PROPERTY ZERCAM_INSTALLED_${component} ${name})
endfunction()

# Interface targets of this build that an installed library links (a vector backend, an internal
# header set) are named by the installed archives, so they join the export set of the first
# library found to need them.
function(zercam_install_link_interfaces component)
  get_property(queue GLOBAL PROPERTY ZERCAM_INSTALLED_${component})
  get_property(installed GLOBAL PROPERTY ZERCAM_INSTALLED_INTERFACES)
  while(queue)
    list(POP_FRONT queue target)
    set(deps "")
    foreach(property LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
      get_target_property(values ${target} ${property})
      if(values)
        list(APPEND deps ${values})
      endif()
    endforeach()
    foreach(dep IN LISTS deps)
      string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" dep "${dep}")
      if(NOT TARGET ${dep} OR dep IN_LIST installed)
        continue()
      endif()
      get_target_property(imported ${dep} IMPORTED)
      get_target_property(type ${dep} TYPE)
      if(imported OR NOT type STREQUAL "INTERFACE_LIBRARY" OR dep STREQUAL "zercam_headers")
        continue()
      endif()
      install(TARGETS ${dep} EXPORT ${component}-targets COMPONENT ${component})
      list(APPEND installed ${dep})
      list(APPEND queue ${dep})
    endforeach()
  endwhile()
  set_property(GLOBAL PROPERTY ZERCAM_INSTALLED_INTERFACES ${installed})
endfunction()

# The libraries that LIBRARIES link, directly or through interface targets, into VARIABLE.
function(zercam_linked_libraries variable)
  set(queue ${ARGN})
  set(seen "")
  set(linked "")
  while(queue)
    list(POP_FRONT queue target)
    foreach(property LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
      get_target_property(values ${target} ${property})
      foreach(dep IN LISTS values)
        string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" dep "${dep}")
        if(NOT TARGET ${dep} OR dep IN_LIST seen)
          continue()
        endif()
        list(APPEND seen ${dep})
        get_target_property(type ${dep} TYPE)
        if(type STREQUAL "INTERFACE_LIBRARY")
          list(APPEND queue ${dep})
        else()
          list(APPEND linked ${dep})
        endif()
      endforeach()
    endforeach()
  endwhile()
  set(${variable} ${linked} PARENT_SCOPE)
endfunction()

# The link line of COMPONENT's libraries for pkg-config, into VARIABLE. The archives that depend on
# each other in no order pkg-config could keep are one linker group; one that no other archive links
# (the module table above the modules, the client library) goes ahead of the group, users before
# what they use, so the group holds only the archives that need it. The group is one word: pkg-config
# drops a word it has seen already, so two packages' "-Wl,--end-group" words would merge into one
# and leave the linker a group open (a warning to GNU ld, an error to gold).
function(zercam_pkgconfig_libs component variable)
  get_property(libraries GLOBAL PROPERTY ZERCAM_INSTALLED_${component})
  zercam_linked_libraries(linked ${libraries})
  set(ahead "")
  set(group "")
  foreach(library IN LISTS libraries)
    get_target_property(type ${library} TYPE)
    if(NOT type STREQUAL "STATIC_LIBRARY")
      continue()
    endif()
    if(library IN_LIST linked)
      string(APPEND group ",-lzercam_${library}")
    else()
      string(APPEND ahead " -lzercam_${library}")
    endif()
  endforeach()
  string(STRIP "${ahead} -Wl,--start-group${group},--end-group" libs)
  set(${variable} "${libs}" PARENT_SCOPE)
endfunction()

# The package of the SDK; call once its libraries are defined.
function(zercam_install_package)
  install(FILES ${CMAKE_SOURCE_DIR}/src/vov/core/logger.h
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/zercam COMPONENT zercam)
  install(FILES ${CMAKE_SOURCE_DIR}/cmake/exported-symbols.list
    DESTINATION ${CMAKE_INSTALL_DATADIR}/zercam COMPONENT zercam)
  # Executables linking the SDK export the log entry points; a library built on it does not need to.
  target_link_options(zercam_headers INTERFACE
    "$<INSTALL_INTERFACE:$<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:-Wl,--dynamic-list=$<INSTALL_PREFIX>/${ZERCAM_DYNAMIC_LIST}>>")
  # The archives are C++: a C program linking them needs its runtime and the maths library.
  target_link_libraries(zercam_headers INTERFACE $<INSTALL_INTERFACE:stdc++> $<INSTALL_INTERFACE:m>)
  # A sanitized build's archives need the sanitizer runtime in whatever links them.
  set(sanitize_flags "")
  if(ZERCAM_SANITIZE)
    set(sanitize_flags "-fsanitize=${ZERCAM_SANITIZE}")
    target_link_options(zercam_headers INTERFACE "$<INSTALL_INTERFACE:${sanitize_flags}>")
  endif()
  zercam_install_link_interfaces(zercam)
  install(EXPORT zercam-targets NAMESPACE zercam:: DESTINATION ${ZERCAM_PACKAGE_DIR}
    COMPONENT zercam)
  configure_package_config_file(${CMAKE_SOURCE_DIR}/cmake/zercam-config.cmake.in
    ${CMAKE_BINARY_DIR}/package/zercam-config.cmake INSTALL_DESTINATION ${ZERCAM_PACKAGE_DIR})
  write_basic_package_version_file(${CMAKE_BINARY_DIR}/package/zercam-config-version.cmake
    COMPATIBILITY SameMinorVersion)
  install(FILES ${CMAKE_BINARY_DIR}/package/zercam-config.cmake
    ${CMAKE_BINARY_DIR}/package/zercam-config-version.cmake
    DESTINATION ${ZERCAM_PACKAGE_DIR} COMPONENT zercam)

  zercam_pkgconfig_libs(zercam ZERCAM_PC_LIBS)
  # The archives are static, so what they link is named in Requires, which plain --libs follows.
  set(requires "")
  if(ZERCAM_SIMD_BACKEND STREQUAL "highway")
    list(APPEND requires libhwy)
  endif()
  list(APPEND requires zbar)
  set(extra "")
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    string(APPEND extra " -latomic")
  endif()
  # tbox ships no pkg-config file: its folder is named only where the linker would not look.
  get_filename_component(tbox_dir ${ZERCAM_TBOX_LIBRARY} DIRECTORY)
  set(tbox "-ltbox")
  if(NOT tbox_dir IN_LIST CMAKE_CXX_IMPLICIT_LINK_DIRECTORIES)
    set(tbox "-L${tbox_dir} -ltbox")
  endif()
  set(ZERCAM_PC_LIBS "${sanitize_flags} -Wl,--dynamic-list=\${prefix}/${ZERCAM_DYNAMIC_LIST} ${ZERCAM_PC_LIBS} ${tbox}${extra} -lstdc++ -lpthread -ldl -lm")
  zercam_install_pkgconfig(zercam zercam "the camera SDK" "${requires}")
endfunction()

# The optional component of the simulated camera and the stand-ins; call once they are defined.
function(zercam_install_sim_package)
  zercam_install_link_interfaces(sim)
  install(EXPORT sim-targets NAMESPACE zercam:: FILE zercam-sim-targets.cmake
    DESTINATION ${ZERCAM_PACKAGE_DIR} COMPONENT sim)
  zercam_pkgconfig_libs(sim ZERCAM_PC_LIBS)
  zercam_install_pkgconfig(zercam-sim sim "the simulated camera and the stand-ins"
    "zercam;nettle;libqrencode")
endfunction()

# Writes and installs NAME.pc of COMPONENT with ZERCAM_PC_LIBS of the caller; REQUIRES is a list of
# other .pc files. The prefix is found from the file's own place, so the tree works wherever it is put.
function(zercam_install_pkgconfig name component description requires)
  set(ZERCAM_PC_DESCRIPTION ${description})
  string(REPLACE ";" " " ZERCAM_PC_REQUIRES "${requires}")
  file(RELATIVE_PATH ZERCAM_PC_UP /${ZERCAM_PKGCONFIG_DIR} /)
  string(REPLACE ";" " " ZERCAM_PC_LIBS "${ZERCAM_PC_LIBS}")
  configure_file(${CMAKE_SOURCE_DIR}/cmake/zercam.pc.in ${CMAKE_BINARY_DIR}/package/${name}.pc @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/package/${name}.pc DESTINATION ${ZERCAM_PKGCONFIG_DIR}
    COMPONENT ${component})
endfunction()
