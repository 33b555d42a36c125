# The QR reader (zbar) of the client library's scan, as ZERCAM_QR_READER (what to link) and
# ZERCAM_QR_READER_INCLUDE_DIR. The host's comes from its packages (libzbar-dev). The camera's
# comes from Debian's mipsel packages unpacked into a folder of the build, never installed
# (scripts/lib/build.sh, prepare_mipsel_zbar), named by ZERCAM_ZBAR_ROOT: only the programs that
# link the reader see that folder.
set(ZERCAM_ZBAR_ROOT "" CACHE PATH "Debian's zbar packages for the target, unpacked")

if(ZERCAM_ZBAR_ROOT)
  set(library_dirs ${ZERCAM_ZBAR_ROOT}/usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}
    ${ZERCAM_ZBAR_ROOT}/lib/${CMAKE_LIBRARY_ARCHITECTURE})
  find_path(ZERCAM_QR_READER_INCLUDE_DIR zbar.h PATHS ${ZERCAM_ZBAR_ROOT}/usr/include
    NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
  find_library(ZERCAM_ZBAR_LIBRARY zbar PATHS ${library_dirs} NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
  if(NOT ZERCAM_QR_READER_INCLUDE_DIR OR NOT ZERCAM_ZBAR_LIBRARY)
    message(FATAL_ERROR "zbar not found in ZERCAM_ZBAR_ROOT (${ZERCAM_ZBAR_ROOT}): "
      "scripts/lib/build.sh's prepare_mipsel_zbar unpacks it there")
  endif()
  # An installed library names the reader for the camera's own linker to find.
  set(ZERCAM_QR_READER $<BUILD_INTERFACE:${ZERCAM_ZBAR_LIBRARY}> $<INSTALL_INTERFACE:zbar>)
  list(JOIN library_dirs ":" library_path)
  # The reader's own libraries (D-Bus, X, JPEG ...) are in the folder too: the linker resolves
  # them there, and an emulated program loads them from there wherever it is started (by CTest,
  # by another test, by hand), as an RPATH, which unlike a RUNPATH also serves the libraries'
  # own needs. The camera's programs run on the camera, whose loader finds its own copies.
  set(link_options LINKER:-rpath-link,${library_path})
  if(NOT ZERCAM_CAMERA)
    list(APPEND link_options LINKER:--disable-new-dtags LINKER:-rpath,${library_path})
  endif()
  add_library(zercam_qr_reader_runtime INTERFACE)
  target_link_options(zercam_qr_reader_runtime INTERFACE ${link_options})
  list(APPEND ZERCAM_QR_READER $<BUILD_INTERFACE:zercam_qr_reader_runtime>)
else()
  find_path(ZERCAM_QR_READER_INCLUDE_DIR zbar.h)
  find_library(ZERCAM_ZBAR_LIBRARY zbar)
  if(NOT ZERCAM_QR_READER_INCLUDE_DIR OR NOT ZERCAM_ZBAR_LIBRARY)
    if(CMAKE_CROSSCOMPILING)
      message(FATAL_ERROR "zbar for ${CMAKE_SYSTEM_PROCESSOR} not found: set ZERCAM_ZBAR_ROOT "
        "to Debian's packages unpacked (scripts/lib/build.sh, prepare_mipsel_zbar)")
    endif()
    message(FATAL_ERROR "zbar not found: install libzbar-dev")
  endif()
  set(ZERCAM_QR_READER ${ZERCAM_ZBAR_LIBRARY})
endif()
