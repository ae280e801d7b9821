# GoogleTest from Debian's source package, zlib, and minizip.
# Natively minizip is the system library; for Windows it is compiled from Debian's
# minizip source package, fetched into the build tree by scripts/fetch-minizip.sh.

set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

if(WIN32)
  find_library(MV_ZLIB_A NAMES libz.a z REQUIRED)
  find_path(MV_ZLIB_INCLUDE zlib.h REQUIRED)
  add_library(mv_zlib INTERFACE)
  target_link_libraries(mv_zlib INTERFACE ${MV_ZLIB_A})
  target_include_directories(mv_zlib INTERFACE ${MV_ZLIB_INCLUDE})

  set(MV_MINIZIP_DIR ${CMAKE_BINARY_DIR}/deps/minizip)
  if(NOT EXISTS ${MV_MINIZIP_DIR}/src/unzip.c)
    execute_process(COMMAND ${CMAKE_SOURCE_DIR}/scripts/fetch-minizip.sh ${MV_MINIZIP_DIR}
                    RESULT_VARIABLE mv_fetch_rc)
    if(NOT mv_fetch_rc EQUAL 0)
      message(FATAL_ERROR "could not fetch the minizip source package")
    endif()
  endif()
  add_library(mv_minizip STATIC
    ${MV_MINIZIP_DIR}/src/zip.c ${MV_MINIZIP_DIR}/src/unzip.c ${MV_MINIZIP_DIR}/src/ioapi.c)
  target_include_directories(mv_minizip SYSTEM PUBLIC ${MV_MINIZIP_DIR}/src)
  target_compile_definitions(mv_minizip PRIVATE NOCRYPT NOUNCRYPT)
  target_compile_options(mv_minizip PRIVATE -w)
  target_link_libraries(mv_minizip PUBLIC mv_zlib)
else()
  find_package(ZLIB REQUIRED)
  find_path(MV_MINIZIP_INCLUDE unzip.h PATH_SUFFIXES minizip REQUIRED)
  find_library(MV_MINIZIP_LIB minizip REQUIRED)
  add_library(mv_minizip INTERFACE)
  target_include_directories(mv_minizip SYSTEM INTERFACE ${MV_MINIZIP_INCLUDE})
  target_link_libraries(mv_minizip INTERFACE ${MV_MINIZIP_LIB} ZLIB::ZLIB)
endif()
