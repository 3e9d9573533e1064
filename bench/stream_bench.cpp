// Writing 1 MB into a file with fputc, and with fwrite in 100-byte pieces, on the emulated
// target, each beside the host C library doing the same on the host. The target
// benchmarks carry the counters x_host (how many times slower than the host, over all
// iterations, the host timed in each iteration beside the target) and dos_writes (the
// DOS writes that one run made).
#include <benchmark/benchmark.h>
#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include <morvane/platform/stack.h>
#include <morvane/stdio.h>
#include <morvane/stdlib.h>
#include "bench/bench_support.h"

namespace morvane::bench {
namespace {

constexpr long total_bytes = 1L << 20;
constexpr int piece = 100;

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

// One target run: body(f) on an empty OUT.BIN opened "wb", timed with the closing flush.
template <class Body>
target_run write_run(Body body) {
  test::harness h;
  h.write_file("OUT.BIN", "");
  target_run run = run_in_program(h, [&] {
    far_ptr<FILE> f = fopen("OUT.BIN"_far, "wb"_far);
    if (!f) throw std::runtime_error("fopen of OUT.BIN failed");
    auto start = steady::now();
    body(f);
    fclose(f);
    return seconds_since(start);
  });
  if (h.read_file("OUT.BIN").size() != static_cast<std::size_t>(total_bytes))
    throw std::runtime_error("benchmark program wrote the wrong number of bytes");
  return run;
}

void BM_fputc_1mb(benchmark::State &state) {
  auto target = [] {
    return write_run([](far_ptr<FILE> f) {
      for (long i = 0; i < total_bytes; ++i) fputc(byte_at(i), f);
    });
  };
  beside_host(state, target, host_fputc_seconds);
  state.SetBytesProcessed(state.iterations() * total_bytes);
}
BENCHMARK(BM_fputc_1mb)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_fwrite_1mb_in_100_byte_pieces(benchmark::State &state) {
  auto target = [] {
    return write_run([](far_ptr<FILE> f) {
      far_ptr<char> block = platform::far_cast<char>(malloc(piece));
      for (int i = 0; i < piece; ++i) block[static_cast<platform::u16>(i)] = byte_at(i);
      for (long done = 0; done < total_bytes; done += piece) {
        fwrite(block, 1, static_cast<size_t>(std::min<long>(piece, total_bytes - done)), f);
      }
      free(block);
    });
  };
  beside_host(state, target, host_fwrite_seconds);
  state.SetBytesProcessed(state.iterations() * total_bytes);
}
BENCHMARK(BM_fwrite_1mb_in_100_byte_pieces)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_host_fputc_1mb(benchmark::State &state) {
  host_alone(state, host_fputc_seconds);
  state.SetBytesProcessed(state.iterations() * total_bytes);
}
BENCHMARK(BM_host_fputc_1mb)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_host_fwrite_1mb_in_100_byte_pieces(benchmark::State &state) {
  host_alone(state, host_fwrite_seconds);
  state.SetBytesProcessed(state.iterations() * total_bytes);
}
BENCHMARK(BM_host_fwrite_1mb_in_100_byte_pieces)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace morvane::bench
