# The traffic monitor's costs: a record taken on a link thread, a row added on the UI thread.
if(TARGET kv_link_ui)
  add_executable(window_bench ${CMAKE_CURRENT_SOURCE_DIR}/window_bench.cpp)
  target_link_libraries(window_bench PRIVATE kv_link_ui benchmark::benchmark)
endif()
