# The main window's start-up with many sheets, and a saved write to its box repainted.
if(TARGET kv_app_ui AND TARGET kv_lockerdb_maker)
  add_executable(startup_bench ${CMAKE_CURRENT_LIST_DIR}/startup_bench.cpp)
  target_link_libraries(startup_bench PRIVATE kv_app_ui kv_lockerdb_maker SQLite::SQLite3)
endif()

# Memory over many card lays in the main window.
if(TARGET kv_app_ui AND TARGET kv_lockerdb_maker)
  add_executable(lays_bench ${CMAKE_CURRENT_LIST_DIR}/lays_bench.cpp)
  target_link_libraries(lays_bench PRIVATE kv_app_ui kv_lockerdb_maker SQLite::SQLite3)
endif()
