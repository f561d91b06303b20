# kv_add_fuzz(name HARNESS file UNDER_TEST sources... [LIBS libs...] [SEEDS files...])
#
# One libFuzzer target. The code under test is compiled into the fuzzer itself, with its
# coverage instrumentation: a library linked in as it is would show the fuzzer nothing of what
# it tests. LIBS are what that code needs besides (not searched). SEEDS are inputs the fuzzer
# starts from; they are read, never written. Each target is a test: a fixed number of runs from
# a fixed seed, so a run is repeatable and short.
#
# Fuzzers exist where libFuzzer links (clang), not beside ThreadSanitizer.
set(KV_FUZZ_RUNS 20000 CACHE STRING "Runs of each fuzz target in the test command")

function(kv_add_fuzz name)
  if(NOT KEYVANE_HAVE_LIBFUZZER OR KEYVANE_SANITIZE MATCHES "thread")
    return()
  endif()
  cmake_parse_arguments(F "" "HARNESS" "UNDER_TEST;LIBS;SEEDS" ${ARGN})
  add_executable(${name} ${F_HARNESS} ${F_UNDER_TEST})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  set(args -runs=${KV_FUZZ_RUNS} -seed=1 -max_total_time=60)
  if(F_SEEDS)
    list(JOIN F_SEEDS "," seeds)
    list(APPEND args -seed_inputs=${seeds})
  endif()
  add_test(NAME ${name} COMMAND ${name} ${args})
  set_tests_properties(${name} PROPERTIES LABELS "core;fuzz" TIMEOUT 120)
endfunction()
