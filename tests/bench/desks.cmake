# Sixteen desks (processes) writing one locker file while a management program holds it.
if(NOT WIN32)
  add_executable(desks_bench ${CMAKE_CURRENT_LIST_DIR}/desks_bench.cpp)
  target_link_libraries(desks_bench PRIVATE kv_db kv_lockerdb_maker SQLite::SQLite3)
endif()
