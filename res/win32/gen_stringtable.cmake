# Turns res/strings.tsv (id, a tab, the text) into the resource script's STRINGTABLE.
#   cmake -DIN=strings.tsv -DOUT=strings.rc -P gen_stringtable.cmake
# The output is UTF-8; keyvane.rc reads it under code page 65001.
file(STRINGS ${IN} lines ENCODING UTF-8)
set(body "")
foreach(line IN LISTS lines)
  string(REGEX MATCH "^([0-9]+)\t(.*)$" m "${line}")
  if(NOT m)
    continue() # comment lines carry no id
  endif()
  set(text "${CMAKE_MATCH_2}")
  # \r and \n stay escapes, which the resource compiler reads as in C; a quote is doubled.
  string(REPLACE "\"" "\"\"" text "${text}")
  string(APPEND body "    ${CMAKE_MATCH_1}, \"${text}\"\n")
endforeach()
file(WRITE ${OUT}.tmp "// Made from res/strings.tsv by res/win32/gen_stringtable.cmake.\nSTRINGTABLE\nBEGIN\n${body}END\n")
file(COPY_FILE ${OUT}.tmp ${OUT} ONLY_IF_DIFFERENT)
