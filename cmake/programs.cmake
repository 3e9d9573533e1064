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
  # A project that names no build type still gets an optimised program.
  get_property(multi_config GLOBAL PROPERTY GENERATOR_IS_MULTI_CONFIG)
  if(NOT multi_config AND NOT CMAKE_BUILD_TYPE)
    target_compile_options(${name} PRIVATE -O2)
  endif()
  # The C++ runtime linked in, so that a program starts as a C program does, without
  # loading libstdc++ (the sanitizer tree keeps its runtime as it is).
  if(NOT MORVANE_SANITIZE)
    target_link_options(${name} PRIVATE -static-libstdc++ -static-libgcc)
  endif()
  # Only the functions the program reaches: a smaller executable maps fewer pages.
  target_link_options(${name} PRIVATE -Wl,--gc-sections)
endfunction()
