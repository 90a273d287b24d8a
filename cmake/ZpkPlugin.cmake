# zpk_add_plugin(NAME <name> TABLE <functions.inc> | FUNCTIONS <names...>
#                [QUERIES <query exports...>] [EXTRA_EXPORTS <...>] [NO_EXPORT_TEST]
#                [REFERENCE <functions.md>] SOURCES <sources...>)
#
# Makes a plug-in module of this interface: a loadable module named exactly <name> (no "lib"
# prefix: <name>.so, <name>.dll), compiled with the floating-point rules the results depend on, and
# exporting exactly its query entry points, any EXTRA_EXPORTS, and every calculation function.
#
# TABLE: a C++ plug-in's table file (rows of zpk/plugin.hpp) is the one list of what it offers, and
# the export list of the linker is read from it: the name of every ZPK_FUNCTION and
# ZPK_FUNCTION_ARGS row; ZPKInfo and ZPKNthFunction; ZPKNthArg when a row is ZPK_FUNCTION_ARGS;
# ZPKNthCustomString when the table has ZPK_CHOICES rows; DLLMAIN when it has the
# ZPK_LOAD_NOTIFICATION row. The compiler is told the same
# (ZPK_EXPORTS_NTH_ARG, ZPK_EXPORTS_NTH_CUSTOM_STRING), and ZPK_DEFINE_QUERIES defines exactly those
# queries and fails the build where the table's lists disagree. ZPK_TABLE_FILE names the table for
# zpk/table_lists.inc, zpk/table_rows.inc and zpk/table_entry_points.inc, which expand it into the
# registration.
#
# FUNCTIONS: a plug-in without a table (a C one written against zpk.h) names its calculation
# functions here and its query entry points in QUERIES (ZPKInfo and ZPKNthFunction when left out).
#
# QUERIES with TABLE replaces what the table calls for: only for a test plug-in that exports the
# wrong queries on purpose.
#
# REFERENCE: the prose reference of the functions (what each computes, its arguments, its lookback;
# the form is described in zpkhost's runner/function_reference.hpp), copied beside the built module
# as <name>.md, where `zpkhost info <name> FUNCTION` reads it; the target property ZPK_REFERENCE
# names it for the install.
#
# Sets <name>_EXPORTS (in the caller's scope) to the list of exported names, the target property
# ZPK_TABLE of a TABLE plug-in to its table file (for tests that read the table too), and adds the test
# <name>_exports (run by ctest where testing is enabled) that reads the built module with binutils:
# exactly those exports, undecorated; on 32-bit x86 each one's callee-clears return; on Windows
# nothing imported but system DLLs. NO_EXPORT_TEST leaves the test out.

# The entry points of zpk.h besides the calculation functions: the queries and the load notification.
set(ZPK_QUERY_ENTRY_POINTS ZPKInfo ZPKNthFunction ZPKNthArg ZPKNthCustomString DLLMAIN)

# zpk_read_table(<table> <functions_var> <queries_var>): the calculation functions of a table file,
# in query order, and the other entry points it calls for (the queries, and DLLMAIN for a
# ZPK_LOAD_NOTIFICATION row).
function(zpk_read_table table functions_var queries_var)
  file(STRINGS "${table}" rows REGEX "^[ \t]*ZPK_(FUNCTION|FUNCTION_ARGS|CHOICES|LOAD_NOTIFICATION)\\(")
  set(functions "")
  set(queries ZPKInfo ZPKNthFunction)
  set(with_args FALSE)
  set(with_choices FALSE)
  set(notification "")
  foreach(row IN LISTS rows)
    if(row MATCHES "^[ \t]*ZPK_CHOICES\\(")
      set(with_choices TRUE)
      continue()
    endif()
    if(row MATCHES "^[ \t]*ZPK_LOAD_NOTIFICATION\\(")
      if(NOT row MATCHES "^[ \t]*ZPK_LOAD_NOTIFICATION\\([ \t]*DLLMAIN[ \t]*\\)")
        message(FATAL_ERROR "${table}: the load notification is exported as DLLMAIN: ${row}")
      endif()
      set(notification DLLMAIN)
      continue()
    endif()
    if(NOT row MATCHES "^[ \t]*ZPK_FUNCTION(_ARGS)?\\([ \t]*([A-Za-z_][A-Za-z0-9_]*)[ \t]*,")
      message(FATAL_ERROR "${table}: a function row starts with its export name: ${row}")
    endif()
    if(CMAKE_MATCH_1)
      set(with_args TRUE)
    endif()
    list(APPEND functions "${CMAKE_MATCH_2}")
  endforeach()
  if(NOT functions)
    message(FATAL_ERROR "${table} has no ZPK_FUNCTION or ZPK_FUNCTION_ARGS row")
  endif()
  if(with_args)
    list(APPEND queries ZPKNthArg)
  endif()
  if(with_choices)
    list(APPEND queries ZPKNthCustomString)
  endif()
  list(APPEND queries ${notification})
  set(${functions_var} "${functions}" PARENT_SCOPE)
  set(${queries_var} "${queries}" PARENT_SCOPE)
endfunction()

# Floating-point rules of every plug-in: no contraction into fused multiply-adds, no fast-math, and
# SSE2 arithmetic on 32-bit x86 (x87 extended precision changes results).
function(zpk_numeric_flags target)
  if(MSVC)
    target_compile_options(${target} PRIVATE /fp:precise)
    if(CMAKE_SIZEOF_VOID_P EQUAL 4)
      target_compile_options(${target} PRIVATE /arch:SSE2)
    endif()
  else()
    target_compile_options(${target} PRIVATE -ffp-contract=off -fno-fast-math)
    if(CMAKE_SIZEOF_VOID_P EQUAL 4 AND CMAKE_SYSTEM_PROCESSOR MATCHES "^(i.86|x86|AMD64|x86_64)$")
      target_compile_options(${target} PRIVATE -msse2 -mfpmath=sse)
    endif()
  endif()
endfunction()

function(zpk_add_plugin)
  cmake_parse_arguments(PARSE_ARGV 0 ARG "NO_EXPORT_TEST" "NAME;TABLE;REFERENCE"
                        "FUNCTIONS;QUERIES;EXTRA_EXPORTS;SOURCES")
  if(NOT ARG_NAME OR NOT ARG_SOURCES OR (NOT ARG_TABLE AND NOT ARG_FUNCTIONS) OR
     (ARG_TABLE AND ARG_FUNCTIONS))
    message(FATAL_ERROR "zpk_add_plugin needs NAME, SOURCES, and TABLE or FUNCTIONS (not both)")
  endif()
  if(ARG_TABLE)
    get_filename_component(table "${ARG_TABLE}" ABSOLUTE)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${table}")
    zpk_read_table("${table}" functions queries)
  else()
    set(functions ${ARG_FUNCTIONS})
    set(queries ZPKInfo ZPKNthFunction)
  endif()
  if(ARG_QUERIES)
    foreach(query IN LISTS ARG_QUERIES)
      if(NOT query IN_LIST ZPK_QUERY_ENTRY_POINTS)
        message(FATAL_ERROR "zpk_add_plugin(${ARG_NAME}): ${query} is not a query entry point "
                            "(${ZPK_QUERY_ENTRY_POINTS})")
      endif()
    endforeach()
    set(queries ${ARG_QUERIES})
  endif()
  set(exports ${queries} ${ARG_EXTRA_EXPORTS} ${functions})
  list(REMOVE_DUPLICATES exports)

  add_library(${ARG_NAME} MODULE ${ARG_SOURCES})
  target_link_libraries(${ARG_NAME} PRIVATE ZPK::interface)
  target_include_directories(${ARG_NAME} PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}")
  set_target_properties(${ARG_NAME} PROPERTIES
    PREFIX ""
    OUTPUT_NAME "${ARG_NAME}"
    CXX_VISIBILITY_PRESET hidden
    C_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  zpk_numeric_flags(${ARG_NAME})
  if(ARG_TABLE)
    target_compile_definitions(${ARG_NAME} PRIVATE "ZPK_TABLE_FILE=\"${table}\"")
    set_target_properties(${ARG_NAME} PROPERTIES ZPK_TABLE "${table}")
  endif()
  # What ZPK_DEFINE_QUERIES defines: the queries of the export list.
  foreach(query_flag ZPKNthArg=NTH_ARG ZPKNthCustomString=NTH_CUSTOM_STRING)
    string(REPLACE "=" ";" query_flag "${query_flag}")
    list(GET query_flag 0 query)
    list(GET query_flag 1 flag)
    if(query IN_LIST queries)
      target_compile_definitions(${ARG_NAME} PRIVATE ZPK_EXPORTS_${flag}=1)
    else()
      target_compile_definitions(${ARG_NAME} PRIVATE ZPK_EXPORTS_${flag}=0)
    endif()
  endforeach()

  set(gen "${CMAKE_CURRENT_BINARY_DIR}/${ARG_NAME}_exports")
  if(WIN32)
    set(def "LIBRARY ${ARG_NAME}.dll\nEXPORTS\n")
    foreach(name IN LISTS exports)
      string(APPEND def "    ${name}\n")
    endforeach()
    file(CONFIGURE OUTPUT "${gen}.def" CONTENT "${def}")
    target_sources(${ARG_NAME} PRIVATE "${gen}.def")
    if(MINGW)
      # The C and C++ runtimes go into the DLL: it must load on a machine that has only Windows.
      target_link_options(${ARG_NAME} PRIVATE -static -static-libgcc -static-libstdc++
                          -Wl,--enable-stdcall-fixup)
    endif()
  else()
    set(script "{\n  global:\n")
    foreach(name IN LISTS exports)
      string(APPEND script "    ${name};\n")
    endforeach()
    string(APPEND script "  local:\n    *;\n};\n")
    file(CONFIGURE OUTPUT "${gen}.map" CONTENT "${script}")
    target_link_options(${ARG_NAME} PRIVATE "LINKER:--version-script=${gen}.map"
                        "LINKER:--no-undefined")
    set_property(TARGET ${ARG_NAME} APPEND PROPERTY LINK_DEPENDS "${gen}.map")
  endif()

  if(ARG_REFERENCE)
    zpk_add_reference(${ARG_NAME} "${ARG_REFERENCE}")
  endif()

  if(NOT ARG_NO_EXPORT_TEST)
    zpk_add_export_test(${ARG_NAME} "${exports}")
  endif()
  set(${ARG_NAME}_EXPORTS "${exports}" PARENT_SCOPE)
endfunction()

# The reference file beside the module, brought up to date on every build of the module.
function(zpk_add_reference name reference)
  get_filename_component(reference "${reference}" ABSOLUTE)
  set(beside "$<TARGET_FILE_DIR:${name}>/${name}.md")
  add_custom_target(${name}_reference
    COMMAND "${CMAKE_COMMAND}" -E make_directory "$<TARGET_FILE_DIR:${name}>"
    COMMAND "${CMAKE_COMMAND}" -E copy_if_different "${reference}" "${beside}"
    DEPENDS "${reference}"
    COMMENT "" VERBATIM)
  add_dependencies(${name} ${name}_reference)
  set_target_properties(${name} PROPERTIES ZPK_REFERENCE "${reference}")
endfunction()

# Argument bytes each entry point removes on 32-bit x86: the queries by their signatures, the load
# notification (module, reason, reserved), and six record pointers for every calculation function.
set(ZPK_QUERY_RET_BYTES "ZPKInfo=4,ZPKNthFunction=8,ZPKNthArg=12,ZPKNthCustomString=16,DLLMAIN=12")
set(ZPK_CALCULATION_RET_BYTES 24)
set(ZPK_CHECK_MODULE_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/ZpkCheckModule.cmake")

function(zpk_add_export_test name exports)
  if(NOT CMAKE_OBJDUMP OR NOT CMAKE_NM)
    message(STATUS "zpk_add_plugin: no binutils found, so no export test for ${name}")
    return()
  endif()
  if(WIN32)
    set(format PE)
  else()
    set(format ELF)
  endif()
  set(ret_args "")
  if(CMAKE_SIZEOF_VOID_P EQUAL 4 AND CMAKE_SYSTEM_PROCESSOR MATCHES "^(i.86|x86)$")
    set(ret_args "-DRET_BYTES=${ZPK_QUERY_RET_BYTES}" "-DDEFAULT_RET_BYTES=${ZPK_CALCULATION_RET_BYTES}")
  endif()
  add_test(NAME ${name}_exports
           COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${CMAKE_OBJDUMP} -DNM=${CMAKE_NM} -DFORMAT=${format}
                   -DFILE=$<TARGET_FILE:${name}> "-DEXPORTS=${exports}" ${ret_args}
                   -P "${ZPK_CHECK_MODULE_SCRIPT}")
endfunction()
