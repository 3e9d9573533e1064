// Whole C programs, each from one source in bench/c/ built twice: by morvane-cc (its C++
// at -O2), run on the emulated DOS in this process, and by gcc -O2 on the host C
// library, its main called in this process. Both read the same host file as standard
// input and write standard output to a file, as `prog < in > out` does, and each
// iteration runs the two one after the other. Before timing, both runs must give the
// same output (the target's lines end in CR LF) and exit status. Counters: host_time
// (the native run's seconds), x_host (how many times slower the target was, over all
// iterations), dos_reads and dos_writes (of one target run).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>
#include <stdexcept>

#include "bench/bench_support.h"
#include "bench/c_native_runner.h"

namespace morvane::bench {
namespace {

// 1 MB of text: lines of 1 to 12 words from a fixed list, each line below 80
// characters, ended by a newline.
const std::string &text_bytes() {
  static const std::string bytes = [] {
    static const char *const words[] = {
        "the",     "quick", "brown", "fox",     "jumps",   "over",  "lazy",    "dog",
        "morning", "light", "falls", "across",  "quiet",   "water", "sailing", "north",
        "a",       "long",  "road",  "winding", "through", "hills", "of",      "stone",
        "keeping", "time",  "with",  "nothing", "but",     "rain",  "and",     "wind"};
    std::string s;
    unsigned long seed = 7;
    auto next = [&seed](unsigned n) {
      seed = (seed * 1103515245UL + 12345UL) & 0xFFFFFFFFUL;
      return static_cast<unsigned>((seed >> 16) % n);
    };
    while (s.size() < (1u << 20)) {
      std::string line;
      unsigned count = 1 + next(12);
      for (unsigned i = 0; i < count; ++i) {
        std::string word = words[next(32)];
        if (line.size() + word.size() + 1 >= 80) break;
        if (!line.empty()) line += next(8) == 0 ? '\t' : ' ';
        line += word;
      }
      s += line + '\n';
    }
    return s;
  }();
  return bytes;
}

std::string unix_lines(const std::string &dos) {
  std::string r;
  for (std::size_t i = 0; i < dos.size(); ++i) {
    if (dos[i] == '\r' && i + 1 < dos.size() && dos[i + 1] == '\n') continue;
    r += dos[i];
  }
  return r;
}

std::string read_host_file(const std::string &path) {
  std::string bytes;
  int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) throw std::runtime_error("cannot read " + path);
  char block[65536];
  for (ssize_t got; (got = ::read(fd, block, sizeof block)) > 0;)
    bytes.append(block, static_cast<std::size_t>(got));
  ::close(fd);
  return bytes;
}

// One C program and how it is run: its name (the target program is bench_NAME), its
// arguments, whether it reads the text, and the native build's main.
struct c_program {
  std::string name;
  std::vector<std::string> args;
  bool reads_text;
  native_main native;
};

class c_program_runs {
 public:
  explicit c_program_runs(const c_program &program) : program_(program) {
    if (program.reads_text) h_.write_file("TEXT.IN", text_bytes());
    h_.write_file("TARGET.OUT", "");
    h_.write_file("NATIVE.OUT", "");
    for (const std::string &a : program.args) tail_ += " " + a;
    descriptor_ = platform::program_catalog::find("bench_" + program.name);
    if (!descriptor_) throw std::runtime_error("no program bench_" + program.name);
  }

  // Runs the target program once: its seconds and DOS calls, and what it wrote.
  target_run target(int &status) {
    int in = ::open(program_.reads_text ? h_.host_path("TEXT.IN").c_str() : "/dev/null", O_RDONLY);
    int out = ::open(h_.host_path("TARGET.OUT").c_str(), O_WRONLY | O_TRUNC);
    if (in < 0 || out < 0) throw std::runtime_error("cannot open the target's files");
    auto err = std::make_shared<std::string>();
    target_run run;
    {
      platform::machine m(platform::diagnostic_channel::capture());
      platform::dos kernel(
          m, platform::settings{},
          platform::kernel_io{
              h_.root(), {in, nullptr, nullptr}, {out, nullptr, nullptr}, {-1, err, nullptr}});
      auto start = steady::now();
      try {
        status = kernel.run(*descriptor_, tail_, std::string("COMSPEC=C:\\COMMAND.COM\0", 23));
      } catch (const platform::machine_fault &f) {
        throw std::runtime_error("bench_" + program_.name + ": fault: " + f.message +
                                 platform::fault_source_text());
      }
      run.seconds = seconds_since(start);
      for (const platform::call_entry &c : kernel.calls()) {
        if (c.in.ah() == 0x3F) ++run.dos_reads;
        if (c.in.ah() == 0x40) ++run.dos_writes;
      }
    }
    ::close(in);
    ::close(out);
    if (!err->empty())
      throw std::runtime_error("bench_" + program_.name + " wrote to stderr: " + *err);
    return run;
  }

  // Runs the native program once: its seconds.
  double native(int &status) {
    std::vector<std::string> words = {program_.name};
    words.insert(words.end(), program_.args.begin(), program_.args.end());
    std::vector<char *> argv;
    for (std::string &w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    std::string in = h_.host_path("TEXT.IN");
    double seconds = native_run_seconds(program_.native, static_cast<int>(words.size()),
                                        argv.data(), program_.reads_text ? in.c_str() : nullptr,
                                        h_.host_path("NATIVE.OUT").c_str(), &status);
    if (seconds < 0) throw std::runtime_error("cannot open the native program's files");
    return seconds;
  }

  // Both runs once: the same output and status, or the benchmark stops.
  void check() {
    int target_status = -1, native_status = -2;
    target(target_status);
    native(native_status);
    std::string target_out = unix_lines(h_.read_file("TARGET.OUT"));
    std::string native_out = read_host_file(h_.host_path("NATIVE.OUT"));
    if (target_status != native_status || target_out != native_out || native_out.empty()) {
      throw std::runtime_error(
          program_.name + ": the target gave status " + std::to_string(target_status) + " and " +
          std::to_string(target_out.size()) + " bytes, the native build " +
          std::to_string(native_status) + " and " + std::to_string(native_out.size()) +
          " bytes: " + target_out + " / " + native_out);
    }
  }

 private:
  const c_program &program_;
  test::harness h_;
  std::string tail_;
  const platform::program_descriptor *descriptor_ = nullptr;
};

void run_beside_native(benchmark::State &state, const c_program &program) {
  c_program_runs runs(program);
  runs.check();
  int status = 0;
  beside_host(
      state, [&] { return runs.target(status); }, [&] { return runs.native(status); });
  if (program.reads_text)
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text_bytes().size()));
}

void BM_c_word_count_1mb_getchar(benchmark::State &state) {
  run_beside_native(state, {"wc", {}, true, bench_native_wc});
}
BENCHMARK(BM_c_word_count_1mb_getchar)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_c_line_filter_1mb_fgets_strstr_fputs(benchmark::State &state) {
  run_beside_native(state, {"filter", {"ing"}, true, bench_native_filter});
}
BENCHMARK(BM_c_line_filter_1mb_fgets_strstr_fputs)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_c_sieve_8kb_200_rounds(benchmark::State &state) {
  run_beside_native(state, {"sieve", {}, false, bench_native_sieve});
}
BENCHMARK(BM_c_sieve_8kb_200_rounds)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_c_qsort_10000_ints_4_rounds(benchmark::State &state) {
  run_beside_native(state, {"sort", {}, false, bench_native_sort});
}
BENCHMARK(BM_c_qsort_10000_ints_4_rounds)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_c_fib_24_recursion_10_rounds(benchmark::State &state) {
  run_beside_native(state, {"fib", {}, false, bench_native_fib});
}
BENCHMARK(BM_c_fib_24_recursion_10_rounds)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace morvane::bench
