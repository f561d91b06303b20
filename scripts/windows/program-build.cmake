# Included after project() by build-program.sh only. The widget tests and the packaging name
# the adapter simulator, a pseudo-terminal program that has no Windows build; a placeholder
# program of that name (it only fails) lets the tree configure. The script builds only the
# station and the database tool.
if(NOT TARGET kx2207-sim)
  file(WRITE ${CMAKE_BINARY_DIR}/sim_placeholder.c "int main(void) { return 1; }\n")
  add_executable(kx2207-sim EXCLUDE_FROM_ALL ${CMAKE_BINARY_DIR}/sim_placeholder.c)
endif()
