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

template <class Target, class Host>
void report(benchmark::State &state, Target target, Host host, std::size_t bytes) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
  state.counters["x_host"] = seconds_per_call(target) / seconds_per_call(host);
}

// A block of n 'a' bytes ending in a NUL, in the target at src_segment:0 and on the host.
struct blocks {
  test::bare_program program;
  std::vector<unsigned char> host_src, host_dst;
  explicit blocks(u16 n) : host_src(n, 'a'), host_dst(n) {
    program.machine().fill(src_segment, 0, n, 'a');
    program.machine().write8(src_segment, static_cast<u16>(n - 1), 0);
    host_src.back() = 0;
  }
};

void BM_memcpy(benchmark::State &state) {
  auto n = static_cast<u16>(state.range(0));
  blocks b(n);
  auto target = [&] {
    benchmark::DoNotOptimize(
        memcpy(far_ptr<void>(dst_segment, 0), far_ptr<const void>(src_segment, 0), n));
  };
  auto host = [&] {
    std::memcpy(b.host_dst.data(), b.host_src.data(), n);
    benchmark::ClobberMemory();
  };
  for (auto _ : state) target();
  report(state, target, host, n);
}

void BM_host_memcpy(benchmark::State &state) {
  auto n = static_cast<std::size_t>(state.range(0));
  std::vector<unsigned char> src(n, 'a'), dst(n);
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), n);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * n));
}

void BM_strlen(benchmark::State &state) {
  auto n = static_cast<u16>(state.range(0));
  blocks b(n);
  auto target = [&] { benchmark::DoNotOptimize(strlen(far_ptr<const char>(src_segment, 0))); };
  auto host = [&] {
    const char *s = reinterpret_cast<const char *>(b.host_src.data());
    benchmark::DoNotOptimize(s);
    benchmark::DoNotOptimize(std::strlen(s));
  };
  for (auto _ : state) target();
  report(state, target, host, n);
}

void BM_host_strlen(benchmark::State &state) {
  auto n = static_cast<std::size_t>(state.range(0));
  std::vector<char> s(n, 'a');
  s.back() = 0;
  for (auto _ : state) {
    const char *p = s.data();
    benchmark::DoNotOptimize(p);
    benchmark::DoNotOptimize(std::strlen(p));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * n));
}

// A search for a byte that is not there: the whole block is read.
void BM_memchr(benchmark::State &state) {
  auto n = static_cast<u16>(state.range(0));
  blocks b(n);
  auto target = [&] {
    benchmark::DoNotOptimize(memchr(far_ptr<const void>(src_segment, 0), 'z', n));
  };
  auto host = [&] {
    const unsigned char *s = b.host_src.data();
    benchmark::DoNotOptimize(s);
    benchmark::DoNotOptimize(std::memchr(s, 'z', n));
  };
  for (auto _ : state) target();
  report(state, target, host, n);
}

void BM_host_memchr(benchmark::State &state) {
  auto n = static_cast<std::size_t>(state.range(0));
  std::vector<unsigned char> s(n, 'a');
  for (auto _ : state) {
    const unsigned char *p = s.data();
    benchmark::DoNotOptimize(p);
    benchmark::DoNotOptimize(std::memchr(p, 'z', n));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * n));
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
