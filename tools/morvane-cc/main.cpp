// morvane-cc: makes a Morvane program of C90 source files.
//   morvane-cc [-o OUT] [--stack N] [--name NAME] [-I DIR] [-D NAME[=V]] [-U NAME] FILE.c...
//   morvane-cc --emit-cpp [-o OUT.cpp] ... FILE.c...      (the C++ it makes)
//   morvane-cc [-o DIR] --program NAME [--stack N] FILE.c... --program NAME2 FILE.c...
//       several programs in one set of executables DIR/NAME, DIR/NAME2, ..., each able to
//       run the others through system()
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "emitter.h"
#include "layout.h"
#include "parse.h"

namespace {

namespace fs = std::filesystem;
using namespace morvane::cc;

constexpr const char *usage_text =
    "usage: morvane-cc [-o OUT] [--stack N] [--name NAME] [--emit-cpp] [-I DIR] "
    "[-D NAME[=VALUE]] [-U NAME] FILE.c...\n"
    "       morvane-cc [-o DIR] --program NAME [--stack N] FILE.c... [--program NAME2 ...]\n";

int usage() {
  std::fputs(usage_text, stderr);
  return 2;
}

// One program: its options and its C files.
struct program_group {
  program_options program;
  std::vector<std::string> files;
  bool named = false;  // by --program
};

struct command_line {
  std::vector<program_group> groups{1};
  std::string output;
  bool emit_cpp = false;
  bool help = false;
  parse_options parse;
};

// Reads the options; false (with a message) for one it does not know or a bad value.
bool read_command_line(int argc, char **argv, command_line &c) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&](const std::string &option) -> std::string {
      if (a.size() > option.size()) return a.substr(option.size());
      if (i + 1 >= argc) throw std::runtime_error(option + " needs a value");
      return argv[++i];
    };
    if (a == "--help" || a == "-h") {
      c.help = true;
    } else if (a == "--emit-cpp") {
      c.emit_cpp = true;
    } else if (a == "-o") {
      c.output = value("-o");
    } else if (a == "--stack" || a.rfind("--stack=", 0) == 0) {
      std::string v = a == "--stack" ? value("--stack") : a.substr(8);
      char *end = nullptr;
      unsigned long n = std::strtoul(v.c_str(), &end, 10);
      if (v.empty() || *end || n < 256 || n > 0xFFF0)
        throw std::runtime_error("--stack takes a number of bytes from 256 to 65520, not '" + v +
                                 "'");
      c.groups.back().program.stack = static_cast<unsigned>(n);
    } else if (a == "--name" || a.rfind("--name=", 0) == 0) {
      c.groups.back().program.name = a == "--name" ? value("--name") : a.substr(7);
    } else if (a == "--program" || a.rfind("--program=", 0) == 0) {
      program_group g;
      g.program.name = a == "--program" ? value("--program") : a.substr(10);
      g.named = true;
      if (c.groups.size() == 1 && c.groups[0].files.empty() && !c.groups[0].named) {
        g.program.stack = c.groups[0].program.stack;
        c.groups[0] = g;
      } else {
        c.groups.push_back(g);
      }
    } else if (a.rfind("-I", 0) == 0) {
      c.parse.include_dirs.push_back(value("-I"));
    } else if (a.rfind("-D", 0) == 0) {
      c.parse.macros.push_back("-D" + value("-D"));
    } else if (a.rfind("-U", 0) == 0) {
      c.parse.macros.push_back("-U" + value("-U"));
    } else if (!a.empty() && a[0] == '-') {
      throw std::runtime_error("unknown option '" + a + "'");
    } else {
      c.groups.back().files.push_back(a);
    }
  }
  if (c.help) return true;
  if (c.groups.size() == 1 && !c.groups[0].named && c.groups[0].files.empty())
    throw std::runtime_error("no C files given");
  for (const program_group &g : c.groups)
    if (g.files.empty())
      throw std::runtime_error("no C files for the program '" + g.program.name + "'");
  return true;
}

// A lone program's name: what --name says, else the output's file name, else the first
// source's, without an extension.
std::string program_name(const command_line &c) {
  const program_group &g = c.groups.front();
  std::string n = g.program.name;
  if (n.empty())
    n = fs::path(c.output.empty() || c.emit_cpp ? g.files.front() : c.output).stem().string();
  return n;
}

int run_compiler(const std::vector<std::string> &args) {
  std::vector<char *> argv;
  for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
  pid_t child = fork();
  if (child < 0) return 1;
  if (child == 0) {
    execvp(argv[0], argv.data());
    std::perror(argv[0]);
    _exit(127);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

}  // namespace

int main(int argc, char **argv) {
  command_line c;
  try {
    read_command_line(argc, argv, c);
  } catch (const std::exception &e) {
    std::fprintf(stderr, "morvane-cc: %s\n", e.what());
    return usage();
  }
  if (c.help) {
    std::fputs(usage_text, stdout);
    return 0;
  }
  if (c.groups.front().files.empty()) return usage();
  bool several = c.groups.size() > 1;
  if (!several) {
    if (!c.emit_cpp && c.output.empty())
      c.output = fs::path(c.groups[0].files.front()).stem().string();
    c.groups[0].program.name = program_name(c);
  }

  installation where = find_installation(argv[0]);
  if (where.c_headers.empty()) {
    std::fprintf(stderr,
                 "morvane-cc: the library's C headers are not where morvane-cc expects them\n");
    return 1;
  }
  c.parse.c_headers = where.c_headers;

  // Each program is translated on its own: its units together, into a namespace of its
  // own; all of them go into one C++ file.
  std::ostringstream cpp;
  bool ok = true;
  std::vector<std::unique_ptr<translation_unit>> units;
  for (const program_group &g : c.groups) {
    std::vector<translation_unit *> list;
    bool parsed = true;
    for (const std::string &f : g.files) {
      auto u = parse_c_file(f, c.parse);
      if (!u) {
        parsed = false;
        continue;
      }
      list.push_back(u.get());
      units.push_back(std::move(u));
    }
    if (!parsed) {
      ok = false;
      continue;
    }
    ok = emit_program(list, g.program, cpp) && ok;
  }
  if (!ok) return 1;

  if (c.emit_cpp) {
    if (c.output.empty()) {
      std::cout << cpp.str();
    } else {
      std::ofstream out(c.output);
      out << cpp.str();
      if (!out) {
        std::fprintf(stderr, "morvane-cc: cannot write %s\n", c.output.c_str());
        return 1;
      }
    }
    return 0;
  }

  // The C++ is compiled with the toolchain that built the library, against it: once,
  // then linked into each program's executable.
  std::error_code ec;
  fs::path dir = fs::temp_directory_path() / ("morvane-cc-" + std::to_string(getpid()));
  fs::create_directories(dir, ec);
  fs::path source = dir / "programs.cpp";
  {
    std::ofstream out(source);
    out << cpp.str();
  }
  fs::path object = dir / "programs.o";
  if (run_compiler(compile_command(where, source.string(), object.string())) != 0) {
    std::fprintf(stderr,
                 "morvane-cc: the C++ made of the program did not build; it is kept in %s\n",
                 source.c_str());
    return 1;
  }
  if (several && !c.output.empty()) fs::create_directories(c.output, ec);
  for (const program_group &g : c.groups) {
    std::string out = several
                          ? (fs::path(c.output.empty() ? "." : c.output) / g.program.name).string()
                          : c.output;
    if (run_compiler(link_command(where, object.string(), g.program.name, out)) != 0) {
      std::fprintf(stderr, "morvane-cc: linking %s failed\n", out.c_str());
      return 1;
    }
  }
  fs::remove_all(dir, ec);
  return 0;
}
