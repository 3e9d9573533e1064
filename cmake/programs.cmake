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
  # The C++ runtime linked in, so that a program starts as a C program does, without
  # loading libstdc++ (the sanitizer tree keeps its runtime as it is).
  if(NOT MORVANE_SANITIZE)
    target_link_options(${name} PRIVATE -static-libstdc++ -static-libgcc)
  endif()
endfunction()

# morvane_c_program(NAME SOURCES... [STACK BYTES]): builds a C program into the
# executable NAME. morvane-cc translates all its C files together (the program has one
# static data area) into the C++ of the program dialect, which builds as any program.
function(morvane_c_program name)
  cmake_parse_arguments(PARSE_ARGV 1 C "" "STACK" "")
  morvane_translate_c(${name} "${C_STACK}" cpp ${C_UNPARSED_ARGUMENTS})
  morvane_program(${name} "${cpp}")
endfunction()

# Translates the C program NAME (its stack BYTES, empty for 4096) into a C++ file in the
# current binary directory, whose path goes into OUT_VARIABLE.
function(morvane_translate_c name stack out_variable)
  if(NOT stack)
    set(stack 4096)
  endif()
  set(cpp "${CMAKE_CURRENT_BINARY_DIR}/${name}.from-c.cpp")
  set(depends "")
  foreach(source IN LISTS ARGN)
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}" OUTPUT_VARIABLE full)
    list(APPEND depends "${full}")
  endforeach()
  # The translation reads the library's C headers too; in Morvane's own source tree they
  # change with it (an installation's stay as installed).
  file(GLOB c_headers CONFIGURE_DEPENDS "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../include/morvane/c/*.h")
  # The sources are named as written, relative to the directory of the CMakeLists.txt:
  # fault messages and assert name a file so.
  add_custom_command(OUTPUT "${cpp}"
    COMMAND Morvane::morvane-cc --emit-cpp --name ${name} --stack ${stack} -o "${cpp}" ${ARGN}
    DEPENDS ${depends} ${c_headers} Morvane::morvane-cc
    WORKING_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}"
    COMMENT "Translating the C program ${name}"
    VERBATIM)
  set(${out_variable} "${cpp}" PARENT_SCOPE)
endfunction()
