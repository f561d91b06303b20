# Turns res/strings.tsv (see its head) into the resource script's STRINGTABLE.
#   cmake -DIN=strings.tsv -DOUT=strings.rc -P gen_stringtable.cmake
# The output is UTF-8; keyvane.rc reads it under code page 65001.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/../read_strings.cmake)
kv_read_strings(${IN} records)
set(body "")
foreach(record IN LISTS records)
  string(REGEX MATCH "^([0-9]+)\\|([^|]*)\\|(.*)$" m "${record}")
  set(id ${CMAKE_MATCH_1})
  set(text "${CMAKE_MATCH_3}")
  kv_string_text(text)
  # \r and \n stay escapes, which the resource compiler reads as in C; a quote is doubled.
  string(REPLACE "\"" "\"\"" text "${text}")
  string(APPEND body "    ${id}, \"${text}\"\n")
endforeach()
file(WRITE ${OUT}.tmp "// Made from res/strings.tsv by res/win32/gen_stringtable.cmake.\nSTRINGTABLE\nBEGIN\n${body}END\n")
file(COPY_FILE ${OUT}.tmp ${OUT} ONLY_IF_DIFFERENT)
