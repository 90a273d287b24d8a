# What the docs tests share: running the built zpkhost and reading its --help.

# require_definitions(<script> <names>...): stops unless every -D<name>=... was given.
function(require_definitions script)
  foreach(name IN LISTS ARGN)
    if(NOT DEFINED ${name})
      message(FATAL_ERROR "${script} needs -D${name}=...")
    endif()
  endforeach()
endfunction()
#
# zpkhost_output(<var> <words>...) runs HOST with the words and puts its stdout in <var>, one list
# entry a line. A run that fails stops the test with what zpkhost said. Semicolons and brackets,
# which CMake lists would take for structure, become commas and parentheses.
function(zpkhost_output var)
  execute_process(COMMAND "${HOST}" ${ARGN}
                  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    string(JOIN " " words ${ARGN})
    message(FATAL_ERROR "zpkhost ${words} failed (${rc}): ${err}")
  endif()
  string(REPLACE "\r" "" out "${out}")
  string(REPLACE ";" "," out "${out}")
  string(REPLACE "[" "(" out "${out}")
  string(REPLACE "]" ")" out "${out}")
  string(REPLACE "\n" ";" lines "${out}")
  set(${var} "${lines}" PARENT_SCOPE)
endfunction()

# help_section(<var> <lines> <title>): the lines of one section of a --help text ("Options",
# "Subcommands"), from its title line to the blank line that ends it. Titles are matched in any
# letter case, as CLI11 releases differ there.
function(help_section var lines title)
  string(TOLOWER "${title}:" wanted)
  set(section "")
  set(inside FALSE)
  foreach(line IN LISTS lines)
    string(TOLOWER "${line}" lower)
    if(lower STREQUAL wanted)
      set(inside TRUE)
    elseif(inside AND line STREQUAL "")
      break()
    elseif(inside)
      list(APPEND section "${line}")
    endif()
  endforeach()
  set(${var} "${section}" PARENT_SCOPE)
endfunction()

# first_groups(<var> <lines> <regex>): the first group of <regex> on every line it matches.
function(first_groups var lines regex)
  set(groups "")
  foreach(line IN LISTS lines)
    if(line MATCHES "${regex}")
      list(APPEND groups "${CMAKE_MATCH_1}")
    endif()
  endforeach()
  set(${var} "${groups}" PARENT_SCOPE)
endfunction()

# words_matching(<var> <text> <regex>): the words of <text> that <regex> matches, each once.
function(words_matching var text regex)
  string(REGEX MATCHALL "${regex}" found "${text}")
  list(REMOVE_DUPLICATES found)
  set(${var} "${found}" PARENT_SCOPE)
endfunction()

# mentions(<var> <text> <word>): TRUE when <word> stands in <text> as a word of its own, not as the
# start or end of a longer option (--date in --date-format, -m in -m32).
function(mentions var text word)
  if(text MATCHES "(^|[^A-Za-z0-9_-])${word}([^A-Za-z0-9_-]|$)")
    set(${var} TRUE PARENT_SCOPE)
  else()
    set(${var} FALSE PARENT_SCOPE)
  endif()
endfunction()
