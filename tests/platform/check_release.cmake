# cmake -DSOURCE_DIR=<source tree> -DMODULE_DIR=<built DLLs> -DWORK=<scratch folder>
#       -DOBJDUMP=<objdump> -DNM=<nm> -DCHECK_MODULE=<ZpkCheckModule.cmake>
#       -DEXPORTS_<library>=<names> ... [-DRET_ARGS=<a|b>] [-DSTACK_CHECK=<program>]
#       [-DEMULATOR=<a|b|...>] -P check_release.cmake
#
# Makes the release archive as scripts/release.sh does, unpacks it as a user would, and checks
# what is inside: exactly the three DLLs with their reference files, README.txt, SHA256SUMS and
# the reference pages with every picture they show; every checksum right; the text naming the
# version, each DLL and each page; each DLL through the module checks of the build (exports,
# imports, callee-clears returns) and, with STACK_CHECK, through the stack-checking caller.
cmake_minimum_required(VERSION 3.20)

function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${what} failed (${rc}):\n${out}")
  endif()
  message(STATUS "${what}: passed")
endfunction()

file(READ "${SOURCE_DIR}/VERSION" version)
string(STRIP "${version}" version)
set(name "ZPK-${version}-win32")
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/unpacked")

run("making the archive" "${CMAKE_COMMAND}" "-DMODULE_DIR=${MODULE_DIR}" "-DSOURCE_DIR=${SOURCE_DIR}"
    "-DOUT_DIR=${WORK}" -P "${SOURCE_DIR}/cmake/ZpkRelease.cmake")
run("unpacking it" "${CMAKE_COMMAND}" -E chdir "${WORK}/unpacked" "${CMAKE_COMMAND}" -E tar xf
    "${WORK}/${name}.zip")

set(dir "${WORK}/unpacked/${name}")
file(GLOB contents RELATIVE "${WORK}/unpacked" "${WORK}/unpacked/*" "${dir}/*")
list(SORT contents)
include("${SOURCE_DIR}/cmake/ZpkLibraries.cmake")
set(expected "${name}" "${name}/README.txt" "${name}/SHA256SUMS" "${name}/reference")
foreach(lib IN LISTS ZPK_LIBRARIES)
  list(APPEND expected "${name}/${lib}.dll" "${name}/${lib}.md")
endforeach()
list(SORT expected)
if(NOT contents STREQUAL expected)
  message(FATAL_ERROR "the archive holds\n  ${contents}\nnot\n  ${expected}")
endif()

# Each library's page, and every picture a page shows beside it.
set(page_texts "")
foreach(lib IN LISTS ZPK_LIBRARIES)
  string(TOLOWER "${lib}" folder)
  set(page "${dir}/reference/${folder}.html")
  if(NOT EXISTS "${page}")
    message(FATAL_ERROR "the archive has no reference/${folder}.html")
  endif()
  list(APPEND page_texts "reference/${folder}.html")
  file(READ "${page}" html)
  string(REGEX MATCHALL "<img src=\"[^\"]+\"" images "${html}")
  if(NOT images)
    message(FATAL_ERROR "reference/${folder}.html shows no picture")
  endif()
  foreach(image IN LISTS images)
    string(REGEX REPLACE "^<img src=\"([^\"]+)\"$" "\\1" picture "${image}")
    if(NOT EXISTS "${dir}/reference/${picture}")
      message(FATAL_ERROR "reference/${folder}.html shows ${picture}, which the archive lacks")
    endif()
  endforeach()
endforeach()

file(GLOB_RECURSE others RELATIVE "${dir}" "${dir}/*")
list(REMOVE_ITEM others SHA256SUMS)
list(LENGTH others other_count)
file(STRINGS "${dir}/SHA256SUMS" sums)
list(LENGTH sums count)
if(NOT count EQUAL other_count)
  message(FATAL_ERROR "SHA256SUMS has ${count} lines, not one for each of the ${other_count} other files")
endif()
foreach(line IN LISTS sums)
  if(NOT line MATCHES "^([0-9a-f]+)  (.+)$")
    message(FATAL_ERROR "SHA256SUMS line '${line}' is not '<hash>  <file>'")
  endif()
  file(SHA256 "${dir}/${CMAKE_MATCH_2}" actual)
  if(NOT actual STREQUAL CMAKE_MATCH_1)
    message(FATAL_ERROR "${CMAKE_MATCH_2}: SHA-256 ${actual}, SHA256SUMS says ${CMAKE_MATCH_1}")
  endif()
endforeach()

file(READ "${dir}/README.txt" readme)
file(READ "${dir}/README.txt" readme_hex HEX)
if(NOT readme_hex MATCHES "^(0d0a|[^0][0-9a-f]|0[0-9abcef])*0d0a")
  message(FATAL_ERROR "README.txt has no CRLF line ends: Notepad of older Windows shows one line")
endif()
set(needed_texts "${version}" ${page_texts})
foreach(lib IN LISTS ZPK_LIBRARIES)
  list(APPEND needed_texts ${lib}.dll)
endforeach()
foreach(needed IN LISTS needed_texts)
  string(FIND "${readme}" "${needed}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "README.txt does not contain '${needed}'")
  endif()
endforeach()

string(REPLACE "|" ";" ret_args "${RET_ARGS}")
foreach(lib IN LISTS ZPK_LIBRARIES)
  # Called directly: an export list passed through run()'s ARGN would fall apart at its semicolons.
  execute_process(COMMAND "${CMAKE_COMMAND}" "-DOBJDUMP=${OBJDUMP}" "-DNM=${NM}" -DFORMAT=PE
                          "-DFILE=${dir}/${lib}.dll" "-DEXPORTS=${EXPORTS_${lib}}" ${ret_args}
                          -P "${CHECK_MODULE}"
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "module checks of ${lib}.dll failed:\n${out}")
  endif()
  message(STATUS "module checks of ${lib}.dll: passed")
endforeach()

if(STACK_CHECK)
  string(REPLACE "|" ";" emulator "${EMULATOR}")
  run("the stack-checking caller on the unpacked DLLs"
      "${CMAKE_COMMAND}" -E env "ZPK_MODULE_DIR=${dir}" ${emulator} "${STACK_CHECK}")
endif()
message(STATUS "${name}.zip: all checks passed")
