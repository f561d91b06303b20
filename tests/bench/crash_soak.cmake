# kill -9 of the writer and its outbox at random moments while another program holds the file.
if(TARGET kv-lock-holder)
  add_executable(crash_soak_bench ${CMAKE_CURRENT_SOURCE_DIR}/crash_soak_bench.cpp)
  target_link_libraries(crash_soak_bench PRIVATE kv_journal kv_db kv_lockerdb_maker
                        SQLite::SQLite3 Threads::Threads)
  kv_use_lock_holder(crash_soak_bench)
endif()
# The outbox's cost per card: the synced put before the dialog, the removal once saved.
add_executable(outbox_bench ${CMAKE_CURRENT_SOURCE_DIR}/outbox_bench.cpp)
target_link_libraries(outbox_bench PRIVATE kv_journal kv_db benchmark::benchmark)
