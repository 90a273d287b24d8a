# cmake -DBUILD_DIR=<our build> -DPLUGIN=<a plug-in's source folder> -DMODULE=<its module name>
#       -DEXPORTS=<a;b;c> -DWORK=<scratch folder> -DGENERATOR=<generator> [-DMAKE_PROGRAM=<make>]
#       -DBUILD_TYPE=<config> [-DTOOLCHAIN=<toolchain file>] [-DCXX_COMPILER=<compiler>]
#       [-DC_COMPILER=<compiler>] [-DEMULATOR=<runner>] -DMODE=<run|files> -DNM=<nm>
#       -DOBJDUMP=<objdump> -DCHECK_MODULE=<ZpkCheckModule.cmake> [-DCALLEE_CLEARS=ON]
#       [-DRET_BYTES=<name=N,...>] [-DRUN=<Function;NAME=VALUE...> -DPRICES=<csv> -DEXPECTED=<csv>]
#       [-DOWN_TESTS=ON] -DSOURCE_DIR=<our sources>
#       -P plugin_against_installed_sdk.cmake
#
# What a plug-in author does with the SDK, from scratch in WORK:
#  1. `cmake --install` our build into a fresh prefix;
#  2. copies the plug-in out of our tree and configures it there with find_package(ZPK), finding
#     the package in that prefix and nowhere else;
#  3. builds it;
#  4. reads the module's exports (exactly EXPORTS; with CALLEE_CLEARS the queries' returns as
#     RET_BYTES gives them, six pointers for every other export; and imports) with binutils;
#     MODE run: zpkhost of the prefix checks the module and lists its functions, runs RUN on
#     PRICES and compares the output with EXPECTED, and with OWN_TESTS the plug-in's own tests run.
#     MODE files is for a build whose programs cannot run here (win32).
# The installed package must not refer to our source or build folders.
cmake_minimum_required(VERSION 3.20)

foreach(var BUILD_DIR PLUGIN MODULE EXPORTS WORK GENERATOR BUILD_TYPE MODE SOURCE_DIR NM OBJDUMP
            CHECK_MODULE)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "plugin_against_installed_sdk.cmake needs -D${var}=...")
  endif()
endforeach()

function(run what)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "OUTPUT" "COMMAND")
  list(JOIN ARG_COMMAND " " shown)
  message(STATUS "${what}: ${shown}")
  execute_process(COMMAND ${ARG_COMMAND} OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${what} failed (${rc})\n${out}\n${err}")
  endif()
  if(ARG_OUTPUT)
    set(${ARG_OUTPUT} "${out}" PARENT_SCOPE)
  endif()
endfunction()

set(prefix "${WORK}/prefix")
set(src "${WORK}/src")
set(bin "${WORK}/build")
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")

# ---- 1. Install ---------------------------------------------------------------------------------
run("install" COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${prefix}"
                      --config "${BUILD_TYPE}")
foreach(file zpk/zpk.h zpk/plugin.hpp zpk/table_lists.inc zpk/table_rows.inc
             zpk/table_entry_points.inc)
  if(NOT EXISTS "${prefix}/include/${file}")
    message(FATAL_ERROR "the install has no include/${file}")
  endif()
endforeach()
file(GLOB_RECURSE package_files "${prefix}/*.cmake")
if(NOT package_files)
  message(FATAL_ERROR "the install has no CMake package")
endif()
foreach(file IN LISTS package_files)
  file(READ "${file}" text)
  foreach(ours "${SOURCE_DIR}" "${BUILD_DIR}")
    string(FIND "${text}" "${ours}" at)
    if(NOT at EQUAL -1)
      message(FATAL_ERROR "${file} refers to ${ours}: the installed package must stand alone")
    endif()
  endforeach()
endforeach()

# The package carries the one version number of the SDK, the VERSION file's.
file(READ "${SOURCE_DIR}/VERSION" version)
string(STRIP "${version}" version)
file(GLOB_RECURSE version_file "${prefix}/ZPKConfigVersion.cmake")
if(NOT version_file)
  message(FATAL_ERROR "the install has no ZPKConfigVersion.cmake")
endif()
file(STRINGS "${version_file}" package_version REGEX "^set\\(PACKAGE_VERSION ")
if(NOT package_version STREQUAL "set(PACKAGE_VERSION \"${version}\")")
  message(FATAL_ERROR "the package's version (${package_version}) is not VERSION's ${version}")
endif()

# ---- 2. Configure the plug-in out of our tree ---------------------------------------------------
file(COPY "${PLUGIN}/" DESTINATION "${src}")
set(configure "${CMAKE_COMMAND}" -S "${src}" -B "${bin}" -G "${GENERATOR}"
    "-DCMAKE_BUILD_TYPE=${BUILD_TYPE}"
    # No package registry; which package was found is checked below.
    -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF -DCMAKE_FIND_USE_SYSTEM_PACKAGE_REGISTRY=OFF)
if(MAKE_PROGRAM)
  list(APPEND configure "-DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM}")
endif()
if(TOOLCHAIN)
  # Our cross toolchains confine find_package to the target's root folder, where the prefix is
  # not: a cross build names the package folder itself.
  file(GLOB_RECURSE config "${prefix}/ZPKConfig.cmake")
  if(NOT config)
    message(FATAL_ERROR "the install has no ZPKConfig.cmake")
  endif()
  get_filename_component(config_dir "${config}" DIRECTORY)
  list(APPEND configure "-DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN}" "-DZPK_DIR=${config_dir}")
else()
  list(APPEND configure "-DCMAKE_PREFIX_PATH=${prefix}")
endif()
if(NOT TOOLCHAIN AND CXX_COMPILER)
  list(APPEND configure "-DCMAKE_CXX_COMPILER=${CXX_COMPILER}")
endif()
if(NOT TOOLCHAIN AND C_COMPILER)
  list(APPEND configure "-DCMAKE_C_COMPILER=${C_COMPILER}")
endif()
run("configure ${MODULE}" COMMAND ${configure})
file(STRINGS "${bin}/CMakeCache.txt" zpk_dir REGEX "^ZPK_DIR:")
string(REGEX REPLACE "^ZPK_DIR:[A-Z]+=" "" zpk_dir "${zpk_dir}")
file(REAL_PATH "${zpk_dir}" zpk_dir)
file(REAL_PATH "${prefix}" real_prefix)
string(FIND "${zpk_dir}/" "${real_prefix}/" at)
if(NOT at EQUAL 0)
  message(FATAL_ERROR "find_package(ZPK) found ${zpk_dir}, not the package in ${prefix}")
endif()

# ---- 3. Build ------------------------------------------------------------------------------------
run("build ${MODULE}" COMMAND "${CMAKE_COMMAND}" --build "${bin}" --config "${BUILD_TYPE}")
file(GLOB module "${bin}/${MODULE}.so" "${bin}/${MODULE}.dll" "${bin}/${BUILD_TYPE}/${MODULE}.dll")
if(NOT module)
  message(FATAL_ERROR "the build made no module ${MODULE}.so or ${MODULE}.dll in ${bin}")
endif()
list(GET module 0 module)

# ---- 4. Check the module -------------------------------------------------------------------------
# Exactly the plug-in's entry points, undecorated; on 32-bit x86 each removes its arguments' bytes
# (a calculation takes six pointers); a DLL imports nothing a bare Windows lacks.
if(module MATCHES "\\.dll$")
  set(format PE)
else()
  set(format ELF)
endif()
set(returns "")
if(CALLEE_CLEARS)
  set(returns "-DRET_BYTES=${RET_BYTES}" -DDEFAULT_RET_BYTES=24)
endif()
run("the exports of ${module}"
    COMMAND "${CMAKE_COMMAND}" "-DOBJDUMP=${OBJDUMP}" "-DNM=${NM}" "-DFORMAT=${format}"
            "-DFILE=${module}" "-DEXPORTS=${EXPORTS}" ${returns} -P "${CHECK_MODULE}")

if(MODE STREQUAL "run")
  file(GLOB zpkhost "${prefix}/bin/zpkhost" "${prefix}/bin/zpkhost.exe")
  if(NOT zpkhost)
    message(FATAL_ERROR "the install has no bin/zpkhost")
  endif()
  run("zpkhost check" OUTPUT verdict COMMAND ${EMULATOR} "${zpkhost}" check "${module}")
  message(STATUS "${verdict}")
  run("zpkhost info" OUTPUT info COMMAND ${EMULATOR} "${zpkhost}" info "${module}")
  # Our own modules are installed where the installed zpkhost finds them by name.
  run("zpkhost info ZENOBAR" OUTPUT ours COMMAND ${EMULATOR} "${zpkhost}" info ZENOBAR)
  if(NOT ours MATCHES "^Module: [^\n]*[/\\\\]lib[/\\\\]zpk[/\\\\]modules[/\\\\]ZENOBAR\\.")
    message(FATAL_ERROR "the installed zpkhost did not find ZENOBAR in lib/zpk/modules:\n${ours}")
  endif()
  # With its reference file beside it, which one function's entry is read from.
  run("zpkhost info ZENOBAR MyMov" OUTPUT entry COMMAND ${EMULATOR} "${zpkhost}" info ZENOBAR MyMov)
  if(NOT entry MATCHES "\nLookback:\n")
    message(FATAL_ERROR "the installed zpkhost found no reference file beside ZENOBAR:\n${entry}")
  endif()
  foreach(export IN LISTS EXPORTS)
    if(NOT export MATCHES "^ZPK" AND NOT info MATCHES "${export}")
      message(FATAL_ERROR "zpkhost info does not list ${export}:\n${info}")
    endif()
  endforeach()
  if(RUN)
    # Every bar of the output as the expected file has it (a bar outside the reported range has no
    # value).
    run("zpkhost run" OUTPUT output
        COMMAND ${EMULATOR} "${zpkhost}" run "${module}" ${RUN} --prices "${PRICES}")
    string(REPLACE "\r" "" output "${output}")
    string(REPLACE "\n" ";" actual "${output}")
    list(FILTER actual EXCLUDE REGEX "^$")
    file(STRINGS "${EXPECTED}" expected)
    if(NOT actual STREQUAL expected)
      string(REPLACE ";" "\n  " expected_shown "${expected}")
      string(REPLACE ";" "\n  " actual_shown "${actual}")
      message(FATAL_ERROR "zpkhost run ${RUN}: the output differs\nexpected:\n  ${expected_shown}\n"
                          "zpkhost printed:\n  ${actual_shown}")
    endif()
    # The installed zpkhost draws HTML charts from the library installed beside it, whose license
    # the install and the page carry.
    if(HTML_CHARTS)
      if(NOT EXISTS "${prefix}/share/zpk/lightweight-charts/LICENSE")
        message(FATAL_ERROR "the install has no share/zpk/lightweight-charts/LICENSE")
      endif()
      run("zpkhost run --chart chart.html"
          COMMAND ${EMULATOR} "${zpkhost}" run "${module}" ${RUN} --prices "${PRICES}" --chart "${WORK}/chart.html")
      file(READ "${WORK}/chart.html" page)
      if(NOT page MATCHES "Apache License" OR NOT page MATCHES "LightweightCharts")
        message(FATAL_ERROR "${WORK}/chart.html lacks the charting library or its license")
      endif()
    endif()
  endif()
  if(OWN_TESTS)
    run("${MODULE}'s own tests" COMMAND "${CMAKE_CTEST_COMMAND}" --test-dir "${bin}"
                                        --output-on-failure --no-tests=error -C "${BUILD_TYPE}")
  endif()
endif()
message(STATUS "${MODULE} builds against the installed SDK in ${prefix}")
