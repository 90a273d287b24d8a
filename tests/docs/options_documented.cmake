# cmake -DHOST=<zpkhost> -DDOCS_DIR=<docs> -P options_documented.cmake
#
# Every option that `zpkhost --help` and `zpkhost SUBCOMMAND --help` list, under each of its names
# (-m and --module), is written on the page that documents that command; and every --option those
# pages write is one that some zpkhost command has, so that a renamed or removed option cannot
# linger in the docs. Subcommands are read from `zpkhost --help`, so a new one is held to the same.
cmake_minimum_required(VERSION 3.20)
include("${CMAKE_CURRENT_LIST_DIR}/zpkhost_help.cmake")

require_definitions(options_documented.cmake HOST DOCS_DIR)

# The page of each command; zpkhost.md has the program's own options and every command without a
# page of its own.
set(page_of_check "check.md")
set(default_page "zpkhost.md")

# The names of every option a --help text lists: "  -m,--module MODULE ..." gives -m and --module.
function(option_names var help_lines)
  help_section(options "${help_lines}" "Options")
  first_groups(spellings "${options}" "^  (-[^ ]+)")
  string(REPLACE "," ";" names "${spellings}")
  set(${var} "${names}" PARENT_SCOPE)
endfunction()

zpkhost_output(top_help --help)
help_section(subcommand_lines "${top_help}" "Subcommands")
first_groups(commands "${subcommand_lines}" "^  ([A-Za-z][A-Za-z0-9_-]*)( |$)")
if(NOT commands)
  message(FATAL_ERROR "zpkhost --help lists no subcommands")
endif()

set(missing "")
set(every_option "")
set(pages "${default_page}")
foreach(command "" ${commands})
  if(command STREQUAL "")
    set(help "${top_help}")
    set(shown "zpkhost")
  else()
    zpkhost_output(help ${command} --help)
    set(shown "zpkhost ${command}")
  endif()
  set(page "${default_page}")
  if(DEFINED page_of_${command})
    set(page "${page_of_${command}}")
  endif()
  list(APPEND pages "${page}")
  if(NOT EXISTS "${DOCS_DIR}/${page}")
    list(APPEND missing "docs/${page} is missing, the page of `${shown}`")
    continue()
  endif()
  file(READ "${DOCS_DIR}/${page}" text)
  option_names(names "${help}")
  list(APPEND every_option ${names})
  foreach(name IN LISTS names)
    mentions(found "${text}" "${name}")
    if(NOT found)
      list(APPEND missing "docs/${page} does not mention ${name} of `${shown}`")
    endif()
  endforeach()
endforeach()

list(REMOVE_DUPLICATES pages)
set(stale "")
foreach(page IN LISTS pages)
  if(NOT EXISTS "${DOCS_DIR}/${page}")
    continue()
  endif()
  file(READ "${DOCS_DIR}/${page}" text)
  words_matching(written "${text}" "--[a-z][a-z0-9-]*")
  foreach(name IN LISTS written)
    if(NOT name IN_LIST every_option)
      list(APPEND stale "docs/${page} mentions ${name}, which no zpkhost command has")
    endif()
  endforeach()
endforeach()

set(problems ${missing} ${stale})
if(problems)
  list(JOIN problems "\n  " text)
  message(FATAL_ERROR "The docs and zpkhost's options differ:\n  ${text}")
endif()
list(JOIN commands ", " command_text)
message(STATUS "every option of zpkhost and of its commands (${command_text}) is documented")
