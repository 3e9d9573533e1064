// The printf family's format walk. The input gives a mode byte, the format (up to its
// first NUL) and the bytes of the arguments and of the strings that %s reads. Each
// conversion that takes an argument gets one of the right width from the input, and %s a
// pointer into a pool segment that nothing writes, so the three outputs must agree:
// sprintf into a buffer with guard bytes all round, fprintf to a binary stream and to a
// text stream.
//
// Invariants: the run ends; only a format with no NUL (or one that the output into an
// overlapping buffer overwrites) faults, and then with the runaway-string fault; sprintf
// writes nothing outside its buffer's segment and the stack below SP, exactly the count's
// bytes and a NUL in it, and guard bytes stay; the count of each call equals the bytes
// written (modulo 2^16); the text stream writes the binary stream's bytes with CR LF for
// each LF.
#include <morvane/platform/far_ptr.h>
#include <morvane/platform/stack.h>
#include <morvane/stdarg.h>
#include <morvane/stdio.h>
#include <morvane/stdlib.h>
#include "fuzz/fuzz_support.h"
#include "tests/support/harness.h"
#include "tests/support/target_bytes.h"

namespace morvane::fuzz {
namespace {

using platform::u16;
using platform::u32;
using platform::u8;

constexpr std::size_t longest_format = 2048;
constexpr u8 guard = 0xA5;

// The argument each conversion of the format takes, by the format grammar the printf
// family reads: the exact forms %d %s %c %%, else flags, width, precision, one of h l L
// and a letter.
enum class argument { word, long_word, string };

std::vector<argument> arguments_of(std::string_view f) {
  std::vector<argument> args;
  auto at = [&](std::size_t i) { return i < f.size() ? f[i] : '\0'; };
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  for (std::size_t i = 0; i < f.size();) {
    if (f[i++] != '%') continue;
    char c = at(i);
    if (c == 'd' || c == 'c' || c == 's') {
      args.push_back(c == 's' ? argument::string : argument::word);
      ++i;
      continue;
    }
    if (c == '%') {
      ++i;
      continue;
    }
    while (std::string_view(" #+-0").find(at(i)) != std::string_view::npos && at(i) != '\0') ++i;
    while (digit(at(i))) ++i;
    if (at(i) == '.') {
      ++i;
      while (digit(at(i))) ++i;
    }
    bool is_long = false;
    if (at(i) == 'h' || at(i) == 'l' || at(i) == 'L') is_long = at(i++) != 'h';
    char letter = at(i);
    if (std::string_view("diuoxX").find(letter) != std::string_view::npos && letter != '\0') {
      args.push_back(is_long ? argument::long_word : argument::word);
    } else if (letter == 'p') {
      args.push_back(argument::long_word);
    } else if (letter == 's') {
      args.push_back(argument::string);
    }
    if (letter != '\0') ++i;
  }
  return args;
}

// The argument bytes as a caller pushes them: words and longs from the input, and for
// each string a far pointer into the pool segment (or null for offset 0).
std::string pushed_arguments(const std::vector<argument> &args, input &in, u16 pool) {
  std::string bytes;
  auto put16 = [&](u16 v) {
    bytes += static_cast<char>(v & 0xFF);
    bytes += static_cast<char>(v >> 8);
  };
  for (argument a : args) {
    switch (a) {
      case argument::word:
        put16(in.word());
        break;
      case argument::long_word:
        put16(in.word());
        put16(in.word());
        break;
      case argument::string: {
        u16 offset = in.word();
        put16(offset);
        put16(offset == 0 ? 0 : pool);
        break;
      }
    }
  }
  return bytes;
}

// A copy of the whole of target memory, into a buffer that the runs reuse.
void take_memory_image(std::vector<u8> &all) {
  all.resize(platform::memory_size);
  for (u32 seg = 0; seg < 0x10000; seg += 0x1000) {
    platform::active_machine().read_block(static_cast<u16>(seg), 0,
                                          std::span(all.data() + seg * 16, 0x10000));
  }
}

// Copies of a pattern, cut to `size` bytes.
std::string repeated(std::string_view pattern, std::size_t size) {
  std::string out;
  out.reserve(size + pattern.size());
  while (out.size() < size) out += pattern;
  out.resize(size);
  return out;
}

// Whether the linear address lies in [segment:0, segment:0 + size).
bool within(u32 linear, u16 segment, u32 size) {
  u32 start = platform::linear_address(segment, 0);
  return linear >= start && linear < start + size;
}

std::string with_crlf(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// A block of a whole segment (65536 bytes at offset 0).
far_ptr<char> segment_block() {
  far_ptr<char> p = platform::far_cast<char>(malloc(0xFFFF));
  check(!p.is_null() && p.offset == 0, "a 64 KB block");
  return p;
}

}  // namespace
}  // namespace morvane::fuzz

namespace morvane::fuzz {

int run_one(const std::uint8_t *data, std::size_t size) {
  input in(data, size);
  u8 mode = in.byte();
  bool runaway = (mode & 1) != 0;  // the format fills its segment without a NUL
  bool overlap = (mode & 2) != 0;  // sprintf into the format's own segment
  u16 overlap_at = static_cast<u16>(mode >> 2);
  std::string format(in.string().substr(0, longest_format));
  std::vector<argument> args = arguments_of(format);
  std::string pool_bytes(in.rest().substr(0, 4096));

  test::harness h;
  test::run_options options;
  options.stack_size = 0x4000;
  t_int counts[3] = {};
  std::string sprinted;
  bool expect_runaway = runaway && !overlap;
  bool sprinted_whole = false;
  auto result = h.run(
      [&](t_int, argv_type) -> t_int {
        far_ptr<char> f = segment_block(), pool = segment_block(), buffer = segment_block();
        // The pool: the input's bytes over the whole segment, a NUL every 64 bytes.
        std::string pool_image =
            pool_bytes.empty() ? std::string(0x10000, '\0') : repeated(pool_bytes, 0x10000);
        for (u32 i = 63; i < 0x10000; i += 64) pool_image[i] = '\0';
        test::put_bytes(pool.segment, 0, pool_image);
        if (runaway) {
          // The format has no NUL (string() stopped at the first one).
          test::put_bytes(f.segment, 0, repeated(format.empty() ? "x" : format, 0x10000));
        } else {
          test::put_bytes(f.segment, 0, format + '\0');
        }
        input arg_input(reinterpret_cast<const std::uint8_t *>(pool_bytes.data()),
                        pool_bytes.size());
        std::string pushed = pushed_arguments(args, arg_input, pool.segment);
        platform::stack_buffer arg_area(static_cast<u16>(pushed.size() + 64));
        far_ptr<u8> arg_start = arg_area.address<u8>();
        test::put_bytes(arg_start.segment, arg_start.offset, pushed);
        va_list list{arg_start};

        if (overlap) {
          // The output runs over the format: it ends, or faults as a runaway.
          vsprintf(f + overlap_at, f, list);
          return 0;
        }
        platform::active_machine().fill(buffer.segment, 0, 0x10000, guard);
        static std::vector<u8> before, after;
        take_memory_image(before);
        u16 sp = platform::active_machine().regs.sp, ss = platform::active_machine().regs.ss;
        counts[0] = vsprintf(buffer, f, list);
        take_memory_image(after);
        for (u32 chunk = 0; chunk < platform::memory_size; chunk += 0x1000) {
          if (std::memcmp(before.data() + chunk, after.data() + chunk, 0x1000) == 0) continue;
          for (u32 lin = chunk; lin < chunk + 0x1000; ++lin) {
            if (before[lin] == after[lin]) continue;
            check(within(lin, buffer.segment, 0x10000) || within(lin, ss, sp),
                  "sprintf wrote outside its buffer", std::to_string(lin));
          }
        }
        sprinted.assign(reinterpret_cast<const char *>(after.data()) +
                            platform::linear_address(buffer.segment, 0),
                        0x10000);
        sprinted_whole = true;
        stderr->text_mode = 0;  // a binary stream on handle 2
        counts[1] = vfprintf(stderr, f, list);
        counts[2] = vfprintf(stdout, f, list);
        return 0;
      },
      options);

  if (result.how == test::run_result::outcome::faulted) {
    check(runaway || overlap, "a fault with a NUL-terminated format and no overlap",
          result.message);
    check(result.message.starts_with("string with no NUL in its segment at "),
          "the fault of a runaway walk", result.message);
    return 0;
  }
  check(result.exited_with(0), "the program ends", result.message);
  check(!expect_runaway, "a format without a NUL ended", printable(format));
  if (overlap) return 0;
  check(sprinted_whole, "sprintf returned");
  const std::string &binary = result.err;
  auto wrapped = static_cast<t_int>(static_cast<u16>(binary.size()));
  check(counts[0] == wrapped && counts[1] == wrapped && counts[2] == wrapped,
        "each count is the bytes written",
        std::to_string(counts[0]) + " " + std::to_string(counts[1]) + " " +
            std::to_string(counts[2]) + " for " + std::to_string(binary.size()));
  check(result.out == with_crlf(binary), "the text stream writes CR LF for LF",
        printable(result.out) + " vs " + printable(binary));
  if (binary.size() < 0x10000) {
    std::size_t n = binary.size();
    check(sprinted.substr(0, n) == binary, "the buffer holds the output",
          printable(sprinted.substr(0, n)) + " vs " + printable(binary));
    std::size_t guarded_from = n;
    if (counts[0] >= 0) {
      check(sprinted[n] == '\0', "a NUL after the output");
      guarded_from = n + 1;
    }
    check(sprinted.find_first_not_of(static_cast<char>(guard), guarded_from) == std::string::npos,
          "the guard bytes after the output");
  }
  return 0;
}

}  // namespace morvane::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  return morvane::fuzz::run_one(data, size);
}
