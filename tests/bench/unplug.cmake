# Unplug to a new search: from the simulated adapter going away to the link stopped, with the
# desk's time constants.
if(TARGET kv_cards AND TARGET kv_db AND TARGET kv_lockerdb_maker AND TARGET kx2207-sim)
  add_executable(unplug_bench ${CMAKE_CURRENT_SOURCE_DIR}/unplug_bench.cpp)
  target_include_directories(unplug_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests/cards)
  target_link_libraries(unplug_bench PRIVATE kv_cards kv_db kv_lockerdb_maker kv_test_support
                        benchmark::benchmark)
  add_dependencies(unplug_bench kx2207-sim)
endif()
