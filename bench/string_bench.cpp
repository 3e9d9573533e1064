// The string and memory functions and the classifiers on the emulated target, each beside
// the host C library's function doing the same work on host buffers in the same run.
// Counters: host_time (seconds per host call) and x_host (how many times slower than the
// host function one target call is).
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

// The blocks in the target: the source string, a destination, and an equal copy of the
// source for the comparisons.
constexpr u16 src_segment = 0x5000;
constexpr u16 dst_segment = 0x6000;
constexpr u16 copy_segment = 0x7000;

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

// The seconds per call of target and of host, each measured in turn three times, so that
// a change in the machine's load falls on both.
template <class T, class H>
void set_ratio(benchmark::State &state, T target, H host) {
  double target_total = 0, host_total = 0;
  for (int round = 0; round < 3; ++round) {
    target_total += seconds_per_call(target);
    host_total += seconds_per_call(host);
  }
  state.counters["host_time"] = host_total / 3;
  state.counters["x_host"] = target_total / host_total;
}

// n - 1 'a' bytes and a NUL at src, an equal copy, and a destination of n bytes.
struct host_blocks {
  std::vector<char> src, dst, copy;
  explicit host_blocks(std::size_t n) : src(n, 'a'), dst(n), copy(n, 'a') {
    src.back() = 0;
    copy.back() = 0;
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
    char *src = h.src.data(), *dst = h.dst.data(), *copy = h.copy.data();
    benchmark::DoNotOptimize(src);
    benchmark::DoNotOptimize(dst);
    benchmark::DoNotOptimize(copy);
    host(src, dst, copy, static_cast<std::size_t>(n));
    benchmark::ClobberMemory();
  };
  for (auto _ : state) call_target();
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * n));
  set_ratio(state, call_target, call_host);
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
  set_ratio(state, target, host_classify_all);
}
BENCHMARK(BM_classify);

}  // namespace
}  // namespace morvane::bench
