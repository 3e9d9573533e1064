# morvane_program(NAME SOURCES...): builds the target programs of SOURCES into the
# executable NAME. The executable's host main is the loader, which runs the program NAME
# on the emulated DOS; every program of SOURCES is in it, for system to run. Each other
# program the sources register with MORVANE_PROGRAM(OTHER, stack size), at the start of a
# line, gets an executable OTHER too, made of the same objects and a loader of its own.
# The programs build with the compiler's warnings; whether a warning is an error is left
# to the project that builds them.
function(morvane_program name)
  # The loader's source lies beside this file in an installed package, and in
  # platform/ of a source tree.
  set(loader "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/loader_main.cpp")
  if(NOT EXISTS "${loader}")
    set(loader "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../platform/loader_main.cpp")
  endif()
  add_executable(${name} ${ARGN} "${loader}")
  morvane_program_executable(${name} ${name})

  # The other programs: their executables link the objects of NAME but its loader's.
  set(objects "$<FILTER:$<TARGET_OBJECTS:${name}>,EXCLUDE,loader_main\\.cpp\\.o(bj)?$>")
  foreach(source IN LISTS ARGN)
    get_filename_component(path "${source}" ABSOLUTE)
    if(NOT EXISTS "${path}")
      continue()
    endif()
    file(STRINGS "${path}" lines REGEX "^[ \t]*MORVANE_PROGRAM[ \t]*\\(")
    foreach(line IN LISTS lines)
      string(REGEX MATCH "MORVANE_PROGRAM[ \t]*\\([ \t]*([A-Za-z_][A-Za-z0-9_]*)" found "${line}")
      set(other "${CMAKE_MATCH_1}")
      if(other STREQUAL "" OR other STREQUAL name)
        continue()
      endif()
      if(TARGET ${other})
        message(FATAL_ERROR "morvane_program(${name} ...): ${source} registers the program "
                            "${other}, which already has an executable; a program belongs to "
                            "one morvane_program line")
      endif()
      add_executable(${other} ${objects} "${loader}")
      target_link_libraries(${other} PRIVATE $<TARGET_PROPERTY:${name},LINK_LIBRARIES>)
      morvane_program_executable(${other} ${other})
    endforeach()
  endforeach()
endfunction()

# Sets MORVANE_LINKS_STATIC_PIE (cached) to whether the host links a C++ program as a
# static position-independent executable (it needs the host's static C library).
function(morvane_check_static_pie)
  if(DEFINED MORVANE_LINKS_STATIC_PIE)
    return()
  endif()
  include(CheckCXXSourceCompiles)
  set(CMAKE_REQUIRED_LINK_OPTIONS -static-pie)
  set(CMAKE_REQUIRED_QUIET ON)
  check_cxx_source_compiles("#include <string>\nint main(int c, char **) { return static_cast<int>(std::to_string(c).size()); }"
                            MORVANE_LINKS_STATIC_PIE)
endfunction()

# What every program executable has: the loader's program name, the library, the
# compiler's warnings, traps that end as faults and the C++ runtime linked in.
function(morvane_program_executable target program)
  target_compile_definitions(${target} PRIVATE MORVANE_PROGRAM_NAME="${program}")
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  target_link_libraries(${target} PRIVATE Morvane::morvane)
  # A project that names no build type still gets an optimised program.
  get_property(multi_config GLOBAL PROPERTY GENERATOR_IS_MULTI_CONFIG)
  if(NOT multi_config AND NOT CMAKE_BUILD_TYPE)
    target_compile_options(${target} PRIVATE -O2)
  endif()
  # A division that traps in program code (a t_int division by zero) ends as the
  # divide-overflow fault, thrown from the signal handler: GCC's -fnon-call-exceptions
  # lets a trapping instruction throw, so that only the program that trapped ends. (A
  # sanitized morvane_target leaves that division unchecked in targets marked as
  # programs, so that it traps.)
  set_target_properties(${target} PROPERTIES MORVANE_PROGRAM ON)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -fnon-call-exceptions)
    target_compile_definitions(${target} PRIVATE MORVANE_TRAPS_UNWIND=1)
  endif()
  # The host runtime linked in, so that a program starts without the dynamic loader and
  # maps only the host functions it calls: the whole of it where the host can link a
  # static position-independent executable, else the C++ runtime alone (the sanitizer
  # tree, and a project built on a sanitized installation, keep the runtime as it is).
  get_target_property(target_links Morvane::morvane_target INTERFACE_LINK_OPTIONS)
  if(NOT MORVANE_SANITIZE AND NOT "${target_links}" MATCHES "-fsanitize")
    morvane_check_static_pie()
    if(MORVANE_LINKS_STATIC_PIE)
      target_link_options(${target} PRIVATE -static-pie)
    else()
      target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc)
    endif()
  endif()
  # Only the functions the program reaches: a smaller executable maps fewer pages.
  target_link_options(${target} PRIVATE -Wl,--gc-sections)
endfunction()

# morvane_c_program(NAME SOURCES... [STACK BYTES] [PROGRAM NAME2 SOURCES... [STACK BYTES]]...)
# builds a C program into the executable NAME: morvane-cc translates all its C files
# together (the program has one static data area) into the C++ of the program dialect,
# which builds as any program. With PROGRAM, each program of the line gets its own
# executable, and each holds all of them, so that any can run the others through system.
function(morvane_c_program name)
  # The programs: NAME, then each PROGRAM's, each with its options and sources.
  set(names ${name})
  set(arguments --program ${name})
  set(expect "")
  foreach(argument IN LISTS ARGN)
    if(expect STREQUAL "stack")
      list(APPEND arguments --stack ${argument})
      set(expect "")
    elseif(expect STREQUAL "name")
      list(APPEND names ${argument})
      list(APPEND arguments --program ${argument})
      set(expect "")
    elseif(argument STREQUAL "STACK")
      set(expect "stack")
    elseif(argument STREQUAL "PROGRAM")
      set(expect "name")
    else()
      list(APPEND arguments ${argument})
      list(APPEND sources ${argument})
    endif()
  endforeach()
  morvane_translate_c(${name} "${arguments}" cpp ${sources})
  list(LENGTH names count)
  if(count EQUAL 1)
    morvane_program(${name} "${cpp}")
    return()
  endif()
  # Translated and compiled once, linked into each program's executable.
  add_library(${name}_c_programs OBJECT "${cpp}")
  target_link_libraries(${name}_c_programs PRIVATE Morvane::morvane)
  foreach(program IN LISTS names)
    morvane_program(${program} $<TARGET_OBJECTS:${name}_c_programs>)
  endforeach()
endfunction()

# Translates C programs into a C++ file in the current binary directory (named after
# NAME), whose path goes into OUT_VARIABLE: ARGUMENTS are morvane-cc's (the --program
# groups and their files), SOURCES the C files, for the dependencies.
function(morvane_translate_c name arguments out_variable)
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
    COMMAND Morvane::morvane-cc --emit-cpp -o "${cpp}" ${arguments}
    DEPENDS ${depends} ${c_headers} Morvane::morvane-cc
    WORKING_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}"
    COMMENT "Translating the C program ${name}"
    VERBATIM)
  set(${out_variable} "${cpp}" PARENT_SCOPE)
endfunction()
