// fprintf of 100,000 lines into a file and sprintf of the same lines, on the emulated
// target, each beside the host C library doing the same on the host. The target
// benchmarks carry the counters x_host (how many times slower than the host, over all
// iterations, the host timed in each iteration beside the target) and dos_writes (the
// DOS writes that one run made).
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <stdexcept>

#include <morvane/platform/stack.h>
#include <morvane/stdio.h>
#include "tests/support/harness.h"

namespace morvane::bench {
namespace {

constexpr int lines = 100000;
using steady = std::chrono::steady_clock;

double seconds_since(steady::time_point start) {
  return std::chrono::duration<double>(steady::now() - start).count();
}

// The line's values: a 16-bit int, a string and a long.
t_int int_value(int i) {
  return static_cast<t_int>(i % 1000);
}
long long_value(int i) {
  return i * 7L;
}

double host_fprintf_seconds() {
  std::FILE *f = std::tmpfile();
  if (!f) throw std::runtime_error("no host temporary file");
  auto start = steady::now();
  for (int i = 0; i < lines; ++i) {
    std::fprintf(f, "line %d of %s: %5ld\n", int_value(i), "bench", long_value(i));
  }
  std::fclose(f);
  return seconds_since(start);
}

double host_sprintf_seconds() {
  char buffer[128];
  auto start = steady::now();
  for (int i = 0; i < lines; ++i) {
    std::sprintf(buffer, "line %d of %s: %5ld\n", int_value(i), "bench", long_value(i));
    benchmark::DoNotOptimize(buffer);
  }
  return seconds_since(start);
}

// Runs body inside a fresh program and gives the seconds it took and the DOS writes made.
template <class Body>
std::pair<double, std::size_t> run_target(Body body) {
  test::harness h;
  double seconds = 0;
  auto result = h.run([&](t_int, argv_type) -> t_int {
    seconds = body(h);
    return 0;
  });
  if (!result.exited_with(0))
    throw std::runtime_error("benchmark program failed: " + result.message);
  return {seconds, result.calls_of(0x40).size()};
}

template <class Host, class Body>
void report_target(benchmark::State &state, Host host, Body body) {
  double target_total = 0, host_total = 0;
  std::size_t writes = 0;
  for (auto _ : state) {
    auto [seconds, dos_writes] = run_target(body);
    state.SetIterationTime(seconds);
    target_total += seconds;
    writes = dos_writes;
    host_total += host();
  }
  state.SetItemsProcessed(state.iterations() * lines);
  state.counters["x_host"] = host_total > 0 ? target_total / host_total : 0;
  state.counters["dos_writes"] = static_cast<double>(writes);
}

void BM_fprintf_lines(benchmark::State &state) {
  report_target(state, host_fprintf_seconds, [](test::harness &h) {
    h.write_file("LINES.TXT", "");
    far_ptr<FILE> f = fopen("LINES.TXT"_far, "w"_far);
    if (!f) throw std::runtime_error("fopen of LINES.TXT failed");
    auto start = steady::now();
    for (int i = 0; i < lines; ++i) {
      fprintf(f, "line %d of %s: %5ld\n"_far, int_value(i), "bench"_far, t_long(long_value(i)));
    }
    fclose(f);
    return seconds_since(start);
  });
}
BENCHMARK(BM_fprintf_lines)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_sprintf_lines(benchmark::State &state) {
  report_target(state, host_sprintf_seconds, [](test::harness &) {
    platform::stack_buffer area(128);
    far_ptr<char> buffer = area.address();
    auto start = steady::now();
    for (int i = 0; i < lines; ++i) {
      sprintf(buffer, "line %d of %s: %5ld\n"_far, int_value(i), "bench"_far,
              t_long(long_value(i)));
    }
    return seconds_since(start);
  });
}
BENCHMARK(BM_sprintf_lines)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_host_fprintf_lines(benchmark::State &state) {
  for (auto _ : state) state.SetIterationTime(host_fprintf_seconds());
  state.SetItemsProcessed(state.iterations() * lines);
}
BENCHMARK(BM_host_fprintf_lines)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_host_sprintf_lines(benchmark::State &state) {
  for (auto _ : state) state.SetIterationTime(host_sprintf_seconds());
  state.SetItemsProcessed(state.iterations() * lines);
}
BENCHMARK(BM_host_sprintf_lines)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace morvane::bench
