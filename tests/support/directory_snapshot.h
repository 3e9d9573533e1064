// A record of everything under a host directory, to show that a test changed nothing in
// it, or exactly what it meant to.
#pragma once

#include <morvane/platform/host_headers.h>

namespace morvane::test {

// Every entry under a directory, by its path relative to the directory, each described
// by its type, its mode and its content (regular files) or target (symbolic links), so
// that comparing two snapshots shows any file created, deleted, moved, written or
// truncated.
using directory_snapshot = std::map<std::string, std::string>;

directory_snapshot take_snapshot(const std::string &top);

}  // namespace morvane::test
