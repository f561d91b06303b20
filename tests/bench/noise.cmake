# A noisy line through the real program: spoilt card replies never become wrong card rows.
if(TARGET kv_sim AND TARGET keyvane AND TARGET mklockerdb)
  add_executable(noise_bench ${CMAKE_CURRENT_SOURCE_DIR}/noise_bench.cpp)
  target_compile_definitions(noise_bench PRIVATE KEYVANE_BIN_DIR="${KEYVANE_BIN_DIR}")
  target_link_libraries(noise_bench PRIVATE kv_sim SQLite::SQLite3)
  add_dependencies(noise_bench keyvane mklockerdb)
endif()
