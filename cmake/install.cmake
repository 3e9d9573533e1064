# cmake --install: the three libraries, the public headers, and a package that
# find_package(Morvane) reads, with morvane_program and the loader's source.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)
set(MORVANE_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Morvane)
install(TARGETS morvane morvane_dos morvane_target EXPORT MorvaneTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/morvane DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(EXPORT MorvaneTargets NAMESPACE Morvane:: DESTINATION ${MORVANE_PACKAGE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/MorvaneConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES
  ${PROJECT_SOURCE_DIR}/cmake/MorvaneConfig.cmake
  ${PROJECT_BINARY_DIR}/MorvaneConfigVersion.cmake
  ${PROJECT_SOURCE_DIR}/cmake/programs.cmake
  ${PROJECT_SOURCE_DIR}/platform/loader_main.cpp
  DESTINATION ${MORVANE_PACKAGE_DIR})
