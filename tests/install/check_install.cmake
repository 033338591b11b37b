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
file(REMOVE_RECURSE "${WORK_DIR}")
