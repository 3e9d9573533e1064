/*
 * Forks and executes a program, collects its two output streams through pipes and reaps it once
 * both have ended. Polling them together keeps a child that fills one pipe from blocking while the
 * parent waits on the other. The time limit is enforced in the same loop.
 */
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/host_process.h"

namespace morvane::test {

std::string built_program(std::string_view name) {
  return std::string(MORVANE_BIN_DIR) + "/" + std::string(name);
}

process_result run_process(const std::string &path, const process_options &options) {
  int out[2], err[2];
  if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0)
    throw std::runtime_error("pipe");
  std::vector<std::string> argv_text{path};
  argv_text.insert(argv_text.end(), options.args.begin(), options.args.end());
  // These point into argv_text and env_text, which must not change before the exec.
  std::vector<char *> argv, envp;
  for (auto &a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_text = options.environment;
  for (auto &e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  // Standard input: a file in memory holding the input, read from its start.
  int input = -1;
  if (!options.input.empty()) {
    // Unlike a pipe, a memory file takes input of any length before a reader exists.
    input = ::memfd_create("input", MFD_CLOEXEC);
    if (input < 0 || ::write(input, options.input.data(), options.input.size()) !=
                         static_cast<ssize_t>(options.input.size()))
      throw std::runtime_error("input");
    ::lseek(input, 0, SEEK_SET);
  }
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    if (options.close_stdin) {
      ::close(0);
    } else if (input >= 0) {
      ::dup2(input, 0);
    } else {
      int null = ::open("/dev/null", O_RDONLY);
      ::dup2(null, 0);
    }
    // Status 121 marks a failed chdir and 127 a failed exec. A relative program path is resolved
    // after the chdir.
    if (!options.directory.empty() && ::chdir(options.directory.c_str()) != 0) ::_exit(121);
    ::execve(path.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(out[1]);
  ::close(err[1]);
  if (input >= 0) ::close(input);
  process_result result;
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  // A pipe ends only when every copy of its write end is closed, including the parent's, closed
  // above.
  int open_pipes = 2;
  auto deadline = std::chrono::steady_clock::now() + options.time_limit;
  while (open_pipes > 0) {
    int wait_ms = -1;
    if (options.time_limit.count() > 0) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0 && !result.timed_out) {
        ::kill(pid, SIGKILL);
        result.timed_out = true;
      }
      // After the kill, wait without limit: the pipes still have to be drained to their ends.
      wait_ms = result.timed_out ? -1 : static_cast<int>(left.count());
    }
    // Time ran out; the next pass finds nothing left and kills the child.
    if (::poll(fds, 2, wait_ms) == 0) continue;
    for (auto &f : fds) {
      if (f.fd < 0 || !(f.revents & (POLLIN | POLLHUP))) continue;
      char buffer[4096];
      ssize_t n = ::read(f.fd, buffer, sizeof buffer);
      if (n <= 0) {
        ::close(f.fd);
        // poll skips negative descriptors, so the finished pipe no longer wakes the loop.
        f.fd = -1;
        --open_pipes;
        continue;
      }
      (f.fd == out[0] ? result.out : result.err).append(buffer, static_cast<std::size_t>(n));
    }
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // Death by a signal, including the kill above, gives -1.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

}  // namespace morvane::test
