# morvane_program(NAME SOURCES...): builds a target program into the executable NAME. The
# executable's host main is the loader, which runs the program on the emulated DOS; the
# program's sources register it with MORVANE_PROGRAM(NAME, stack size).
function(morvane_program name)
  # The loader's source lies beside this file in an installed package, and in
  # platform/ of a source tree.
  set(loader "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/loader_main.cpp")
  if(NOT EXISTS "${loader}")
    set(loader "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../platform/loader_main.cpp")
  endif()
  add_executable(${name} ${ARGN} "${loader}")
  target_compile_definitions(${name} PRIVATE MORVANE_PROGRAM_NAME="${name}")
  target_link_libraries(${name} PRIVATE Morvane::morvane)
endfunction()
