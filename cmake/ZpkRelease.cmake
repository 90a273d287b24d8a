# cmake -DMODULE_DIR=<folder of the win32 DLLs> -DSOURCE_DIR=<source tree> -DOUT_DIR=<folder>
#       [-DHOST=<zpkhost of the build machine>] -P ZpkRelease.cmake
#
# Makes the archive a trader installs from, OUT_DIR/ZPK-<version>-win32.zip, holding one folder
# ZPK-<version>-win32/ with
#  - Ambrel.dll, Brevane.dll, ZENOBAR.dll: the 32-bit x86 DLLs as built (refused unless each is a
#    32-bit x86 Windows DLL);
#  - <library>.md beside each DLL: its reference file (what each function computes, its arguments,
#    its lookback), which zpkhost info reads beside a module;
#  - reference/: the function reference as pages a browser opens (<library>.html, from
#    docs/functions/, written by scripts/reference.sh) with their pictures. The pages are made by
#    the zpkhost of the build machine (the Windows zpkhost writes no HTML); given HOST, such a
#    zpkhost built from these sources, each page is refused unless it is what HOST writes now;
#  - README.txt: what each DLL is and offers, where a host expects it, the SDK version, the pages;
#  - SHA256SUMS: the SHA-256 checksum of every other file, in the form `sha256sum -c` reads.
# The version is the one of the VERSION file; the function names are read from the libraries'
# tables. Sets nothing else; a half-made archive is never left under its final name.
cmake_minimum_required(VERSION 3.20)

foreach(var MODULE_DIR SOURCE_DIR OUT_DIR)
  if(NOT ${var})
    message(FATAL_ERROR "ZpkRelease.cmake needs -D${var}=...")
  endif()
endforeach()

file(READ "${SOURCE_DIR}/VERSION" version)
string(STRIP "${version}" version)
set(name "ZPK-${version}-win32")
set(stage "${OUT_DIR}/${name}.staging")
set(archive "${OUT_DIR}/${name}.zip")

# The libraries of the archive, and what each is for.
include("${SOURCE_DIR}/cmake/ZpkLibraries.cmake")
set(about_Brevane "measures the dominant market cycle with a Hilbert-transform homodyne discriminator, and channel highs and lows over a look-back of that cycle")
set(about_Ambrel "marks every bar +1, -1 or 0 by whether the next bar's close is higher, lower or the same (a look-ahead signal)")
set(about_ZENOBAR "moving averages (simple, triangular, weighted, exponential), array arithmetic and price-signal functions")

# The machine field of a PE file's header: 014c for 32-bit x86.
function(pe_machine file out_var)
  file(READ "${file}" dos_magic LIMIT 2 HEX)
  file(READ "${file}" lfanew_hex OFFSET 60 LIMIT 4 HEX)
  string(REGEX REPLACE "^(..)(..)(..)(..)$" "\\4\\3\\2\\1" lfanew_hex "${lfanew_hex}")
  math(EXPR lfanew "0x${lfanew_hex}")
  file(READ "${file}" signature OFFSET ${lfanew} LIMIT 4 HEX)
  math(EXPR machine_at "${lfanew} + 4")
  file(READ "${file}" machine OFFSET ${machine_at} LIMIT 2 HEX)
  if(NOT dos_magic STREQUAL "4d5a" OR NOT signature STREQUAL "50450000")
    set(machine "none")
  endif()
  set(${out_var} "${machine}" PARENT_SCOPE)
endfunction()

# `text` (no semicolons: CMake lists) cut into lines of at most 78 characters at spaces, each line starting with `indent`.
function(wrap text indent out_var)
  string(REPLACE " " ";" words "${text}")
  set(out "")
  set(line "${indent}")
  foreach(word IN LISTS words)
    string(LENGTH "${line} ${word}" length)
    if(length GREATER 78 AND NOT line STREQUAL indent)
      string(APPEND out "${line}\n")
      set(line "${indent}${word}")
    elseif(line STREQUAL indent)
      set(line "${indent}${word}")
    else()
      set(line "${line} ${word}")
    endif()
  endforeach()
  set(${out_var} "${out}${line}\n" PARENT_SCOPE)
endfunction()

# zpk_read_table: the calculation functions a library's table registers, in query order.
include("${CMAKE_CURRENT_LIST_DIR}/ZpkPlugin.cmake")

file(REMOVE_RECURSE "${stage}")
file(MAKE_DIRECTORY "${stage}/${name}")

set(listing "")
foreach(lib IN LISTS ZPK_LIBRARIES)
  set(dll "${MODULE_DIR}/${lib}.dll")
  if(NOT EXISTS "${dll}")
    message(FATAL_ERROR "no ${dll}: build the win32 preset first")
  endif()
  pe_machine("${dll}" machine)
  if(NOT machine STREQUAL "4c01")
    message(FATAL_ERROR "${dll} is not a 32-bit x86 Windows DLL (PE machine ${machine})")
  endif()
  file(COPY "${dll}" DESTINATION "${stage}/${name}")
  string(TOLOWER "${lib}" folder)
  configure_file("${SOURCE_DIR}/${folder}/functions.md" "${stage}/${name}/${lib}.md" COPYONLY)
  set(page "${SOURCE_DIR}/docs/functions/${folder}.html")
  if(NOT EXISTS "${page}")
    message(FATAL_ERROR "no ${page}: scripts/reference.sh writes the reference pages")
  endif()
  if(HOST)
    execute_process(COMMAND "${HOST}" info "${lib}" --format html WORKING_DIRECTORY "${SOURCE_DIR}"
                    RESULT_VARIABLE status OUTPUT_VARIABLE made ERROR_VARIABLE err)
    file(READ "${page}" committed)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "${HOST} info ${lib} --format html failed (${status}): ${err}")
    elseif(NOT made STREQUAL committed)
      message(FATAL_ERROR "${page} is not what ${HOST} writes from these sources: run scripts/reference.sh")
    endif()
  endif()
  configure_file("${page}" "${stage}/${name}/reference/${folder}.html" COPYONLY)
  zpk_read_table("${SOURCE_DIR}/${folder}/functions.inc" functions unused_queries)
  list(JOIN functions ", " functions)
  wrap("${about_${lib}}." "      " about)
  wrap("Functions: ${functions}." "      " offered)
  string(APPEND listing "  ${lib}.dll\n${about}${offered}\n")
endforeach()

# The pictures of the pages.
file(GLOB pictures "${SOURCE_DIR}/docs/functions/*.svg")
file(COPY ${pictures} DESTINATION "${stage}/${name}/reference")
set(pages "")
foreach(lib IN LISTS ZPK_LIBRARIES)
  string(TOLOWER "${lib}" folder)
  string(APPEND pages "    reference/${folder}.html\n")
endforeach()

set(readme "ZPK indicator libraries ${version} for 32-bit Windows charting hosts

Three plug-in libraries of indicator functions, each one 32-bit x86 Windows DLL
with its C and C++ runtimes built in: a DLL needs no other file.

${listing}Installing
  Copy the DLLs into the folder from which your charting host loads its external
  function libraries (its plug-in folder), then restart the host: it lists the
  functions of each library by name. Each DLL works on its own; copy only the
  ones you use. 64-bit hosts cannot load them.

What the functions compute
  Open these pages in a web browser: each function, what it computes, the values
  of its arguments, the first bar it computes (its lookback), what missing
  values give, and an example with its chart.
${pages}  The same text, without the pictures, is beside each DLL as <library>.md.

Version
  SDK ${version}, host interface version 1. Exports are undecorated, in the
  callee-clears (stdcall) convention.

Checking the files
  SHA256SUMS holds the SHA-256 checksum of every other file of this folder:
    sha256sum -c SHA256SUMS                  (Linux, macOS, Git Bash)
    certutil -hashfile Brevane.dll SHA256    (Windows; compare by eye)
")
# The text is read on Windows: CRLF line ends.
string(REPLACE "\n" "\r\n" readme "${readme}")
file(WRITE "${stage}/${name}/README.txt" "${readme}")

set(sums "")
file(GLOB_RECURSE files RELATIVE "${stage}/${name}" "${stage}/${name}/*")
list(SORT files)
foreach(file IN LISTS files)
  file(SHA256 "${stage}/${name}/${file}" hash)
  string(APPEND sums "${hash}  ${file}\n")
endforeach()
file(WRITE "${stage}/${name}/SHA256SUMS" "${sums}")

# Written beside, then moved into place: the archive is whole or absent.
execute_process(COMMAND "${CMAKE_COMMAND}" -E tar cf "${archive}.part" --format=zip "${name}"
                WORKING_DIRECTORY "${stage}" RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  file(REMOVE "${archive}.part")
  message(FATAL_ERROR "could not write ${archive}: ${err}")
endif()
file(RENAME "${archive}.part" "${archive}")
file(REMOVE_RECURSE "${stage}")
message(STATUS "release archive: ${archive}")
