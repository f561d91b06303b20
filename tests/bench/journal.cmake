# A year of a busy desk: opening and filtering a journal of 500,000 events (budget 200 ms),
# through the reader and through the reports window's model.
if(TARGET kv_desk_ui)
  add_executable(journal_bench ${CMAKE_CURRENT_LIST_DIR}/journal_bench.cpp)
  target_link_libraries(journal_bench PRIVATE kv_desk_ui kv_journal benchmark::benchmark)
endif()
