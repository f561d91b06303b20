# Painting one sheet of 2,000 lockers into an image on the offscreen platform.
if(TARGET kv_map_ui AND TARGET kv_lockerdb_maker)
  add_executable(map_bench ${CMAKE_CURRENT_LIST_DIR}/map_bench.cpp)
  target_link_libraries(map_bench PRIVATE kv_map_ui kv_lockerdb_maker benchmark::benchmark)
endif()
