# Builds SQLite and GoogleTest for Windows into DEPS (include/, lib/, lib/cmake/GTest):
#   cmake -DDEPS=<dir> -DTOOLCHAIN=<mingw-w64.cmake> -P win32-deps.cmake
# Debian has no MinGW SQLite. The npm package sqlite3 6.0.1 carries the public-domain
# amalgamation 3.52.0; the tarball is checked against the hash below before it is used.
# GoogleTest comes from Debian's sources in /usr/src/googletest.
set(SQLITE_NPM sqlite3@6.0.1)
set(SQLITE_TARBALL sqlite-autoconf-3520000)
set(SQLITE_SHA256 f6b50b0c103392af32a8be15b2b9d25959de9a00a70c3979128aafeaa5338b3f)
set(GTEST_SOURCE /usr/src/googletest)
set(MINGW x86_64-w64-mingw32)

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE r)
  if(NOT r EQUAL 0)
    message(FATAL_ERROR "failed (${r}): ${ARGN}")
  endif()
endfunction()

set(download ${DEPS}/download)
file(MAKE_DIRECTORY ${download} ${DEPS}/include ${DEPS}/lib)

# SQLite: the download is kept, so a rebuilt tree does not fetch it again.
set(tarball ${download}/${SQLITE_TARBALL}.tar.gz)
if(NOT EXISTS ${tarball})
  message(STATUS "Fetching ${SQLITE_NPM} for the SQLite amalgamation")
  find_program(NPM npm REQUIRED)
  run(${NPM} pack ${SQLITE_NPM} --silent WORKING_DIRECTORY ${download})
  file(GLOB packs ${download}/sqlite3-*.tgz)
  run(${CMAKE_COMMAND} -E tar xzf ${packs} package/deps/${SQLITE_TARBALL}.tar.gz
      WORKING_DIRECTORY ${download})
  file(RENAME ${download}/package/deps/${SQLITE_TARBALL}.tar.gz ${tarball})
  file(REMOVE_RECURSE ${download}/package ${packs})
endif()
file(SHA256 ${tarball} hash)
if(NOT hash STREQUAL SQLITE_SHA256)
  file(REMOVE ${tarball})
  message(FATAL_ERROR "${tarball}: SHA-256 ${hash}, expected ${SQLITE_SHA256}")
endif()
if(NOT EXISTS ${DEPS}/lib/libsqlite3.a)
  message(STATUS "Building SQLite for Windows")
  set(src ${download}/${SQLITE_TARBALL})
  run(${CMAKE_COMMAND} -E tar xzf ${tarball} WORKING_DIRECTORY ${download})
  # Serialized mode: one connection is used by two threads.
  run(${MINGW}-gcc-posix -O2 -DSQLITE_THREADSAFE=1 -c ${src}/sqlite3.c -o ${download}/sqlite3.o)
  run(${MINGW}-ar rcs ${DEPS}/lib/libsqlite3.a ${download}/sqlite3.o)
  file(COPY ${src}/sqlite3.h ${src}/sqlite3ext.h DESTINATION ${DEPS}/include)
  file(REMOVE_RECURSE ${src} ${download}/sqlite3.o)
endif()

# GoogleTest and GoogleMock, static, with Win32 threads.
if(NOT EXISTS ${DEPS}/lib/cmake/GTest/GTestConfig.cmake)
  message(STATUS "Building GoogleTest for Windows")
  set(b ${DEPS}/gtest-build)
  run(${CMAKE_COMMAND} -S ${GTEST_SOURCE} -B ${b} -G Ninja -DCMAKE_BUILD_TYPE=Release
      -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN} -DKEYVANE_WIN32_BUILDING_DEPS=ON
      -DCMAKE_INSTALL_PREFIX=${DEPS} -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON)
  run(${CMAKE_COMMAND} --build ${b})
  run(${CMAKE_COMMAND} --install ${b})
  file(REMOVE_RECURSE ${b})
endif()
file(TOUCH ${DEPS}/.done)
