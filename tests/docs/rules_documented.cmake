# cmake -DHOST=<zpkhost> -DPAGE=<docs/check.md> -P rules_documented.cmake
#
# The rules table of the check page names exactly the rules `zpkhost check --list` prints: a rule
# the checker gained is documented, and a rule it dropped or renamed is no longer. A row of the
# table may name several rules (`status`, `failure-form`); the rules are its first cell's words in
# backquotes. The table is the one whose header starts "| Rule |".
cmake_minimum_required(VERSION 3.20)
include("${CMAKE_CURRENT_LIST_DIR}/zpkhost_help.cmake")

require_definitions(rules_documented.cmake HOST PAGE)

# `zpkhost check --list`: one rule a line, "name: what a module is held to".
zpkhost_output(list_lines check --list)
first_groups(listed "${list_lines}" "^([a-z][a-z0-9-]*): ")
if(NOT listed)
  message(FATAL_ERROR "zpkhost check --list printed no rules")
endif()

get_filename_component(page_name "${PAGE}" NAME)
file(STRINGS "${PAGE}" page_lines)
set(documented "")
set(inside FALSE)
foreach(line IN LISTS page_lines)
  if(line MATCHES "^\\| *Rule *\\|")
    set(inside TRUE)
  elseif(inside AND NOT line MATCHES "^\\|")
    break()
  elseif(inside AND line MATCHES "^\\| *([^|]*)\\|")
    words_matching(cells "${CMAKE_MATCH_1}" "`[^`]+`")
    foreach(cell IN LISTS cells)
      string(REPLACE "`" "" rule "${cell}")
      list(APPEND documented "${rule}")
    endforeach()
  endif()
endforeach()
if(NOT documented)
  message(FATAL_ERROR "docs/${page_name} has no rules table (a table whose header starts \"| Rule |\")")
endif()

set(problems "")
foreach(rule IN LISTS listed)
  if(NOT rule IN_LIST documented)
    list(APPEND problems "docs/${page_name}: the rules table lacks `${rule}`, which zpkhost check --list prints")
  endif()
endforeach()
foreach(rule IN LISTS documented)
  if(NOT rule IN_LIST listed)
    list(APPEND problems "docs/${page_name}: the rules table names `${rule}`, which zpkhost check --list does not print")
  endif()
endforeach()
if(problems)
  list(JOIN problems "\n  " text)
  message(FATAL_ERROR "The documented rules and zpkhost check's differ:\n  ${text}")
endif()
list(LENGTH listed count)
message(STATUS "docs/${page_name} documents the ${count} rules zpkhost check --list prints")
