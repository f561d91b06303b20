# Included by the Windows toolchain right after project(Keyvane): the resource compiler and the
# resource library, and the Windows tests, which the shared folder list of tests/ does not
# name. Each step checks whether the shared lists have done it already, so naming the folders
# there makes this a no-op.
enable_language(RC)
add_subdirectory(${CMAKE_SOURCE_DIR}/res/win32 ${CMAKE_BINARY_DIR}/res/win32)

# After the whole tree is read: the program gets the resources, and the tests are added. A
# deferred call may not add a folder, so the test list is included in the top folder.
function(kv_win32_late)
  if(TARGET keyvane)
    # A window program: no console window beside the station's main window.
    set_target_properties(keyvane PROPERTIES WIN32_EXECUTABLE ON)
    get_target_property(libs keyvane LINK_LIBRARIES)
    if(NOT "kv_win32_res" IN_LIST libs)
      target_link_libraries(keyvane PRIVATE kv_win32_res)
    endif()
  endif()
  if(NOT TARGET test_win32 AND EXISTS ${CMAKE_SOURCE_DIR}/tests/win32/CMakeLists.txt)
    set(KV_WIN32_DEFERRED ON)
    include(${CMAKE_SOURCE_DIR}/tests/win32/CMakeLists.txt)
  endif()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL kv_win32_late)
