# Card-change latency: from the simulated adapter laying a card to the window's notification.
if(TARGET kv_cards AND TARGET kv_db AND TARGET kv_lockerdb_maker AND TARGET kx2207-sim)
  add_executable(cards_bench ${CMAKE_CURRENT_SOURCE_DIR}/cards_bench.cpp)
  target_include_directories(cards_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests/cards)
  target_link_libraries(cards_bench PRIVATE kv_cards kv_db kv_lockerdb_maker kv_test_support
                        benchmark::benchmark)
  add_dependencies(cards_bench kx2207-sim)
endif()
