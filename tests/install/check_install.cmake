# Run with cmake -P: build and run the outside program in one of two ways,
# as MODE says. "install": install the current build into a scratch prefix
# and build the outside project against it (find_package); "subproject":
# configure an outside project that adds the source tree with
# add_subdirectory() and build its program with what it links of uplim. Any
# failing step fails the test with that step's output.
file(REMOVE_RECURSE "${WORK_DIR}")
set(prefix "${WORK_DIR}/prefix")
# Every step runs in a folder that holds no table file.
file(MAKE_DIRECTORY "${WORK_DIR}/scratch")

function(run_step what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err
    WORKING_DIRECTORY "${WORK_DIR}/scratch")
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${what} failed (${status}):\n${out}\n${err}")
  endif()
  set(step_output "${out}" PARENT_SCOPE)
endfunction()

if(MODE STREQUAL "subproject")
  # The prefix stays empty: the tables must come from the source tree.
  run_step("configuring the outside project"
    ${CMAKE_COMMAND} -S "${CONSUMER_SOURCE}" -B "${WORK_DIR}/build"
    "-DUPLIM_SOURCE_DIR=${UPLIM_SOURCE_DIR}" "-DCMAKE_INSTALL_PREFIX=${prefix}"
    "-DCMAKE_CXX_COMPILER=${CXX_COMPILER}")
  run_step("building the outside project"
    ${CMAKE_COMMAND} --build "${WORK_DIR}/build" --target uplim_consumer --parallel 4)
else()
  run_step("cmake --install" ${CMAKE_COMMAND} --install "${UPLIM_BUILD_DIR}" --prefix "${prefix}")
  run_step("configuring the outside project"
    ${CMAKE_COMMAND} -S "${CONSUMER_SOURCE}" -B "${WORK_DIR}/build"
    "-DCMAKE_PREFIX_PATH=${prefix}" "-DCMAKE_CXX_COMPILER=${CXX_COMPILER}"
    "-DCMAKE_CXX_FLAGS=${CONSUMER_FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${CONSUMER_FLAGS}")
  run_step("building the outside project" ${CMAKE_COMMAND} --build "${WORK_DIR}/build")
endif()
run_step("running the outside program"
  ${CMAKE_COMMAND} -E env --unset=UPLIM_TABLES "${WORK_DIR}/build/uplim_consumer")
message(STATUS "outside program wrote:\n${step_output}")

if(MODE STREQUAL "install")
  # A program of uplim::core alone computes a limit and carries none of the
  # faithful layer's process-wide storage: the blocks of the table routines
  # and of the solver, and the solver's trace switches. The same names are
  # defined in the installed faithful library, so that a name misspelt here
  # fails the test instead of passing it.
  run_step("running the core-only program"
    ${CMAKE_COMMAND} -E env --unset=UPLIM_TABLES "${WORK_DIR}/build/uplim_core_consumer")
  message(STATUS "core-only program wrote:\n${step_output}")
  set(storage fupcom upperlimcom cmaxinfcom cmaxinf_switches table2 y_vs_clfcom
    y_vs_clf_state y_vs_clf_table4 cltab conflev_state cltabnew conflevnew_state xcl4 cinfcom
    cinf_state cinf_table4 manifest_check_state detail::upperlim_debug detail::fup_debug2)
  run_step("listing the core-only program's symbols" ${NM} -C "${WORK_DIR}/build/uplim_core_consumer")
  set(program_symbols "${step_output}")
  file(GLOB faithful_library "${prefix}/lib*/libuplim_faithful.a")
  run_step("listing the faithful library's symbols" ${NM} -C ${faithful_library})
  set(faithful_symbols "${step_output}")
  foreach(name IN LISTS storage)
    set(defined "[0-9a-f]+ [BbDd] uplim::${name}\n")
    if(NOT faithful_symbols MATCHES "${defined}")
      message(FATAL_ERROR "the faithful library defines no uplim::${name}")
    endif()
    if(program_symbols MATCHES "${defined}")
      message(FATAL_ERROR "the program of uplim::core alone carries uplim::${name}")
    endif()
  endforeach()
endif()
file(REMOVE_RECURSE "${WORK_DIR}")
