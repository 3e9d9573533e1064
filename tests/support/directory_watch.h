// Watches host directories with inotify, to show that nothing in them was opened, read
// or changed. Shared by the tests and the fuzz targets, so it needs no test framework: a
// directory that cannot be watched throws.
#pragma once

#include <morvane/platform/host_headers.h>

namespace morvane::test {

class directory_watch {
 public:
  explicit directory_watch(const std::string &dir);
  ~directory_watch();
  // Watches one more directory with the same watch.
  void add(const std::string &dir);
  directory_watch(const directory_watch &) = delete;
  directory_watch &operator=(const directory_watch &) = delete;

  // The names of the entries that saw an event since the last call ("" for the
  // directory itself); consumes the events.
  std::set<std::string> touched() const;
  // True when nothing happened since the last call; consumes the events.
  bool quiet() const { return touched().empty(); }

 private:
  int fd_;
};

}  // namespace morvane::test
