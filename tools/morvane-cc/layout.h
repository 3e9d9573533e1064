// Where morvane-cc finds the library: relative to where it lies in an installation, or
// in the build tree it was built in.
#pragma once

#include <string>
#include <vector>

namespace morvane::cc {

struct installation {
  std::string c_headers;               // the library's C headers
  std::string include_dir;             // the library's C++ headers
  std::vector<std::string> libraries;  // morvane, morvane_dos, morvane_target
  std::string loader;                  // the loader's source, each program's host main
};

installation find_installation(const char *argv0);

// The command that compiles the C++ made of the programs into an object file, and the
// one that links it with the loader into the executable of the program `name`.
std::vector<std::string> compile_command(const installation &where, const std::string &source,
                                         const std::string &object);
std::vector<std::string> link_command(const installation &where, const std::string &object,
                                      const std::string &name, const std::string &output);

}  // namespace morvane::cc
