# Header-only libraries of the build machine for the Windows cross builds.
#
# zpkhost uses CLI11 and nlohmann-json, which Debian installs for the build machine only
# (/usr/include/CLI, /usr/include/nlohmann). A MinGW build must not see /usr/include, so their
# headers alone are copied into the build folder and a package configuration for each copy is
# handed to find_package.
if(NOT (CMAKE_CROSSCOMPILING AND WIN32))
  return()
endif()

set(zpk_staged "${CMAKE_BINARY_DIR}/staged")

# zpk_stage_headers(PACKAGE TARGET FOLDER HEADER): copies /usr/include/FOLDER (found by
# FOLDER/HEADER) into the build folder and writes PACKAGEConfig.cmake, which defines TARGET.
function(zpk_stage_headers package target folder header)
  find_path(zpk_${package}_include_dir "${folder}/${header}"
            PATHS /usr/include /usr/local/include NO_CMAKE_FIND_ROOT_PATH NO_DEFAULT_PATH)
  if(NOT zpk_${package}_include_dir)
    message(FATAL_ERROR "${package} headers (${folder}/${header}) not found: "
                        "scripts/packages.sh --install ${ZPK_MINGW_PRESET} installs them")
  endif()
  file(COPY "${zpk_${package}_include_dir}/${folder}" DESTINATION "${zpk_staged}/include")
  file(WRITE "${zpk_staged}/cmake/${package}/${package}Config.cmake"
"if(NOT TARGET ${target})
  add_library(${target} INTERFACE IMPORTED)
  set_target_properties(${target} PROPERTIES
    INTERFACE_COMPILE_FEATURES cxx_std_11
    INTERFACE_INCLUDE_DIRECTORIES \"\${CMAKE_CURRENT_LIST_DIR}/../../include\")
endif()
set(${package}_FOUND TRUE)
")
  set(${package}_DIR "${zpk_staged}/cmake/${package}" CACHE PATH "${package} package for the cross build" FORCE)
endfunction()

zpk_stage_headers(CLI11 CLI11::CLI11 CLI CLI.hpp)
zpk_stage_headers(nlohmann_json nlohmann_json::nlohmann_json nlohmann json.hpp)
