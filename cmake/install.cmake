# Installs the libraries, the public headers and a CMake package, so that an
# outside project can do find_package(uplim) and link uplim::core,
# uplim::faithful, uplim::analysis, uplim::models or uplim::uplim (the core
# and the faithful layer together), and uplim::sha256 (OpenSSL's libcrypto)
# for the manifests' checksums. uplim::engine comes along as what they stand on.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set_target_properties(uplim PROPERTIES EXPORT_NAME uplim)
set_target_properties(uplim_engine PROPERTIES EXPORT_NAME engine)
set_target_properties(uplim_core PROPERTIES EXPORT_NAME core)
set_target_properties(uplim_faithful PROPERTIES EXPORT_NAME faithful)
set_target_properties(uplim_sha256 PROPERTIES EXPORT_NAME sha256)
install(TARGETS uplim uplim_engine uplim_core uplim_faithful uplim_sha256 EXPORT uplimTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
# Each floor keeps its public headers in a folder of its own; installed, they
# form one include/uplim.
install(DIRECTORY engine/include/uplim core/include/uplim faithful/include/uplim
  digest/include/uplim include/uplim DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
# The shipped tables and their manifest, where TableSet::default_folder finds them.
install(DIRECTORY data/ DESTINATION ${CMAKE_INSTALL_DATADIR}/uplim/tables
  FILES_MATCHING PATTERN "*.txt")
install(EXPORT uplimTargets NAMESPACE uplim::
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/uplim)

set(UPLIM_TABLES_INSTALL_DIR ${CMAKE_INSTALL_DATADIR}/uplim/tables)
configure_package_config_file(cmake/uplimConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/uplimConfig.cmake
  INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/uplim
  PATH_VARS UPLIM_TABLES_INSTALL_DIR)
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/uplimConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/uplimConfig.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/uplimConfigVersion.cmake
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/uplim)
