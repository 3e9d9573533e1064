// Watches one host directory with inotify, to show that nothing in it was opened, read
// or changed.
#pragma once

#include <morvane/platform/host_headers.h>

namespace morvane::test {

class directory_watch {
 public:
  explicit directory_watch(const std::string &dir);
  ~directory_watch();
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
