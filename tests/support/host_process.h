// Runs a built executable as a host process, for the tests of the executables.
#pragma once

#include <morvane/platform/host_headers.h>

namespace morvane::test {

struct process_result {
  int status = -1;  // exit status, or -1 when it did not exit normally
  std::string out, err;
  bool timed_out = false;  // killed at the time limit
};

struct process_options {
  std::vector<std::string> args{};         // after the program's own name
  std::vector<std::string> environment{};  // NAME=value; the whole environment
  std::string directory{};                 // working directory, when not empty
  bool close_stdin = false;
  std::string input{};                     // what standard input holds (else /dev/null)
  std::chrono::milliseconds time_limit{0};  // the process is killed after this; 0: none
};

// A built executable of this build tree (its path comes from the build).
std::string built_program(std::string_view name);
process_result run_process(const std::string &path, const process_options &options);

}  // namespace morvane::test
