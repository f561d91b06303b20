# The adapter link: one command round trip against the simulator on a pseudo-terminal.
if(NOT TARGET kv_sim)
  return()
endif()
add_executable(link_bench ${CMAKE_CURRENT_LIST_DIR}/link_bench.cpp)
target_link_libraries(link_bench PRIVATE kv_link kv_sim benchmark::benchmark)
