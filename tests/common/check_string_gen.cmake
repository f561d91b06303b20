# The string table's generator on small tables: the characters a CMake list takes for its own
# reach the C++ text unchanged and a named entry reaches the ids' header; a repeated id or name
# and a line of neither form stop it with the line's number.
#   cmake -DSOURCE_DIR=<repository> -DWORK=<scratch folder> -P check_string_gen.cmake
cmake_minimum_required(VERSION 3.25)
set(gen ${SOURCE_DIR}/res/gen_strings.cmake)
file(MAKE_DIRECTORY ${WORK})
set(faults 0)

# Runs the generator on `table`; sets <out> to its error output ("" when it succeeded).
function(run_gen table out)
  file(WRITE ${WORK}/in.tsv "${table}")
  execute_process(COMMAND ${CMAKE_COMMAND} -DIN=${WORK}/in.tsv -DOUT=${WORK}/out.cpp
                  -DIDS=${WORK}/ids.h -P ${gen} RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(rc EQUAL 0)
    set(err "")
  endif()
  string(REGEX REPLACE "[ \t\n]+" " " err "${err}") # CMake wraps its messages
  set(${out} "${err}" PARENT_SCOPE)
endfunction()

string(ASCII 9 tab)
run_gen("# head\n101${tab}Keyvane\n2000${tab}IDS_ODD${tab}a; b [c] d|e \"f\"\\r\\n\n" err)
file(READ ${WORK}/out.cpp cpp)
file(READ ${WORK}/ids.h ids)
string(FIND "${cpp}" "{2000, u\"a; b [c] d|e \\\"f\\\"\\r\\n\"}," at)
if(NOT err STREQUAL "" OR at LESS 0)
  message("the text with ; [ ] | and quotes did not come through: ${err}${cpp}")
  math(EXPR faults "${faults} + 1")
endif()
string(FIND "${cpp}" "{101, u\"Keyvane\"}," at)
string(FIND "${ids}" "constexpr int IDS_ODD = 2000;" named)
if(at LESS 0 OR named LESS 0)
  message("an unnamed or a named entry is missing: ${cpp}${ids}")
  math(EXPR faults "${faults} + 1")
endif()

foreach(case
    "101${tab}a\n101${tab}b\n|in.tsv:2: id 101 is already in the table"
    "2000${tab}IDS_A${tab}a\n2001${tab}IDS_A${tab}b\n|in.tsv:2: name IDS_A is already in the table"
    "# x\n2000 text\n|in.tsv:2: not")
  string(REPLACE "|" ";" parts "${case}")
  list(GET parts 0 table)
  list(GET parts 1 expected)
  run_gen("${table}" err)
  string(FIND "${err}" "${expected}" at)
  if(at LESS 0)
    message("expected \"${expected}\", got \"${err}\"")
    math(EXPR faults "${faults} + 1")
  endif()
endforeach()

if(faults GREATER 0)
  message(FATAL_ERROR "${faults} fault(s) in the string table's generator")
endif()
