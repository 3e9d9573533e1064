// sscanf("%d %s") of 100,000 lines, strtol of 100,000 ten-digit numbers and atoi of
// 100,000 short ones on the emulated target, each beside the host C library doing the same on the
// host. The target benchmarks carry the counter x_host: how many times slower than the host, over
// all iterations, the host timed in each iteration beside the target.
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include <morvane/platform/stack.h>
#include <morvane/stdio.h>
#include <morvane/stdlib.h>
#include "bench/bench_support.h"
#include "tests/support/target_bytes.h"

namespace morvane::bench {
namespace {

// Not a multiple of the 64 inputs: 100000 = 1562 * 64 + 32, so inputs 0 to 31 are parsed once more
// than the rest, on both sides alike.
constexpr int calls = 100000;
constexpr int distinct_inputs = 64;

// The inputs, cycled through: lines such as "531 item1", and ten-digit numbers.
std::string line_text(int i) {
  // The remainder keeps the number below 30000, within a 16-bit int: i = 56 gives 29736, and i =
  // 57 wraps from 30267 to 267.
  return std::to_string(i * 531 % 30000) + " item" + std::to_string(i);
}
std::string number_text(int i) {
  // The last input, i = 63, is 1975609369, which still fits a signed 32-bit long. From i = 75 on
  // the sum would pass 2147483647, so distinct_inputs cannot grow past 75 without strtol meeting
  // its range limit.
  return std::to_string(1000000000L + i * 15485863L);
}

template <class Text>
std::vector<std::string> host_inputs(Text text) {
  std::vector<std::string> inputs;
  for (int i = 0; i < distinct_inputs; ++i) inputs.push_back(text(i));
  return inputs;
}

// Must be called inside the body given to run_in_program, since the strings go into the running
// program's memory. Passing the same text function as to host_inputs makes both sides parse equal
// strings.
template <class Text>
std::vector<far_ptr<char>> target_inputs(Text text) {
  std::vector<far_ptr<char>> inputs;
  for (int i = 0; i < distinct_inputs; ++i) inputs.push_back(test::in_target(text(i)));
  return inputs;
}

double host_sscanf_seconds() {
  std::vector<std::string> inputs = host_inputs(line_text);
  int value = 0;
  // The longest word is "item63", 7 bytes with its null; %s has no width, so longer words in
  // line_text need a larger buffer here and in the target body.
  char word[32];
  auto start = steady::now();
  for (int i = 0; i < calls; ++i) {
    benchmark::DoNotOptimize(
        std::sscanf(inputs[i % distinct_inputs].c_str(), "%d %s", &value, word));
    benchmark::DoNotOptimize(word);
  }
  return seconds_since(start);
}

double host_strtol_seconds() {
  std::vector<std::string> inputs = host_inputs(number_text);
  auto start = steady::now();
  for (int i = 0; i < calls; ++i) {
    benchmark::DoNotOptimize(std::strtol(inputs[i % distinct_inputs].c_str(), nullptr, 10));
  }
  return seconds_since(start);
}

void BM_sscanf_int_and_string(benchmark::State &state) {
  auto target = [] {
    test::harness h;
    // A fresh program for each iteration; the inputs and buffers are made before the clock starts,
    // so only the calls are timed.
    return run_in_program(h, [] {
      std::vector<far_ptr<char>> inputs = target_inputs(line_text);
      platform::stack_local<t_int> value;
      platform::stack_buffer word(32);
      auto start = steady::now();
      for (int i = 0; i < calls; ++i) {
        // The count is 2 only when both the number and the word were converted; anything else ends
        // the benchmark instead of timing a failed parse.
        if (sscanf(inputs[i % distinct_inputs], "%d %s"_far, value.address(), word.address()) !=
            2) {
          throw std::runtime_error("sscanf did not convert two fields");
        }
      }
      return seconds_since(start);
    });
  };
  beside_host(state, target, host_sscanf_seconds);
  state.SetItemsProcessed(state.iterations() * calls);
}
// With manual time, the reported time and the items per second rest on the target's seconds alone;
// the host's show only in the counters.
BENCHMARK(BM_sscanf_int_and_string)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_strtol_ten_digits(benchmark::State &state) {
  auto target = [] {
    test::harness h;
    return run_in_program(h, [] {
      std::vector<far_ptr<char>> inputs = target_inputs(number_text);
      auto start = steady::now();
      for (int i = 0; i < calls; ++i) {
        benchmark::DoNotOptimize(strtol(inputs[i % distinct_inputs], nullptr, 10).bits);
      }
      return seconds_since(start);
    });
  };
  beside_host(state, target, host_strtol_seconds);
  state.SetItemsProcessed(state.iterations() * calls);
}
BENCHMARK(BM_strtol_ten_digits)->UseManualTime()->Unit(benchmark::kMillisecond);

// atoi of 100,000 numbers of up to five digits, such as "531".
std::string short_number_text(int i) {
  // Gives one to five digits: "0" for i = 0, "531" for 1, "29736" for 56.
  return std::to_string(i * 531 % 30000);
}

double host_atoi_seconds() {
  std::vector<std::string> inputs = host_inputs(short_number_text);
  auto start = steady::now();
  for (int i = 0; i < calls; ++i) {
    benchmark::DoNotOptimize(std::atoi(inputs[i % distinct_inputs].c_str()));
  }
  return seconds_since(start);
}

void BM_atoi(benchmark::State &state) {
  auto target = [] {
    test::harness h;
    return run_in_program(h, [] {
      std::vector<far_ptr<char>> inputs = target_inputs(short_number_text);
      auto start = steady::now();
      for (int i = 0; i < calls; ++i) benchmark::DoNotOptimize(atoi(inputs[i % distinct_inputs]));
      return seconds_since(start);
    });
  };
  beside_host(state, target, host_atoi_seconds);
  state.SetItemsProcessed(state.iterations() * calls);
}
BENCHMARK(BM_atoi)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace morvane::bench
