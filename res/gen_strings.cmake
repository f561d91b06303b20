# Turns strings.tsv (id, a tab, the text) into the C++ string table.
file(STRINGS ${IN} lines ENCODING UTF-8)
set(body "")
foreach(line IN LISTS lines)
  # Comment lines (and the pieces a ';' in them splits off) carry no id.
  string(REGEX MATCH "^([0-9]+)\t(.*)$" m "${line}")
  if(NOT m)
    continue()
  endif()
  set(id ${CMAKE_MATCH_1})
  set(text "${CMAKE_MATCH_2}")
  # \r and \n stay as C escapes; quotes are escaped.
  string(REPLACE "\"" "\\\"" text "${text}")
  string(APPEND body "    {${id}, u\"${text}\"},\n")
endforeach()
file(WRITE ${OUT}.tmp "// Made from res/strings.tsv by res/gen_strings.cmake; edit the table, not this file.\n#include \"res/string_table.h\"\n\nconst StringEntry kStringTable[] = {\n${body}};\nconst int kStringTableSize = sizeof kStringTable / sizeof kStringTable[0];\n")
file(COPY_FILE ${OUT}.tmp ${OUT} ONLY_IF_DIFFERENT)
