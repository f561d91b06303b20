# Against the simulated adapter, with the desk's time constants: card-change latency (from the
# adapter laying a card to the window's notification) and unplug to a new search (from the
# adapter going away to the link stopped).
if(TARGET kv_cards AND TARGET kv_db AND TARGET kv_lockerdb_maker AND TARGET kx2207-sim)
  foreach(bench cards_bench unplug_bench)
    add_executable(${bench} ${CMAKE_CURRENT_SOURCE_DIR}/${bench}.cpp)
    target_include_directories(${bench} PRIVATE ${CMAKE_SOURCE_DIR}/tests/cards)
    target_link_libraries(${bench} PRIVATE kv_cards kv_db kv_lockerdb_maker kv_test_support
                          benchmark::benchmark)
    add_dependencies(${bench} kx2207-sim)
  endforeach()
endif()
