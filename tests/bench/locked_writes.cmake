# Client cards laid while a second program holds the locker file's lock 8 s in every 10 s.
if(TARGET kv_sim AND TARGET kv_cards_ui AND TARGET kv-lock-holder)
  add_executable(locked_writes_bench ${CMAKE_CURRENT_SOURCE_DIR}/locked_writes_bench.cpp)
  target_link_libraries(locked_writes_bench PRIVATE kv_sim kv_cards_ui kv_cards kv_db
                        kv_lockerdb_maker SQLite::SQLite3 Qt6::Widgets)
  kv_use_lock_holder(locked_writes_bench)
endif()
