#include "layout.h"

#include <filesystem>

namespace morvane::cc {

namespace {

namespace fs = std::filesystem;

// Split at '|', the separator of the lists CMake bakes in.
std::vector<std::string> split_list(const std::string &list) {
  std::vector<std::string> r;
  std::string item;
  for (char c : list) {
    if (c == '|') {
      if (!item.empty()) r.push_back(item);
      item.clear();
    } else {
      item += c;
    }
  }
  if (!item.empty()) r.push_back(item);
  return r;
}

}  // namespace

installation find_installation(const char *argv0) {
  std::error_code ec;
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (ec) self = fs::absolute(argv0, ec);
  fs::path prefix = self.parent_path().parent_path();
  installation r;
  fs::path lib = prefix / MORVANE_CC_INSTALL_LIBDIR;
  if (fs::exists(prefix / "include/morvane/c/stdio.h", ec) && fs::exists(lib / "libmorvane.a", ec)) {
    r.c_headers = (prefix / "include/morvane/c").string();
    r.include_dir = (prefix / "include").string();
    for (const char *name : {"libmorvane.a", "libmorvane_dos.a", "libmorvane_target.a"})
      r.libraries.push_back((lib / name).string());
    r.loader = (lib / "cmake/Morvane/loader_main.cpp").string();
    return r;
  }
  // The build tree morvane-cc was built in.
  fs::path source_include = MORVANE_CC_SOURCE_INCLUDE;
  if (fs::exists(source_include / "morvane/c/stdio.h", ec)) {
    r.c_headers = (source_include / "morvane/c").string();
    r.include_dir = source_include.string();
    r.libraries = split_list(MORVANE_CC_BUILD_LIBRARIES);
    r.loader = MORVANE_CC_SOURCE_LOADER;
  }
  return r;
}

std::vector<std::string> compile_command(const installation &where, const std::string &source,
                                         const std::string &object) {
  std::vector<std::string> args = {MORVANE_CC_CXX, "-std=c++20", "-O2", "-I" + where.include_dir,
                                   "-c", source, "-o", object};
  for (const std::string &f : split_list(MORVANE_CC_COMPILE_FLAGS)) args.push_back(f);
  return args;
}

std::vector<std::string> link_command(const installation &where, const std::string &object,
                                      const std::string &name, const std::string &output) {
  std::vector<std::string> args = {MORVANE_CC_CXX, "-std=c++20", "-O2", "-I" + where.include_dir,
                                   "-DMORVANE_PROGRAM_NAME=\"" + name + "\"", where.loader, object};
  for (const std::string &f : split_list(MORVANE_CC_COMPILE_FLAGS)) args.push_back(f);
  for (const std::string &f : split_list(MORVANE_CC_LINK_FLAGS)) args.push_back(f);
  for (const std::string &l : where.libraries) args.push_back(l);
  args.push_back("-o");
  args.push_back(output);
  return args;
}

}  // namespace morvane::cc
