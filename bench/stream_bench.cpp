// Writing 1 MB into a file with fputc, and with fwrite in 100-byte pieces, on the emulated
// target, each beside the host C library doing the same on the host. The target
// benchmarks carry the counters x_host (how many times slower than the host) and
// dos_writes (the DOS writes that the run made).
#include <benchmark/benchmark.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <string>

#include <morvane/platform/stack.h>
#include <morvane/stdio.h>
#include <morvane/stdlib.h>
#include "tests/support/harness.h"

namespace morvane::bench {
namespace {

constexpr long total_bytes = 1L << 20;
constexpr int piece = 100;
using steady = std::chrono::steady_clock;

double seconds_since(steady::time_point start) {
  return std::chrono::duration<double>(steady::now() - start).count();
}

char byte_at(long i) {
  return static_cast<char>('a' + i % 26);
}

double host_fputc_seconds() {
  std::FILE *f = std::tmpfile();
  if (!f) return 0;
  auto start = steady::now();
  for (long i = 0; i < total_bytes; ++i) std::fputc(byte_at(i), f);
  std::fflush(f);
  double seconds = seconds_since(start);
  std::fclose(f);
  return seconds;
}

double host_fwrite_seconds() {
  std::FILE *f = std::tmpfile();
  if (!f) return 0;
  char block[piece];
  for (int i = 0; i < piece; ++i) block[i] = byte_at(i);
  auto start = steady::now();
  for (long done = 0; done < total_bytes; done += piece) {
    std::fwrite(block, 1, static_cast<std::size_t>(std::min<long>(piece, total_bytes - done)), f);
  }
  std::fflush(f);
  double seconds = seconds_since(start);
  std::fclose(f);
  return seconds;
}

// Runs body inside a fresh program with an empty OUT.BIN opened "wb"; gives the seconds
// that body took, with the closing flush, and the DOS writes made.
template <class Body>
std::pair<double, std::size_t> run_target(Body body) {
  test::harness h;
  h.write_file("OUT.BIN", "");
  double seconds = 0;
  auto result = h.run([&](t_int, argv_type) -> t_int {
    far_ptr<FILE> f = fopen("OUT.BIN"_far, "wb"_far);
    if (!f) return 1;
    auto start = steady::now();
    body(f);
    fclose(f);
    seconds = seconds_since(start);
    return 0;
  });
  if (!result.exited_with(0))
    throw std::runtime_error("benchmark program failed: " + result.message);
  if (h.read_file("OUT.BIN").size() != static_cast<std::size_t>(total_bytes))
    throw std::runtime_error("benchmark program wrote the wrong number of bytes");
  return {seconds, result.calls_of(0x40).size()};
}

template <class Body>
void report_target(benchmark::State &state, double host_seconds, Body body) {
  double seconds = 0;
  std::size_t writes = 0;
  for (auto _ : state) {
    std::tie(seconds, writes) = run_target(body);
    state.SetIterationTime(seconds);
  }
  state.SetBytesProcessed(state.iterations() * total_bytes);
  state.counters["x_host"] = host_seconds > 0 ? seconds / host_seconds : 0;
  state.counters["dos_writes"] = static_cast<double>(writes);
}

void BM_fputc_1mb(benchmark::State &state) {
  report_target(state, host_fputc_seconds(), [](far_ptr<FILE> f) {
    for (long i = 0; i < total_bytes; ++i) fputc(byte_at(i), f);
  });
}
BENCHMARK(BM_fputc_1mb)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_fwrite_1mb_in_100_byte_pieces(benchmark::State &state) {
  report_target(state, host_fwrite_seconds(), [](far_ptr<FILE> f) {
    far_ptr<char> block = platform::far_cast<char>(malloc(piece));
    for (int i = 0; i < piece; ++i) block[static_cast<platform::u16>(i)] = byte_at(i);
    for (long done = 0; done < total_bytes; done += piece) {
      fwrite(block, 1, static_cast<size_t>(std::min<long>(piece, total_bytes - done)), f);
    }
    free(block);
  });
}
BENCHMARK(BM_fwrite_1mb_in_100_byte_pieces)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_host_fputc_1mb(benchmark::State &state) {
  for (auto _ : state) state.SetIterationTime(host_fputc_seconds());
  state.SetBytesProcessed(state.iterations() * total_bytes);
}
BENCHMARK(BM_host_fputc_1mb)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_host_fwrite_1mb_in_100_byte_pieces(benchmark::State &state) {
  for (auto _ : state) state.SetIterationTime(host_fwrite_seconds());
  state.SetBytesProcessed(state.iterations() * total_bytes);
}
BENCHMARK(BM_host_fwrite_1mb_in_100_byte_pieces)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace morvane::bench
