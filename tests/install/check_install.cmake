# Run with cmake -P: install, build the outside project against the install,
# run it. Any failing step fails the test with that step's output.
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

run_step("cmake --install" ${CMAKE_COMMAND} --install "${UPLIM_BUILD_DIR}" --prefix "${prefix}")
run_step("configuring the outside project"
  ${CMAKE_COMMAND} -S "${CONSUMER_SOURCE}" -B "${WORK_DIR}/build"
  "-DCMAKE_PREFIX_PATH=${prefix}" "-DCMAKE_CXX_COMPILER=${CXX_COMPILER}"
  "-DCMAKE_CXX_FLAGS=${CONSUMER_FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${CONSUMER_FLAGS}")
run_step("building the outside project" ${CMAKE_COMMAND} --build "${WORK_DIR}/build")
run_step("running the outside program"
  ${CMAKE_COMMAND} -E env --unset=UPLIM_TABLES "${WORK_DIR}/build/uplim_consumer")
message(STATUS "outside program wrote:\n${step_output}")
file(REMOVE_RECURSE "${WORK_DIR}")
