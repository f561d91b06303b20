# Loading a large locker map: open both connections and read 10,000 lockers on 20 sheets.
add_executable(db_bench ${CMAKE_CURRENT_LIST_DIR}/db_bench.cpp)
target_link_libraries(db_bench PRIVATE kv_db kv_lockerdb_maker benchmark::benchmark)
# Following the locker file: idle cost, commit to picture, the read's lock, the model's update.
add_executable(follow_bench ${CMAKE_CURRENT_LIST_DIR}/follow_bench.cpp)
target_link_libraries(follow_bench PRIVATE kv_db kv_lockerdb_maker SQLite::SQLite3)
