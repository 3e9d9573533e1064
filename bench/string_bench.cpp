// The string functions and the classifiers on the emulated target, each beside the host
// C library's function on a host buffer. The target benchmarks carry a counter x_host:
// how many times slower than the host function one call is.
#include <benchmark/benchmark.h>
#include <cctype>
#include <chrono>
#include <cstring>
#include <vector>

#include <morvane/ctype.h>
#include <morvane/string.h>
#include "tests/support/bare_program.h"

namespace morvane::bench {
namespace {

using platform::u16;

constexpr u16 src_segment = 0x5000;
constexpr u16 dst_segment = 0x6000;

// Seconds per call of f, over batches run until 20 ms have passed.
template <class F>
double seconds_per_call(F f) {
  using clock = std::chrono::steady_clock;
  long calls = 0;
  auto start = clock::now();
  std::chrono::duration<double> spent{};
  do {
    for (int i = 0; i < 16; ++i) f();
    calls += 16;
    spent = clock::now() - start;
  } while (spent.count() < 0.02);
  return spent.count() / static_cast<double>(calls);
}

// A block of n 'a' bytes ending in a NUL and a destination of n bytes on the host.
struct host_blocks {
  std::vector<unsigned char> src, dst;
  explicit host_blocks(std::size_t n) : src(n, 'a'), dst(n) { src.back() = 0; }
};

void host_memcpy(host_blocks &h) {
  std::memcpy(h.dst.data(), h.src.data(), h.src.size());
  benchmark::ClobberMemory();
}

void host_strlen(host_blocks &h) {
  const char *s = reinterpret_cast<const char *>(h.src.data());
  benchmark::DoNotOptimize(s);
  benchmark::DoNotOptimize(std::strlen(s));
}

// A search for a byte that is not there: the whole block is read.
void host_memchr(host_blocks &h) {
  const unsigned char *s = h.src.data();
  benchmark::DoNotOptimize(s);
  benchmark::DoNotOptimize(std::memchr(s, 'z', h.src.size()));
}

// target(n) over the same block of n bytes in the target at src_segment:0 (dst_segment is
// free for a copy); x_host compares it with host on a host block.
template <class Target>
void run_target(benchmark::State &state, Target target, void (*host)(host_blocks &)) {
  auto n = static_cast<u16>(state.range(0));
  test::bare_program program;
  program.machine().fill(src_segment, 0, n, 'a');
  program.machine().write8(src_segment, static_cast<u16>(n - 1), 0);
  host_blocks h(n);
  auto call = [&] { target(n); };
  for (auto _ : state) call();
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * n));
  state.counters["x_host"] = seconds_per_call(call) / seconds_per_call([&] { host(h); });
}

// host alone, for the host's own figures.
void run_host(benchmark::State &state, void (*host)(host_blocks &)) {
  auto n = static_cast<std::size_t>(state.range(0));
  host_blocks h(n);
  for (auto _ : state) host(h);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * n));
}

void BM_memcpy(benchmark::State &state) {
  run_target(
      state,
      [](u16 n) {
        benchmark::DoNotOptimize(
            memcpy(far_ptr<void>(dst_segment, 0), far_ptr<const void>(src_segment, 0), n));
      },
      host_memcpy);
}

void BM_host_memcpy(benchmark::State &state) {
  run_host(state, host_memcpy);
}

void BM_strlen(benchmark::State &state) {
  run_target(
      state, [](u16) { benchmark::DoNotOptimize(strlen(far_ptr<const char>(src_segment, 0))); },
      host_strlen);
}

void BM_host_strlen(benchmark::State &state) {
  run_host(state, host_strlen);
}

void BM_memchr(benchmark::State &state) {
  run_target(
      state,
      [](u16 n) { benchmark::DoNotOptimize(memchr(far_ptr<const void>(src_segment, 0), 'z', n)); },
      host_memchr);
}

void BM_host_memchr(benchmark::State &state) {
  run_host(state, host_memchr);
}

// The thirteen functions over all 256 characters, per call.
constexpr int class_calls_per_character = 13;

// The host library's thirteen functions over all 256 characters.
void host_classify_all() {
  int hits = 0;
  for (int c = 0; c < 256; ++c) {
    int ch = c;
    benchmark::DoNotOptimize(ch);
    hits += (std::isalnum(ch) != 0) + (std::isalpha(ch) != 0) + (std::iscntrl(ch) != 0) +
            (std::isdigit(ch) != 0) + (std::isgraph(ch) != 0) + (std::islower(ch) != 0) +
            (std::isprint(ch) != 0) + (std::ispunct(ch) != 0) + (std::isspace(ch) != 0) +
            (std::isupper(ch) != 0) + (std::isxdigit(ch) != 0) + std::tolower(ch) +
            std::toupper(ch);
  }
  benchmark::DoNotOptimize(hits);
}

void BM_classify(benchmark::State &state) {
  test::bare_program program;
  auto target = [] {
    int hits = 0;
    for (int c = 0; c < 256; ++c) {
      auto ch = static_cast<t_int>(c);
      hits += (isalnum(ch) != 0) + (isalpha(ch) != 0) + (iscntrl(ch) != 0) + (isdigit(ch) != 0) +
              (isgraph(ch) != 0) + (islower(ch) != 0) + (isprint(ch) != 0) + (ispunct(ch) != 0) +
              (isspace(ch) != 0) + (isupper(ch) != 0) + (isxdigit(ch) != 0) + tolower(ch) +
              toupper(ch);
    }
    benchmark::DoNotOptimize(hits);
  };
  for (auto _ : state) target();
  state.SetItemsProcessed(state.iterations() * 256 * class_calls_per_character);
  state.counters["x_host"] = seconds_per_call(target) / seconds_per_call(host_classify_all);
}

void BM_host_classify(benchmark::State &state) {
  for (auto _ : state) host_classify_all();
  state.SetItemsProcessed(state.iterations() * 256 * class_calls_per_character);
}

BENCHMARK(BM_memcpy)->Arg(4096)->Arg(61440);
BENCHMARK(BM_host_memcpy)->Arg(4096)->Arg(61440);
BENCHMARK(BM_strlen)->Arg(4096)->Arg(61440);
BENCHMARK(BM_host_strlen)->Arg(4096)->Arg(61440);
BENCHMARK(BM_memchr)->Arg(4096)->Arg(61440);
BENCHMARK(BM_host_memchr)->Arg(4096)->Arg(61440);
BENCHMARK(BM_classify);
BENCHMARK(BM_host_classify);

}  // namespace
}  // namespace morvane::bench
