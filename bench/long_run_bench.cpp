// A long run in constant host memory: callcycles opens, reads and closes a file 10 000
// and 1 000 000 times (seven DOS calls a cycle), each run beside the same loop on the host
// C library (host_cycles), all started through peak_rss. Counters: rss_10k_kb and
// rss_1m_kb (the program's peak resident memory over each run), rss_growth_kb (their
// difference: a few MB at most), host_rss_10k_kb and host_rss_1m_kb, host_time (the host
// loop's seconds for 1 000 000 cycles) and x_host (how many times slower the program's
// 1 000 000 cycles were).
#include <benchmark/benchmark.h>
#include <stdexcept>

#include "bench/bench_support.h"
#include "tests/support/host_process.h"

namespace morvane::bench {
namespace {

struct measured_run {
  double seconds = 0;
  double rss_kb = 0;
};

// Runs `program cycles` in dir through peak_rss, which must exit with 0.
measured_run cycles_of(const std::string &program, long cycles, const std::string &dir) {
  auto start = steady::now();
  test::process_result p = test::run_process(
      test::built_program("peak_rss"),
      {.args = {test::built_program(program), std::to_string(cycles)}, .directory = dir});
  double seconds = seconds_since(start);
  if (p.status != 0) throw std::runtime_error(program + " " + std::to_string(cycles) + " failed");
  return {seconds, std::stod(p.out)};
}

void BM_long_run_peak_rss(benchmark::State &state) {
  test::harness h;  // its scratch directory serves as drive C:
  h.write_file("CYCLE.TXT", "one line\r\nanother line\r\n");
  constexpr long short_run = 10000, long_run = 1000000;
  measured_run target_short, target_long, host_short, host_long;
  double target_total = 0, host_total = 0;
  for (auto _ : state) {
    target_short = cycles_of("callcycles", short_run, h.root());
    target_long = cycles_of("callcycles", long_run, h.root());
    host_short = cycles_of("host_cycles", short_run, h.root());
    host_long = cycles_of("host_cycles", long_run, h.root());
    state.SetIterationTime(target_long.seconds);
    target_total += target_long.seconds;
    host_total += host_long.seconds;
  }
  state.counters["rss_10k_kb"] = target_short.rss_kb;
  state.counters["rss_1m_kb"] = target_long.rss_kb;
  state.counters["rss_growth_kb"] = target_long.rss_kb - target_short.rss_kb;
  state.counters["host_rss_10k_kb"] = host_short.rss_kb;
  state.counters["host_rss_1m_kb"] = host_long.rss_kb;
  state.counters["host_time"] = benchmark::Counter(host_total, benchmark::Counter::kAvgIterations);
  state.counters["x_host"] = host_total > 0 ? target_total / host_total : 0;
}
BENCHMARK(BM_long_run_peak_rss)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace morvane::bench
