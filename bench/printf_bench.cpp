// Formatted output on the emulated target, each beside the host C library doing the same
// on the host: fprintf of lines into a file ("%d %s\n" and a longer line) and sprintf of
// lines into a buffer ("%d %s\n", the longer line, and "%5d|%-8s|%08lX|%p"). The target
// benchmarks carry the counters host_time (the host's seconds per iteration), x_host (how
// many times slower than the host, over all iterations, the host timed in each iteration
// beside the target) and dos_writes (the DOS writes that one run made).
#include <benchmark/benchmark.h>
#include <cstdio>
#include <stdexcept>

#include <morvane/platform/stack.h>
#include <morvane/stdio.h>
#include "bench/bench_support.h"

namespace morvane::bench {
namespace {

constexpr int lines = 100000;

// The line's values: a 16-bit int, a string and a long.
t_int int_value(int i) {
  return static_cast<t_int>(i % 1000);
}
long long_value(int i) {
  return i * 7L;
}

// The host's fprintf rows: line(f, i) count times into an existing file, with its fclose.
template <class Line>
double host_fprintf_seconds(int count, Line line) {
  return host_write_seconds([&](std::FILE *f) {
    for (int i = 0; i < count; ++i) line(f, i);
  });
}

// The host's sprintf rows: line(buffer, i), `lines` times.
template <class Line>
double host_sprintf_seconds(Line line) {
  char buffer[128];
  auto start = steady::now();
  for (int i = 0; i < lines; ++i) {
    line(buffer, i);
    benchmark::DoNotOptimize(buffer);
  }
  return seconds_since(start);
}

// fprintf of count lines into a file opened "w": target(f, i) beside host(f, i), each
// timed with its fclose.
template <class Target, class Host>
void fprintf_beside_host(benchmark::State &state, int count, Target target, Host host) {
  auto target_run_of = [&target, count] {
    test::harness h;
    h.write_file("LINES.TXT", "");
    return run_in_program(h, [&target, count] {
      far_ptr<FILE> f = fopen("LINES.TXT"_far, "w"_far);
      if (!f) throw std::runtime_error("fopen of LINES.TXT failed");
      auto start = steady::now();
      for (int i = 0; i < count; ++i) target(f, i);
      fclose(f);
      return seconds_since(start);
    });
  };
  beside_host(state, target_run_of, [&host, count] { return host_fprintf_seconds(count, host); });
  state.SetItemsProcessed(state.iterations() * count);
}

// sprintf of one format into a buffer, `lines` times: target(buffer, i) beside
// host(buffer, i).
template <class Target, class Host>
void sprintf_beside_host(benchmark::State &state, Target target, Host host) {
  auto target_run_of = [&target] {
    test::harness h;
    return run_in_program(h, [&target] {
      platform::stack_buffer area(128);
      far_ptr<char> buffer = area.address();
      auto start = steady::now();
      for (int i = 0; i < lines; ++i) target(buffer, i);
      return seconds_since(start);
    });
  };
  beside_host(state, target_run_of, [&host] { return host_sprintf_seconds(host); });
  state.SetItemsProcessed(state.iterations() * lines);
}

// The longer line, "line %d of %s: %5ld\n".
void target_long_line(far_ptr<FILE> f, int i) {
  fprintf(f, "line %d of %s: %5ld\n"_far, int_value(i), "bench"_far, t_long(long_value(i)));
}
void host_long_line(std::FILE *f, int i) {
  std::fprintf(f, "line %d of %s: %5ld\n", int_value(i), "bench", long_value(i));
}
void target_long_sprintf(far_ptr<char> buffer, int i) {
  sprintf(buffer, "line %d of %s: %5ld\n"_far, int_value(i), "bench"_far, t_long(long_value(i)));
}
void host_long_sprintf(char *buffer, int i) {
  std::sprintf(buffer, "line %d of %s: %5ld\n", int_value(i), "bench", long_value(i));
}

void BM_fprintf_lines(benchmark::State &state) {
  fprintf_beside_host(state, lines, target_long_line, host_long_line);
}
BENCHMARK(BM_fprintf_lines)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_sprintf_lines(benchmark::State &state) {
  sprintf_beside_host(state, target_long_sprintf, host_long_sprintf);
}
BENCHMARK(BM_sprintf_lines)->UseManualTime()->Unit(benchmark::kMillisecond);

// fprintf("%d %s\n") of 10000 lines into a file.
void BM_fprintf_d_s_lines(benchmark::State &state) {
  fprintf_beside_host(
      state, 10000,
      [](far_ptr<FILE> f, int i) { fprintf(f, "%d %s\n"_far, int_value(i), "bench"_far); },
      [](std::FILE *f, int i) { std::fprintf(f, "%d %s\n", int_value(i), "bench"); });
}
BENCHMARK(BM_fprintf_d_s_lines)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_sprintf_d_s(benchmark::State &state) {
  sprintf_beside_host(
      state,
      [](far_ptr<char> buffer, int i) {
        sprintf(buffer, "%d %s\n"_far, int_value(i), "bench"_far);
      },
      [](char *buffer, int i) { std::sprintf(buffer, "%d %s\n", int_value(i), "bench"); });
}
BENCHMARK(BM_sprintf_d_s)->UseManualTime()->Unit(benchmark::kMillisecond);

// Width, left adjustment, zero fill, a long in hex and a pointer: the conversions that
// the engine hands to the conversion formatter.
void BM_sprintf_conversions(benchmark::State &state) {
  sprintf_beside_host(
      state,
      [](far_ptr<char> buffer, int i) {
        sprintf(buffer, "%5d|%-8s|%08lX|%p"_far, int_value(i), "name"_far, t_long(long_value(i)),
                buffer);
      },
      [](char *buffer, int i) {
        std::sprintf(buffer, "%5d|%-8s|%08lX|%p", int_value(i), "name",
                     static_cast<unsigned long>(long_value(i)), static_cast<void *>(buffer));
      });
}
BENCHMARK(BM_sprintf_conversions)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace morvane::bench
