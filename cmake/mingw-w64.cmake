# Cross-builds the Windows program and its tests with MinGW-w64 on Debian; tests run under Wine.
# The posix-thread compilers are the ones with std::thread. Everything links statically, so
# Wine finds no runtime DLL missing. SQLite and GoogleTest for Windows are built once into
# <build>/win32-deps (see win32-deps.cmake); Wine's prefix lives in <build>/wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(KV_MINGW x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${KV_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KV_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${KV_MINGW}-windres)
set(CMAKE_AR ${KV_MINGW}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${KV_MINGW}-ranlib CACHE FILEPATH "")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# The build tree of the project being configured (a try-compile has its own, and needs neither
# the dependencies nor Wine).
get_property(kv_in_try GLOBAL PROPERTY IN_TRY_COMPILE)
if(NOT DEFINED KEYVANE_WIN32_TREE)
  set(KEYVANE_WIN32_TREE ${CMAKE_BINARY_DIR})
endif()
set(KEYVANE_WIN32_DEPS ${KEYVANE_WIN32_TREE}/win32-deps)

set(CMAKE_FIND_ROOT_PATH /usr/${KV_MINGW} ${KEYVANE_WIN32_DEPS})
# Qt for Windows, when built (scripts/windows/build-qt.sh): KEYVANE_WIN32_QT is its prefix.
if(KEYVANE_WIN32_QT)
  list(APPEND CMAKE_FIND_ROOT_PATH ${KEYVANE_WIN32_QT})
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh ${KEYVANE_WIN32_TREE}/wine)

# Builds the dependencies when missing; the dependency build itself passes KEYVANE_WIN32_TREE.
if(NOT kv_in_try AND NOT KEYVANE_WIN32_BUILDING_DEPS AND NOT EXISTS ${KEYVANE_WIN32_DEPS}/.done)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -DDEPS=${KEYVANE_WIN32_DEPS} -DTOOLCHAIN=${CMAKE_CURRENT_LIST_FILE}
            -P ${CMAKE_CURRENT_LIST_DIR}/win32-deps.cmake
    RESULT_VARIABLE kv_deps_result)
  if(NOT kv_deps_result EQUAL 0)
    message(FATAL_ERROR "The Windows dependencies could not be built (see above)")
  endif()
endif()

