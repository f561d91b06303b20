# The reports window at a venue's size: 2,000 and 10,000 lockers, a third occupied, with a
# journal of 500,000 events; open, refresh after a card, CSV export, each with the worst stall
# of the window's thread (budget 50 ms) and the export against sqlite3's own CSV.
if(TARGET kv_app_ui AND TARGET kv_lockerdb_maker)
  add_executable(reports_bench ${CMAKE_CURRENT_LIST_DIR}/reports_bench.cpp)
  target_link_libraries(reports_bench PRIVATE kv_app_ui kv_lockerdb_maker kv_journal)
endif()
