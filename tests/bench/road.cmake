# The whole road of one card through the real program: lay -> row in the database file.
if(TARGET kv_sim AND TARGET keyvane AND TARGET mklockerdb)
  add_executable(road_bench ${CMAKE_CURRENT_SOURCE_DIR}/road_bench.cpp)
  target_compile_definitions(road_bench PRIVATE KEYVANE_BIN_DIR="${KEYVANE_BIN_DIR}")
  target_link_libraries(road_bench PRIVATE kv_sim SQLite::SQLite3)
  add_dependencies(road_bench keyvane mklockerdb)
endif()
