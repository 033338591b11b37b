# uplim_folder_roots(<target> <folder>...): lets <target> include the private
# headers of each named source folder by its path in the tree
# ("core/workspace.hpp"), and those of no other folder. The folders are
# linked into an include root of the target's own in the build tree, so that
# an include of a folder the target may not reach does not build.
function(uplim_folder_roots target)
  set(root ${PROJECT_BINARY_DIR}/include-roots/${target})
  file(MAKE_DIRECTORY ${root})
  foreach(folder IN LISTS ARGN)
    get_filename_component(name ${folder} NAME)
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${root}/${name} SYMBOLIC)
  endforeach()
  target_include_directories(${target} PRIVATE ${root})
endfunction()
