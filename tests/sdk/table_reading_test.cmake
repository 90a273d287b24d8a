# cmake -DPLUGIN_CMAKE=<ZpkPlugin.cmake> -DWORK=<scratch folder> -P table_reading_test.cmake
#
# What zpk_add_plugin reads from a table file: the function names in row order, and the query
# entry points the rows call for. Each case is a small table whose one feature decides the answer.
cmake_minimum_required(VERSION 3.20)
include("${PLUGIN_CMAKE}")

set(problems "")
function(expect_table what text want_functions want_queries)
  set(table "${WORK}/${what}.inc")
  file(WRITE "${table}" "${text}")
  zpk_read_table("${table}" functions queries)
  if(NOT functions STREQUAL want_functions OR NOT queries STREQUAL want_queries)
    set(problems "${problems}\n  ${what}: functions '${functions}', queries '${queries}'; expected '${want_functions}', '${want_queries}'" PARENT_SCOPE)
  endif()
endfunction()

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")

expect_table(no_arguments
  "// comment rows and blank lines are not rows\n\nZPK_FUNCTION(First, \"one\", first)\n  ZPK_FUNCTION( Second , \"two, (2)\", second)\n"
  "First;Second" "ZPKInfo;ZPKNthFunction")
expect_table(arguments
  "ZPK_ARGUMENTS(kArgs, {DataArrayArg, \"Data\"},\n              {NumericArg, \"N\"})\nZPK_FUNCTION(Plain, \"p\", plain)\nZPK_FUNCTION_ARGS(WithArgs, \"Sum (OHLC), x\", withArgs, kArgs)\n"
  "Plain;WithArgs" "ZPKInfo;ZPKNthFunction;ZPKNthArg")
expect_table(choices
  "ZPK_CHOICES(kPick,\n    {\"Up\", 1}, {\"Down\", -1})\nZPK_ARGUMENTS(kArgs, {CustomArg, \"Side\", kPick})\nZPK_FUNCTION_ARGS(Picked, \"q\", picked, kArgs)\n"
  "Picked" "ZPKInfo;ZPKNthFunction;ZPKNthArg;ZPKNthCustomString")
# The load notification is an entry point of its own, after the queries.
expect_table(load_notification
  "ZPK_LOAD_NOTIFICATION(DLLMAIN)\nZPK_FUNCTION(Told, \"t\", told)\n"
  "Told" "ZPKInfo;ZPKNthFunction;DLLMAIN")
# A function row written inside a comment is no row.
expect_table(commented_row
  "// ZPK_FUNCTION_ARGS(Old, \"o\", old, kArgs)\nZPK_FUNCTION(Kept, \"k\", kept)\n"
  "Kept" "ZPKInfo;ZPKNthFunction")

# Tables zpk_add_plugin refuses, each with a message that names the table.
foreach(bad no_rows nameless_row renamed_notification)
  if(bad STREQUAL "no_rows")
    set(text "ZPK_ARGUMENTS(kArgs, {NumericArg, \"N\"})\n")
  elseif(bad STREQUAL "renamed_notification")
    set(text "ZPK_LOAD_NOTIFICATION(DllMain)\nZPK_FUNCTION(Told, \"t\", told)\n")
  else()
    set(text "ZPK_FUNCTION(\"Quoted\", \"q\", quoted)\n")
  endif()
  file(WRITE "${WORK}/${bad}.inc" "${text}")
  file(WRITE "${WORK}/${bad}.cmake"
       "include(\"${PLUGIN_CMAKE}\")\nzpk_read_table(\"${WORK}/${bad}.inc\" f q)\n")
  execute_process(COMMAND "${CMAKE_COMMAND}" -P "${WORK}/${bad}.cmake"
                  RESULT_VARIABLE rc ERROR_VARIABLE err OUTPUT_QUIET)
  if(rc EQUAL 0 OR NOT err MATCHES "${bad}\\.inc")
    set(problems "${problems}\n  ${bad}: accepted, or refused without naming the table: ${err}")
  endif()
endforeach()

if(problems)
  message(FATAL_ERROR "zpk_read_table:${problems}")
endif()
message(STATUS "zpk_read_table: all checks passed")
