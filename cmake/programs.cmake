# morvane_program(NAME SOURCES...): builds a target program into bin/NAME. The
# executable's host main is the loader, which runs the program on the emulated DOS.
function(morvane_program name)
  add_executable(${name} ${ARGN} ${PROJECT_SOURCE_DIR}/platform/loader_main.cpp)
  target_compile_definitions(${name} PRIVATE MORVANE_PROGRAM_NAME="${name}")
  target_link_libraries(${name} PRIVATE morvane)
endfunction()
