/*
 * Walks a host directory tree and turns each entry into one string keyed by its relative path, so
 * that two walks compare as maps.
 */
#include <filesystem>
#include <fstream>

#include "tests/support/directory_snapshot.h"

namespace morvane::test {

namespace fs = std::filesystem;

directory_snapshot take_snapshot(const std::string &top) {
  directory_snapshot s;
  for (const fs::directory_entry &e : fs::recursive_directory_iterator(top)) {
    // symlink_status describes a link itself, so a link is recorded by its target's path and not
    // its target's content.
    fs::file_status st = e.symlink_status();
    std::string &d = s[e.path().lexically_relative(top).generic_string()];
    d = std::to_string(static_cast<int>(st.type())) + " " +
        std::to_string(static_cast<int>(st.permissions())) + " ";
    if (fs::is_symlink(st)) {
      d += fs::read_symlink(e.path()).string();
    } else if (fs::is_regular_file(st)) {
      std::ifstream in(e.path(), std::ios::binary);
      d += std::string(std::istreambuf_iterator<char>(in), {});
    }
  }
  return s;
}

}  // namespace morvane::test
