# Compile and link options of this project's own targets. They are set on
# each target, not on the directory, so that a project that adds uplim with
# add_subdirectory() keeps its own flags, and a target added to any folder
# gets them without being named here: uplim_apply_build_options walks the
# folders once every target is declared.
#
# Results must follow the written order of operations: no contraction into
# fused multiply-adds, no value-changing optimisations.
set(UPLIM_COMPILE_OPTIONS -Wall -Wextra -ffp-contract=off -fno-fast-math)
set(UPLIM_LINK_OPTIONS "")
if(UPLIM_SANITIZE)
  list(APPEND UPLIM_COMPILE_OPTIONS -fsanitize=address,undefined -fno-omit-frame-pointer
       -fno-sanitize-recover=undefined)
  list(APPEND UPLIM_LINK_OPTIONS -fsanitize=address,undefined)
endif()
if(UPLIM_FUZZ)
  list(APPEND UPLIM_COMPILE_OPTIONS -fsanitize=fuzzer-no-link,address,undefined
       -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  list(APPEND UPLIM_LINK_OPTIONS -fsanitize=address,undefined)
endif()
if(UPLIM_THREAD_SANITIZE)
  list(APPEND UPLIM_COMPILE_OPTIONS -fsanitize=thread -fno-omit-frame-pointer)
  list(APPEND UPLIM_LINK_OPTIONS -fsanitize=thread)
endif()

# The options go first (BEFORE), ahead of what a target adds itself, as
# directory options would.
function(uplim_apply_build_options folder)
  get_property(targets DIRECTORY "${folder}" PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$")
      target_compile_options(${target} BEFORE PRIVATE ${UPLIM_COMPILE_OPTIONS})
      if(NOT type STREQUAL "STATIC_LIBRARY" AND NOT type STREQUAL "OBJECT_LIBRARY"
         AND UPLIM_LINK_OPTIONS)
        target_link_options(${target} BEFORE PRIVATE ${UPLIM_LINK_OPTIONS})
      endif()
    endif()
  endforeach()
  get_property(subfolders DIRECTORY "${folder}" PROPERTY SUBDIRECTORIES)
  foreach(subfolder IN LISTS subfolders)
    uplim_apply_build_options("${subfolder}")
  endforeach()
endfunction()
