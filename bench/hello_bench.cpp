// A whole hello process, from its start to its exit, beside a C hello that gcc -O2 built
// on the host C library, both started the same way in the same iteration. Counters:
// host_time (the C hello's seconds per run), x_host (how many times slower the hello
// process was, over all iterations), rss_kb and host_rss_kb (the peak resident memory of
// one run of each, measured through peak_rss) and dos_writes (the DOS writes of one
// hello, from its trace).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <stdexcept>

#include "bench/bench_support.h"
#include "tests/support/host_process.h"

extern char **environ;

namespace morvane::bench {
namespace {

// Starts path with its output on /dev/null and waits for it; it must exit with 0. Gives
// the seconds from the start to the end of its wait.
double run_once(const std::string &path) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  std::string name = path;
  char *argv[] = {name.data(), nullptr};
  auto start = steady::now();
  pid_t pid = 0;
  int spawned = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) throw std::runtime_error("cannot start " + path);
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) throw std::runtime_error("lost " + path);
  double seconds = seconds_since(start);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw std::runtime_error(path + " did not exit with 0");
  return seconds;
}

// The peak resident memory of one run of path in KB, as peak_rss reports it.
double peak_rss_kb(const std::string &path) {
  test::process_result measured =
      test::run_process(test::built_program("peak_rss"), {.args = {path}});
  if (measured.status != 0) throw std::runtime_error("peak_rss of " + path + " failed");
  return std::stod(measured.out);
}

// The DOS writes that one hello makes, counted in its trace.
std::size_t traced_writes(const std::string &path) {
  test::process_result traced = test::run_process(path, {.environment = {"MORVANE_TRACE=1"}});
  if (traced.status != 0 || traced.out != "hello, world\r\n")
    throw std::runtime_error("hello did not print its line");
  std::size_t writes = 0;
  for (std::size_t at = 0; (at = traced.err.find("21h 40h", at)) != std::string::npos; ++at) {
    ++writes;
  }
  return writes;
}

void BM_hello_process(benchmark::State &state) {
  const std::string hello = test::built_program("hello");
  const std::string host_hello = test::built_program("host_hello");
  const std::size_t writes = traced_writes(hello);
  auto target = [&] { return target_run{run_once(hello), 0, writes}; };
  auto host = [&] { return run_once(host_hello); };
  beside_host(state, target, host);
  state.counters["rss_kb"] = peak_rss_kb(hello);
  state.counters["host_rss_kb"] = peak_rss_kb(host_hello);
}
BENCHMARK(BM_hello_process)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace morvane::bench
