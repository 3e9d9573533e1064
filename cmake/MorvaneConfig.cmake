# find_package(Morvane): the libraries as Morvane::morvane (with Morvane::morvane_dos and
# Morvane::morvane_target), and morvane_program(NAME SOURCES...) to build a program.
include(${CMAKE_CURRENT_LIST_DIR}/MorvaneTargets.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/programs.cmake)
