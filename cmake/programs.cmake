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
  # A division that traps in program code (a t_int division by zero) ends as the
  # divide-overflow fault, thrown from the signal handler: GCC's -fnon-call-exceptions
  # lets a trapping instruction throw, so that only the program that trapped ends. (A
  # sanitized morvane_target leaves that division unchecked in targets marked as
  # programs, so that it traps.)
  set_target_properties(${name} PROPERTIES MORVANE_PROGRAM ON)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${name} PRIVATE -fnon-call-exceptions)
    target_compile_definitions(${name} PRIVATE MORVANE_TRAPS_UNWIND=1)
  endif()
  # The C++ runtime linked in, so that a program starts as a C program does, without
  # loading libstdc++ (the sanitizer tree keeps its runtime as it is).
  if(NOT MORVANE_SANITIZE)
    target_link_options(${name} PRIVATE -static-libstdc++ -static-libgcc)
  endif()
endfunction()
