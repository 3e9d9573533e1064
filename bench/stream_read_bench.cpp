// Reading 1 MB from a file with fgetc, fgets (80-character lines) and fread in 100-byte
// and 32 KB pieces, on the emulated target, each beside the host C library reading the
// same host file. The target benchmarks carry the counters x_host (how many times slower
// than the host, over all iterations) and dos_reads (the DOS reads that one run made).
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include <morvane/platform/stack.h>
#include <morvane/stdio.h>
#include <morvane/stdlib.h>
#include <morvane/string.h>
#include "bench/bench_support.h"

namespace morvane::bench {
namespace {

constexpr long total_bytes = 1L << 20;
constexpr int line_length = 80;  // characters before the newline

// 1 MB of 80-character lines, each ended by a newline, in binary (LF) form.
const std::string &file_bytes() {
  static const std::string bytes = [] {
    std::string s;
    s.reserve(total_bytes);
    for (long i = 0; static_cast<long>(s.size()) < total_bytes; ++i) {
      s += (i % (line_length + 1) == line_length) ? '\n' : static_cast<char>('a' + i % 26);
    }
    s.resize(total_bytes);
    return s;
  }();
  return bytes;
}

// The host reads the file that the target reads, in the harness's drive directory.
template <class Read>
double host_seconds(const std::string &path, Read read) {
  std::FILE *f = std::fopen(path.c_str(), "rb");
  if (!f) return 0;
  auto start = steady::now();
  long got = read(f);
  double seconds = seconds_since(start);
  std::fclose(f);
  if (got != total_bytes) throw std::runtime_error("host read the wrong number of bytes");
  return seconds;
}

// One target run: body(f) over IN.DAT opened "rb" (or "r", a text stream, which delivers
// the same bytes: the file's lines end in LF alone), giving the bytes it read.
template <class Body>
target_run read_run(test::harness &h, Body body, bool text = false) {
  return run_in_program(h, [&] {
    far_ptr<FILE> f = fopen("IN.DAT"_far, text ? "r"_far : "rb"_far);
    if (!f) throw std::runtime_error("fopen of IN.DAT failed");
    auto start = steady::now();
    long got = body(f);
    double seconds = seconds_since(start);
    fclose(f);
    if (got != total_bytes) throw std::runtime_error("target read the wrong number of bytes");
    return seconds;
  });
}

template <class Target, class Host>
void read_beside_host(benchmark::State &state, Target target, Host host, bool text = false) {
  test::harness h;
  h.write_file("IN.DAT", file_bytes());
  const std::string path = h.host_path("IN.DAT");
  beside_host(
      state, [&] { return read_run(h, target, text); }, [&] { return host_seconds(path, host); });
  state.SetBytesProcessed(state.iterations() * total_bytes);
}

void BM_fgetc_1mb(benchmark::State &state) {
  read_beside_host(
      state,
      [](far_ptr<FILE> f) {
        long n = 0;
        while (fgetc(f) != EOF) ++n;
        return n;
      },
      [](std::FILE *f) {
        long n = 0;
        while (std::fgetc(f) != EOF) ++n;
        return n;
      },
      state.range(0) != 0);
}
// 1: a text stream ("r"), 0: a binary one ("rb").
BENCHMARK(BM_fgetc_1mb)->Arg(1)->Arg(0)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_fgets_1mb_of_80_character_lines(benchmark::State &state) {
  constexpr int line_room = 128;
  read_beside_host(
      state,
      [](far_ptr<FILE> f) {
        far_ptr<char> line = platform::far_cast<char>(malloc(line_room));
        long n = 0;
        while (fgets(line, line_room, f)) n += strlen(line);
        free(line);
        return n;
      },
      [](std::FILE *f) {
        char line[line_room];
        long n = 0;
        while (std::fgets(line, line_room, f)) n += static_cast<long>(std::strlen(line));
        return n;
      });
}
BENCHMARK(BM_fgets_1mb_of_80_character_lines)->UseManualTime()->Unit(benchmark::kMillisecond);

template <long Piece>
void BM_fread_1mb_in_pieces(benchmark::State &state) {
  read_beside_host(
      state,
      [](far_ptr<FILE> f) {
        far_ptr<char> block = platform::far_cast<char>(malloc(static_cast<size_t>(Piece)));
        long n = 0;
        for (size_t got; (got = fread(block, 1, static_cast<size_t>(Piece), f)) != 0;) n += got;
        free(block);
        return n;
      },
      [](std::FILE *f) {
        static char block[Piece];
        long n = 0;
        for (std::size_t got; (got = std::fread(block, 1, Piece, f)) != 0;) {
          n += static_cast<long>(got);
        }
        return n;
      });
}
BENCHMARK(BM_fread_1mb_in_pieces<100>)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_fread_1mb_in_pieces<32768>)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace morvane::bench
