// The string and memory functions and the classifiers on the emulated target, each beside
// the host C library's function doing the same work on host buffers in the same run.
// Counters: host_time (seconds per host call) and x_host (how many times slower than the
// host function one target call is, the two timed pair by pair).
#include <benchmark/benchmark.h>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include <morvane/ctype.h>
#include <morvane/string.h>
#include "tests/support/bare_program.h"

namespace morvane::bench {
namespace {

using platform::u16;

// The blocks in the target: the source string, a destination, and an equal copy of the
// source for the comparisons.
constexpr u16 src_segment = 0x5000;
constexpr u16 dst_segment = 0x6000;
constexpr u16 copy_segment = 0x7000;

// The seconds per call of target and of host, timed pair by pair: a batch of target calls,
// then a batch of host calls, in one loop until 60 ms have passed, so that a change in the
// machine's load falls on both. A batch takes about a microsecond, so that reading the
// clock costs little beside it.
template <class T, class H>
void set_ratio(benchmark::State &state, std::size_t bytes, T target, H host) {
  using clock = std::chrono::steady_clock;
  const int batch =
      static_cast<int>(std::max<std::size_t>(1, 4096 / std::max<std::size_t>(bytes, 1)));
  std::chrono::duration<double> target_time{}, host_time{};
  long calls = 0;
  auto begin = clock::now();
  do {
    auto start = clock::now();
    for (int i = 0; i < batch; ++i) target();
    auto middle = clock::now();
    for (int i = 0; i < batch; ++i) host();
    auto end = clock::now();
    target_time += middle - start;
    host_time += end - middle;
    calls += batch;
  } while (clock::now() - begin < std::chrono::milliseconds(60));
  state.counters["host_time"] = host_time.count() / static_cast<double>(calls);
  state.counters["x_host"] = target_time.count() / host_time.count();
}

// n - 1 'a' bytes and a NUL at src, an equal copy, and a destination of n bytes, laid out
// as in the target: each block at the start of its own 64 KB, so that the host's copies
// and searches meet the same alignments and distances as the target's.
struct host_blocks {
  static constexpr std::size_t block = 0x10000;
  std::unique_ptr<char, decltype(&std::free)> area{
      static_cast<char *>(std::aligned_alloc(4096, 3 * block)), &std::free};
  char *src = area.get(), *dst = area.get() + block, *copy = area.get() + 2 * block;
  explicit host_blocks(std::size_t n) {
    std::memset(src, 'a', n);
    std::memset(copy, 'a', n);
    std::memset(dst, 0, n);
    src[n - 1] = 0;
    copy[n - 1] = 0;
  }
};

struct target_blocks {
  far_ptr<char> src{src_segment, 0}, dst{dst_segment, 0}, copy{copy_segment, 0};
};

// One function, as the target calls it and as the host calls it on the same bytes.
template <class Target, class Host>
void run_function(benchmark::State &state, Target target, Host host) {
  auto n = static_cast<u16>(state.range(0));
  test::bare_program program;
  for (u16 seg : {src_segment, copy_segment}) {
    program.machine().fill(seg, 0, n, 'a');
    program.machine().write8(seg, static_cast<u16>(n - 1), 0);
  }
  target_blocks t;
  host_blocks h(n);
  auto call_target = [&] { target(t, n); };
  auto call_host = [&] {
    char *src = h.src, *dst = h.dst, *copy = h.copy;
    benchmark::DoNotOptimize(src);
    benchmark::DoNotOptimize(dst);
    benchmark::DoNotOptimize(copy);
    host(src, dst, copy, static_cast<std::size_t>(n));
    benchmark::ClobberMemory();
  };
  for (auto _ : state) call_target();
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * n));
  set_ratio(state, n, call_target, call_host);
}

template <class R>
void keep(R r) {
  benchmark::DoNotOptimize(r);
}

void BM_memcpy(benchmark::State &state) {
  run_function(
      state, [](target_blocks &t, u16 n) { keep(memcpy(t.dst, t.src, n)); },
      [](char *src, char *dst, char *, std::size_t n) { keep(std::memcpy(dst, src, n)); });
}

void BM_memmove(benchmark::State &state) {
  run_function(
      state, [](target_blocks &t, u16 n) { keep(memmove(t.dst, t.src, n)); },
      [](char *src, char *dst, char *, std::size_t n) { keep(std::memmove(dst, src, n)); });
}

void BM_memset(benchmark::State &state) {
  run_function(
      state, [](target_blocks &t, u16 n) { keep(memset(t.dst, 'b', n)); },
      [](char *, char *dst, char *, std::size_t n) { keep(std::memset(dst, 'b', n)); });
}

// A search for a byte that is not there: the whole block is read.
void BM_memchr(benchmark::State &state) {
  run_function(
      state, [](target_blocks &t, u16 n) { keep(memchr(t.src, 'z', n)); },
      [](char *src, char *, char *, std::size_t n) { keep(std::memchr(src, 'z', n)); });
}

void BM_memcmp(benchmark::State &state) {
  run_function(
      state, [](target_blocks &t, u16 n) { keep(memcmp(t.src, t.copy, n)); },
      [](char *src, char *, char *copy, std::size_t n) { keep(std::memcmp(src, copy, n)); });
}

void BM_strlen(benchmark::State &state) {
  run_function(
      state, [](target_blocks &t, u16) { keep(strlen(t.src)); },
      [](char *src, char *, char *, std::size_t) { keep(std::strlen(src)); });
}

// Two equal strings: every character is compared.
void BM_strcmp(benchmark::State &state) {
  run_function(
      state, [](target_blocks &t, u16) { keep(strcmp(t.src, t.copy)); },
      [](char *src, char *, char *copy, std::size_t) { keep(std::strcmp(src, copy)); });
}

void BM_strncmp(benchmark::State &state) {
  run_function(
      state, [](target_blocks &t, u16 n) { keep(strncmp(t.src, t.copy, n)); },
      [](char *src, char *, char *copy, std::size_t n) { keep(std::strncmp(src, copy, n)); });
}

// A character that is not there: the whole string is read.
void BM_strchr(benchmark::State &state) {
  run_function(
      state, [](target_blocks &t, u16) { keep(strchr(t.src, 'z')); },
      [](char *src, char *, char *, std::size_t) { keep(std::strchr(src, 'z')); });
}

void BM_strrchr(benchmark::State &state) {
  run_function(
      state, [](target_blocks &t, u16) { keep(strrchr(t.src, 'z')); },
      [](char *src, char *, char *, std::size_t) { keep(std::strrchr(src, 'z')); });
}

void BM_strcpy(benchmark::State &state) {
  run_function(
      state, [](target_blocks &t, u16) { keep(strcpy(t.dst, t.src)); },
      [](char *src, char *dst, char *, std::size_t) { keep(std::strcpy(dst, src)); });
}

// Sizes: a short call, where the fixed cost of a call shows, and 60 KB.
#define MORVANE_STRING_BENCH(name) BENCHMARK(name)->Arg(16)->Arg(4096)->Arg(61440)
MORVANE_STRING_BENCH(BM_memcpy);
MORVANE_STRING_BENCH(BM_memmove);
MORVANE_STRING_BENCH(BM_memset);
MORVANE_STRING_BENCH(BM_memchr);
MORVANE_STRING_BENCH(BM_memcmp);
MORVANE_STRING_BENCH(BM_strlen);
MORVANE_STRING_BENCH(BM_strcmp);
MORVANE_STRING_BENCH(BM_strncmp);
MORVANE_STRING_BENCH(BM_strchr);
MORVANE_STRING_BENCH(BM_strrchr);
MORVANE_STRING_BENCH(BM_strcpy);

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
  set_ratio(state, 4096, target, host_classify_all);
}
BENCHMARK(BM_classify);

}  // namespace
}  // namespace morvane::bench
