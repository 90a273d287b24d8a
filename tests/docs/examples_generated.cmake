# cmake -DPYTHON=<python3> -DSOURCE_DIR=<source> -DWORK=<folder> -P examples_generated.cmake
#
# The files of examples/ that a script writes are what it writes today, byte for byte: the pages'
# examples and the golden results read them, and whoever changes one regenerates it rather than
# editing it by hand.
cmake_minimum_required(VERSION 3.20)
foreach(var PYTHON SOURCE_DIR WORK)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "examples_generated.cmake needs -D${var}=...")
  endif()
endforeach()

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
set(examples "${SOURCE_DIR}/examples")

# generate(<script> <output> <committed>): runs the script into <output> and compares.
function(generate script output committed)
  execute_process(COMMAND "${PYTHON}" -B "${examples}/${script}" "${output}"
                  RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${script} failed (${rc}): ${err}")
  endif()
  set(pairs "${output}|${committed}")
  if(IS_DIRECTORY "${output}")
    file(GLOB written RELATIVE "${output}" "${output}/*")
    file(GLOB kept RELATIVE "${committed}" "${committed}/*")
    list(SORT written)
    list(SORT kept)
    if(NOT written STREQUAL kept)
      message(FATAL_ERROR "${script} writes ${written}, examples/ holds ${kept}")
    endif()
    list(TRANSFORM written REPLACE "(.+)" "${output}/\\1|${committed}/\\1" OUTPUT_VARIABLE pairs)
  endif()
  foreach(pair IN LISTS pairs)
    string(REPLACE "|" ";" files "${pair}")
    list(GET files 0 new)
    list(GET files 1 old)
    execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${new}" "${old}" RESULT_VARIABLE differs)
    if(NOT differs EQUAL 0)
      message(FATAL_ERROR "${old} is not what ${script} writes: run python3 examples/${script}")
    endif()
  endforeach()
endfunction()

generate(make_prices.py "${WORK}/prices.csv" "${examples}/prices.csv")
generate(make_securities.py "${WORK}/securities" "${examples}/securities")
message(STATUS "examples/prices.csv and examples/securities/ are what their scripts write")
