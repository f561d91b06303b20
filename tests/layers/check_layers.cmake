# Checks the sources against the layers of the design: a folder may include only from itself
# and the layers below it, the core has no Qt header, and nothing outside platform/, tools/ and
# tests/ names an operating system's header. With FACTS (written when the build is configured),
# each library must link only libraries of the layers its folder may use, and Qt only in the
# folders that may have it; and no source file of a built folder may be missing from every
# source list.
#   cmake -DSOURCE_DIR=<repository> [-DFACTS=<file>] -P check_layers.cmake
cmake_minimum_required(VERSION 3.25)
if(NOT SOURCE_DIR)
  message(FATAL_ERROR "SOURCE_DIR is not set")
endif()

# folder|the folders its files may include from (besides its own). Longest folder first wins;
# "*" allows every folder. The ui folders sit on the core beside them and on the widget side
# of the resources.
set(kv_layers
  "platform|"
  "res|"
  "res/ui|res"
  "res/win32|res"
  "common|platform res"
  "db|common platform res"
  "journal|db common platform res"
  "link|common platform res"
  "link/ui|link common platform res res/ui"
  "cards|link db common platform res"
  "cards/ui|cards link db common platform res res/ui"
  "map|db common platform res"
  "map/ui|map db common platform res res/ui"
  "app/startup|common platform res"
  "app|*"
  "tools|link cards db common platform res"
  "tests|*")
# Folders whose files may include Qt and system headers.
set(kv_qt_folders res/ui link/ui cards/ui map/ui app tools tests)
set(kv_system_folders platform tools tests)
set(kv_system_headers
  "windows\\.h" "winsock2?\\.h" "shlobj\\.h" "unistd\\.h" "fcntl\\.h" "termios\\.h" "poll\\.h"
  "pthread\\.h" "dirent\\.h" "dlfcn\\.h" "sys/" "linux/" "asm/")

set(kv_folders)
foreach(entry ${kv_layers})
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 0 folder)
  list(LENGTH parts n)
  set(allowed "")
  if(n GREATER 1)
    list(GET parts 1 allowed)
  endif()
  string(REPLACE " " ";" allowed "${allowed}")
  set(kv_allowed_${folder} ${folder} ${allowed})
  list(APPEND kv_folders ${folder})
endforeach()
# Longest first, so res/ui is found before res.
list(SORT kv_folders ORDER DESCENDING)

# The layer folder that holds repository path `path`, or "" for none.
function(kv_layer_of path out)
  set(found "")
  foreach(folder ${kv_folders})
    string(LENGTH "${folder}/" len)
    string(SUBSTRING "${path}" 0 ${len} head)
    if(head STREQUAL "${folder}/")
      set(found ${folder})
      break()
    endif()
  endforeach()
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

function(kv_in_list folder list out)
  set(${out} FALSE PARENT_SCOPE)
  foreach(item ${${list}})
    string(LENGTH "${item}/" len)
    string(SUBSTRING "${folder}/" 0 ${len} head)
    if(head STREQUAL "${item}/")
      set(${out} TRUE PARENT_SCOPE)
    endif()
  endforeach()
endfunction()

set(sources)
foreach(folder ${kv_folders})
  if(IS_DIRECTORY ${SOURCE_DIR}/${folder})
    file(GLOB_RECURSE found RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/${folder}/*.h
         ${SOURCE_DIR}/${folder}/*.hpp ${SOURCE_DIR}/${folder}/*.cpp ${SOURCE_DIR}/${folder}/*.c
         ${SOURCE_DIR}/${folder}/*.rc ${SOURCE_DIR}/${folder}/*.in)
    list(APPEND sources ${found})
  endif()
endforeach()
list(REMOVE_DUPLICATES sources)
list(SORT sources)

set(faults 0)
foreach(source ${sources})
  kv_layer_of("${source}" layer)
  get_filename_component(dir "${source}" DIRECTORY)
  file(STRINGS ${SOURCE_DIR}/${source} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
  kv_in_list("${dir}" kv_qt_folders may_qt)
  kv_in_list("${dir}" kv_system_folders may_system)
  foreach(line ${lines})
    if(line MATCHES "^[ \t]*#[ \t]*include[ \t]*<([^>]+)>")
      set(header "${CMAKE_MATCH_1}")
      if(NOT may_qt AND header MATCHES "^Q[A-Za-z]*$|^Qt")
        message("${source}: <${header}>: no Qt in the core")
        math(EXPR faults "${faults} + 1")
      endif()
      if(NOT may_system)
        foreach(pattern ${kv_system_headers})
          if(header MATCHES "^${pattern}")
            message("${source}: <${header}>: the operating system is reached through platform/")
            math(EXPR faults "${faults} + 1")
          endif()
        endforeach()
      endif()
      continue()
    endif()
    if(NOT line MATCHES "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\"")
      continue()
    endif()
    set(header "${CMAKE_MATCH_1}")
    # Beside the file first, then from the repository's root; a header found in neither is
    # made by the build and is not checked.
    set(target "")
    if(EXISTS ${SOURCE_DIR}/${dir}/${header})
      cmake_path(SET target NORMALIZE "${dir}/${header}")
    elseif(EXISTS ${SOURCE_DIR}/${header})
      cmake_path(SET target NORMALIZE "${header}")
    endif()
    if(target STREQUAL "")
      continue()
    endif()
    kv_layer_of("${target}" to)
    if(to STREQUAL layer)
      continue()
    endif()
    set(allowed ${kv_allowed_${layer}})
    if("*" IN_LIST allowed)
      continue()
    endif()
    if(to STREQUAL "" OR NOT to IN_LIST allowed)
      message("${source}: \"${header}\": ${layer}/ may not include from ${to}/")
      math(EXPR faults "${faults} + 1")
    endif()
  endforeach()
endforeach()

# Lines "link|folder|library|dependency@folder,..." (an outside library has no folder) and
# "unbuilt|path".
set(libraries 0)
if(FACTS)
  file(STRINGS ${FACTS} fact_lines)
  foreach(line ${fact_lines})
    string(REPLACE "|" ";" parts "${line}")
    list(GET parts 0 kind)
    if(kind STREQUAL "unbuilt")
      list(GET parts 1 path)
      if(EXISTS ${SOURCE_DIR}/${path})
        message("${path}: compiled by no target (missing from a source list?)")
        math(EXPR faults "${faults} + 1")
      endif()
      continue()
    endif()
    list(LENGTH parts n)
    if(NOT kind STREQUAL "link" OR n LESS 3)
      continue()
    endif()
    list(GET parts 1 folder)
    list(GET parts 2 library)
    set(deps "")
    if(n GREATER 3)
      list(GET parts 3 deps)
    endif()
    string(REPLACE "," ";" deps "${deps}")
    kv_layer_of("${folder}/" layer)
    if(layer STREQUAL "")
      continue() # a folder outside the layers
    endif()
    math(EXPR libraries "${libraries} + 1")
    kv_in_list("${folder}" kv_qt_folders may_qt)
    set(allowed ${kv_allowed_${layer}})
    foreach(dep ${deps})
      string(REPLACE "@" ";" dep_parts "${dep}")
      list(GET dep_parts 0 dep_name)
      list(LENGTH dep_parts dep_n)
      set(dep_folder "")
      if(dep_n GREATER 1)
        list(GET dep_parts 1 dep_folder)
      endif()
      if(dep_folder STREQUAL "")
        if(NOT may_qt AND dep_name MATCHES "^Qt")
          message("${library} (${folder}/) links ${dep_name}: no Qt in the core")
          math(EXPR faults "${faults} + 1")
        endif()
        continue()
      endif()
      kv_layer_of("${dep_folder}/" to)
      if(to STREQUAL layer OR "*" IN_LIST allowed)
        continue()
      endif()
      if(to STREQUAL "" OR NOT to IN_LIST allowed)
        message("${library} (${folder}/) links ${dep_name} of ${to}/: not a layer it may use")
        math(EXPR faults "${faults} + 1")
      endif()
    endforeach()
  endforeach()
endif()

list(LENGTH sources checked)
if(faults GREATER 0)
  message(FATAL_ERROR "${faults} fault(s) against the layers (${checked} files, ${libraries} "
                      "libraries checked)")
endif()
message(STATUS "${checked} files and ${libraries} libraries keep to their layers")
