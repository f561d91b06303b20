# Peak memory of outsized logos and settings files, each read in a child process of its own.
if(TARGET kv_map_ui AND TARGET kv_lockerdb_maker)
  add_executable(size_cases_bench ${CMAKE_CURRENT_LIST_DIR}/size_cases_bench.cpp)
  target_link_libraries(size_cases_bench PRIVATE kv_map_ui kv_db kv_platform kv_lockerdb_maker
                        SQLite::SQLite3 Qt6::Widgets)
endif()
