// Writing into a file on the emulated target, each beside the host C library doing the
// same on the host over an existing file: fputc of 100 KB to a text and to a binary
// stream, fputs of 2000 lines, and 1 MB through fputc and through fwrite in 100-byte
// pieces, each with the closing fclose. The target benchmarks carry the counters host_time (the
// host's seconds per iteration), x_host (how many times slower than the host, over all iterations,
// the host timed in each iteration beside the target) and dos_writes (the DOS writes that one run
// made).
#include <benchmark/benchmark.h>
#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <string>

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
  return host_write_seconds([](std::FILE *f) {
    for (long i = 0; i < total_bytes; ++i) std::fputc(byte_at(i), f);
  });
}

double host_fwrite_seconds() {
  char block[piece];
  for (int i = 0; i < piece; ++i) block[i] = byte_at(i);
  return host_write_seconds([&block](std::FILE *f) {
    for (long done = 0; done < total_bytes; done += piece) {
      std::fwrite(block, 1, static_cast<std::size_t>(std::min<long>(piece, total_bytes - done)), f);
    }
  });
}

// One target run: body(f) on an empty OUT.BIN opened "w" (text) or "wb", timed with the
// closing fclose; the file must then hold file_size bytes.
template <class Body>
target_run write_run(bool text, long file_size, Body body) {
  test::harness h;
  h.write_file("OUT.BIN", "");
  target_run run = run_in_program(h, [&] {
    far_ptr<FILE> f = fopen("OUT.BIN"_far, text ? "w"_far : "wb"_far);
    if (!f) throw std::runtime_error("fopen of OUT.BIN failed");
    auto start = steady::now();
    body(f);
    fclose(f);
    return seconds_since(start);
  });
  if (h.read_file("OUT.BIN").size() != static_cast<std::size_t>(file_size))
    throw std::runtime_error("benchmark program wrote the wrong number of bytes");
  return run;
}

template <class Body>
target_run write_run(Body body) {
  return write_run(false, total_bytes, body);
}

// 100 KB of letters with a newline after every 79, so that a text stream stores CR LF.
constexpr long small_total = 100L * 1024;
constexpr long small_line = 80;
constexpr long small_newlines = small_total / small_line;

char text_byte_at(long i) {
  return i % small_line == small_line - 1 ? '\n' : byte_at(i);
}

// 1: a text stream ("w", each newline stored as CR LF), 0: a binary one ("wb").
void BM_fputc_100kb(benchmark::State &state) {
  bool text = state.range(0) != 0;
  auto target = [text] {
    return write_run(text, small_total + (text ? small_newlines : 0), [](far_ptr<FILE> f) {
      for (long i = 0; i < small_total; ++i) fputc(text_byte_at(i), f);
    });
  };
  auto host = [] {
    return host_write_seconds([](std::FILE *f) {
      for (long i = 0; i < small_total; ++i) std::fputc(text_byte_at(i), f);
    });
  };
  beside_host(state, target, host);
  state.SetBytesProcessed(state.iterations() * small_total);
}
BENCHMARK(BM_fputc_100kb)->Arg(1)->Arg(0)->UseManualTime()->Unit(benchmark::kMillisecond);

// 2000 lines of 50 bytes (49 letters and the newline) to a text stream.
constexpr int put_lines = 2000;
constexpr int put_line_bytes = 50;

std::string line_text() {
  std::string line;
  for (int i = 0; i < put_line_bytes - 1; ++i) line += byte_at(i);
  return line + '\n';
}

void BM_fputs_2000_lines(benchmark::State &state) {
  const std::string line = line_text();
  auto target = [&line] {
    return write_run(true, put_lines * (put_line_bytes + 1L), [&line](far_ptr<FILE> f) {
      far_ptr<char> text = platform::far_cast<char>(malloc(put_line_bytes + 1));
      for (int i = 0; i <= put_line_bytes; ++i) text[i] = line.c_str()[i];
      for (int i = 0; i < put_lines; ++i) fputs(text, f);
      free(text);
    });
  };
  auto host = [&line] {
    return host_write_seconds([&line](std::FILE *f) {
      for (int i = 0; i < put_lines; ++i) std::fputs(line.c_str(), f);
    });
  };
  beside_host(state, target, host);
  state.SetBytesProcessed(state.iterations() * put_lines * put_line_bytes);
}
BENCHMARK(BM_fputs_2000_lines)->UseManualTime()->Unit(benchmark::kMillisecond);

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

}  // namespace
}  // namespace morvane::bench
