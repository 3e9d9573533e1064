// qsort of 10,000 ints (random and already sorted) and bsearch of each of them in the
// sorted table, on the emulated target, each beside the host C library's qsort and
// bsearch doing the same work on a host array in the same iteration. Counters: x_host
// (how many times slower than the host over all iterations) and comparisons (the calls
// of the comparison function in one target run; host_comparisons the host's).
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <random>
#include <stdexcept>

#include <morvane/stdlib.h>
#include "bench/bench_support.h"
#include "tests/support/bare_program.h"

namespace morvane::bench {
namespace {

using platform::u16;

constexpr int count = 10000;
constexpr u16 array_segment = 0x5000;
constexpr u16 key_segment = 0x7000;

long target_comparisons = 0;
long host_comparisons = 0;

t_int target_compare_ints(far_ptr<const void> a, far_ptr<const void> b) {
  ++target_comparisons;
  t_int x = *platform::far_cast<const t_int>(a), y = *platform::far_cast<const t_int>(b);
  return static_cast<t_int>(x < y ? -1 : x > y ? 1 : 0);
}

// Never inlined into the host's sort or search (glibc's bsearch is an inline function when
// optimising): each host comparison is a call, as each target comparison is.
[[gnu::noinline]] int host_compare_ints(const void *a, const void *b) {
  ++host_comparisons;
  short x = *static_cast<const short *>(a), y = *static_cast<const short *>(b);
  return x < y ? -1 : x > y ? 1 : 0;
}

std::vector<short> table(bool random) {
  std::vector<short> values(count);
  std::mt19937 generator(10000);
  for (int i = 0; i < count; ++i) {
    values[static_cast<std::size_t>(i)] =
        random ? static_cast<short>(generator()) : static_cast<short>(i);
  }
  return values;
}

void put_table(const std::vector<short> &values) {
  far_ptr<t_int> array(array_segment, 0);
  for (int i = 0; i < count; ++i) array[i] = values[static_cast<std::size_t>(i)];
}

// The host comparison as the host's sort and search receive it: a pointer the compiler
// cannot see through, so that they call it as a library's qsort would.
using host_comparison = int (*)(const void *, const void *);
host_comparison opaque_host_comparison() {
  host_comparison f = host_compare_ints;
  benchmark::DoNotOptimize(f);
  return f;
}

// Each iteration: the target's work, then the host's on the same values; only the
// work itself is timed, never the copying in of the values. Counters beside x_host: the
// comparisons of each side in one run, and x_host_per_comparison, the target's time per
// comparison over the host's.
template <class Target, class Host>
void beside_host_sorting(benchmark::State &state, Target target, Host host) {
  double target_total = 0, host_total = 0;
  long comparisons = 0, host_calls = 0;
  for (auto _ : state) {
    target_comparisons = host_comparisons = 0;
    double t = target();
    state.SetIterationTime(t);
    target_total += t;
    host_total += host();
    comparisons = target_comparisons;
    host_calls = host_comparisons;
  }
  state.counters["x_host"] = host_total > 0 ? target_total / host_total : 0;
  state.counters["comparisons"] = static_cast<double>(comparisons);
  state.counters["host_comparisons"] = static_cast<double>(host_calls);
  if (host_total > 0 && comparisons > 0) {
    state.counters["x_host_per_comparison"] = target_total / static_cast<double>(comparisons) /
                                              (host_total / static_cast<double>(host_calls));
  }
  state.SetItemsProcessed(state.iterations() * count);
}

void BM_qsort_ints(benchmark::State &state) {
  test::bare_program program;
  const std::vector<short> values = table(state.range(0) != 0);
  std::vector<short> host_values;
  const host_comparison compare = opaque_host_comparison();
  auto target = [&] {
    put_table(values);
    auto start = steady::now();
    qsort(far_ptr<void>(array_segment, 0), count, 2, far_function<target_compare_ints>);
    return seconds_since(start);
  };
  auto host = [&] {
    host_values = values;
    auto start = steady::now();
    std::qsort(host_values.data(), host_values.size(), sizeof(short), compare);
    benchmark::ClobberMemory();
    return seconds_since(start);
  };
  beside_host_sorting(state, target, host);
  far_ptr<t_int> sorted(array_segment, 0);
  for (int i = 0; i < count; ++i) {
    if (sorted[i] != host_values[static_cast<std::size_t>(i)]) {
      throw std::runtime_error("the target's sort differs from the host's");
    }
  }
}
// 1: random values, 0: already sorted.
BENCHMARK(BM_qsort_ints)->Arg(1)->Arg(0)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_bsearch_ints(benchmark::State &state) {
  test::bare_program program;
  const std::vector<short> values = table(false);
  far_ptr<t_int> key(key_segment, 0);
  const host_comparison compare = opaque_host_comparison();
  long found = 0;
  auto target = [&] {
    put_table(values);
    auto start = steady::now();
    for (int i = 0; i < count; ++i) {
      *key = static_cast<t_int>(i);
      found += !bsearch(key, far_ptr<const void>(array_segment, 0), count, 2,
                        far_function<target_compare_ints>)
                    .is_null();
    }
    return seconds_since(start);
  };
  auto host = [&] {
    auto start = steady::now();
    for (int i = 0; i < count; ++i) {
      short k = static_cast<short>(i);
      found += std::bsearch(&k, values.data(), values.size(), sizeof(short), compare) != nullptr;
    }
    return seconds_since(start);
  };
  beside_host_sorting(state, target, host);
  if (found != 2L * count * static_cast<long>(state.iterations())) {
    throw std::runtime_error("a key was not found");
  }
}
BENCHMARK(BM_bsearch_ints)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace morvane::bench
