// What the benchmarks of the library share: timing a body inside a fresh program, and the
// counters that set a target benchmark beside the host C library doing the same. Our
// headers take no host header themselves: include this one after <benchmark/benchmark.h>
// and <stdexcept>.
#pragma once

#include <morvane/platform/host_headers.h>
#include "tests/support/harness.h"

namespace morvane::bench {

using steady = std::chrono::steady_clock;

inline double seconds_since(steady::time_point start) {
  return std::chrono::duration<double>(steady::now() - start).count();
}

// One run of a target body: the seconds that it timed and the DOS reads and writes that
// it made.
struct target_run {
  double seconds = 0;
  std::size_t dos_reads = 0;
  std::size_t dos_writes = 0;
};

// Runs body() as the main of a fresh program in h; body gives the seconds that it timed.
// A program that does not exit with 0 stops the benchmark.
template <class Body>
target_run run_in_program(test::harness &h, Body body) {
  target_run run;
  auto result = h.run([&](t_int, argv_type) -> t_int {
    run.seconds = body();
    return 0;
  });
  if (!result.exited_with(0)) {
    throw std::runtime_error("benchmark program failed: " + result.message);
  }
  run.dos_reads = result.calls_of(0x3F).size();
  run.dos_writes = result.calls_of(0x40).size();
  return run;
}

// Each iteration makes one target run and times the host doing the same. The counters:
// host_time, the host's seconds per iteration; x_host, how many times slower than the
// host the target was over all iterations; and dos_writes and dos_reads, the DOS writes
// and reads of one run (reads where it made any).
template <class Target, class Host>
void beside_host(benchmark::State &state, Target target, Host host) {
  double target_total = 0, host_total = 0;
  target_run last;
  for (auto _ : state) {
    last = target();
    state.SetIterationTime(last.seconds);
    target_total += last.seconds;
    host_total += host();
  }
  state.counters["host_time"] = benchmark::Counter(host_total, benchmark::Counter::kAvgIterations);
  state.counters["x_host"] = host_total > 0 ? target_total / host_total : 0;
  state.counters["dos_writes"] = static_cast<double>(last.dos_writes);
  if (last.dos_reads != 0) state.counters["dos_reads"] = static_cast<double>(last.dos_reads);
}

// The host's side of a row that writes a file: body(f) on an existing empty file opened
// "r+", which neither creates nor truncates it, as the target's fopen with "w" writes over
// an existing file; timed with the closing fclose, as the target's runs are.
template <class Body>
double host_write_seconds(Body body) {
  static test::harness drive;
  drive.write_file("HOST.OUT", "");
  std::FILE *f = std::fopen(drive.host_path("HOST.OUT").c_str(), "r+");
  if (!f) throw std::runtime_error("cannot open the host's output file");
  auto start = steady::now();
  body(f);
  std::fclose(f);
  return seconds_since(start);
}

}  // namespace morvane::bench
