/*
 * Collects inotify events from a non-blocking descriptor and reduces them to a set of entry names,
 * emptying the queue as it reads.
 */
#include <sys/inotify.h>
#include <unistd.h>

#include "tests/support/directory_watch.h"

namespace morvane::test {

directory_watch::directory_watch(const std::string &dir)
    : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
  if (fd_ < 0) throw std::runtime_error("inotify_init1 failed");
  add(dir);
}

void directory_watch::add(const std::string &dir) {
  if (::inotify_add_watch(fd_, dir.c_str(), IN_ALL_EVENTS) < 0) {
    throw std::runtime_error("cannot watch " + dir);
  }
}

directory_watch::~directory_watch() {
  ::close(fd_);
}

std::set<std::string> directory_watch::touched() const {
  alignas(inotify_event) char buf[4096];
  std::set<std::string> names;
  ssize_t n;
  // With the queue empty the read returns -1, which ends the loop instead of waiting.
  while ((n = ::read(fd_, buf, sizeof buf)) > 0) {
    for (ssize_t at = 0; at < n;) {
      const auto *e = reinterpret_cast<const inotify_event *>(buf + at);
      names.insert(e->len ? std::string(e->name) : std::string());
      // Records vary in length: len bytes of padded name follow the fixed header.
      at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
    }
  }
  return names;
}

}  // namespace morvane::test
