# zpk_npm_package(NAME VERSION OUT_DIR): the npm package NAME at VERSION, taken from the npm
# registry with `npm pack` into the build tree (build/npm/NAME-VERSION/package) and unpacked there,
# once per build folder. Nothing from npm is ever committed: the pinned version is the only thing
# the sources hold. Sets OUT_DIR to the unpacked package's folder, or stops the configure with
# one line saying what is missing.
function(zpk_npm_package name version out_dir)
  set(folder "${PROJECT_BINARY_DIR}/npm/${name}-${version}")
  if(NOT EXISTS "${folder}/package/package.json")
    find_program(ZPK_NPM npm)
    if(NOT ZPK_NPM)
      message(FATAL_ERROR "${name} ${version} comes from the npm registry, and this machine has no npm: install "
                          "Debian's nodejs (and Debian's npm where that nodejs carries none)")
    endif()
    file(REMOVE_RECURSE "${folder}")
    file(MAKE_DIRECTORY "${folder}")
    execute_process(COMMAND "${ZPK_NPM}" pack --silent "${name}@${version}"
                    WORKING_DIRECTORY "${folder}" RESULT_VARIABLE packed OUTPUT_VARIABLE archive
                    ERROR_VARIABLE why OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT packed EQUAL 0 OR NOT EXISTS "${folder}/${archive}")
      string(STRIP "${why}" why)
      message(FATAL_ERROR "npm pack ${name}@${version} failed: ${why}")
    endif()
    file(ARCHIVE_EXTRACT INPUT "${folder}/${archive}" DESTINATION "${folder}")
  endif()
  set(${out_dir} "${folder}/package" PARENT_SCOPE)
endfunction()
