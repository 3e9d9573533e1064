// The scanf family's loop: sscanf, and fscanf of a binary file with the same bytes, with
// a format and a source from the input (a flags byte, then each up to a NUL). Each %s gets
// a destination of the source's length + 1 bytes between guard bytes, each %d an int
// between guard bytes. The flags can also fill the format's or the source's whole segment
// with it, without a NUL.
//
// Invariants: the count and every value stored are those of a model of the loop (%s a
// run up to white space, %d a run of digits modulo 65536, %% and every other byte matched
// exactly, any other letter after % stepped over, no white space skipped, the end of the
// input ending the scan); destinations that the scan did not reach stay as they were;
// nothing is written beside a destination; a format or source with no NUL faults exactly
// where the model has stepped over, or taken, a whole segment of it.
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

constexpr u32 segment = 0x10000;
constexpr u8 guard = 0xC3;
constexpr u16 guard_size = 8;
constexpr std::size_t most_conversions = 256;

enum class conversion { string, decimal };

// What the model says the loop does.
struct scan_outcome {
  bool faults = false;
  int count = 0;
  std::vector<std::string> strings;  // each %s stored, in order
  std::vector<u16> decimals;         // each %d stored
  std::size_t taken = 0;             // arguments taken
  bool beyond_arguments = false;     // the scan went on past the arguments given
};

bool is_space(int c) {
  return c == ' ' || (c >= 0x09 && c <= 0x0D);
}
bool is_digit(int c) {
  return c >= '0' && c <= '9';
}

scan_outcome beyond_arguments() {
  scan_outcome out;
  out.beyond_arguments = true;
  return out;
}

// The loop over a format and a source, each a whole segment's bytes from their start
// (a NUL ends each, when there is one), as the engine runs it.
scan_outcome model_scan(std::string_view format, std::string_view source,
                        const std::vector<conversion> &args) {
  scan_outcome out;
  u32 taken = 0, stepped = 0, at = 0;
  bool fault = false;
  auto next = [&]() -> int {
    if (taken == segment) {
      fault = true;
      return EOF;
    }
    auto c = static_cast<u8>(source[taken % source.size()]);
    if (c == 0) return EOF;
    ++taken;
    return c;
  };
  auto current = [&]() { return static_cast<u8>(format[at % format.size()]); };
  auto step = [&]() {
    ++at;
    if (++stepped == segment) fault = true;
  };
  int look = next();
  for (;;) {
    if (fault) break;
    int f = current();
    if (f == 0) break;
    if (f != '%') {
      if (f != look) break;
      look = next();
      if (fault) break;
      step();
      continue;
    }
    step();
    if (fault) break;
    f = current();
    if (f == 0) break;
    if (f == '%') {
      if (look != '%') break;
      look = next();
    } else if (f == 's') {
      if (look == EOF) break;
      if (out.taken == args.size()) return beyond_arguments();
      ++out.taken;
      std::string run;
      do {
        run += static_cast<char>(look);
        look = next();
      } while (!fault && look != EOF && !is_space(look));
      if (fault) break;
      out.strings.push_back(run);
      ++out.count;
      if (look == EOF) break;
    } else if (f == 'd') {
      if (out.taken == args.size()) return beyond_arguments();
      ++out.taken;
      if (!is_digit(look)) break;
      u16 value = 0;
      do {
        value = static_cast<u16>(value * 10u + static_cast<u16>(look - '0'));
        look = next();
      } while (!fault && is_digit(look));
      if (fault) break;
      out.decimals.push_back(value);
      ++out.count;
      if (look == EOF) break;
    }
    if (fault) break;
    step();
  }
  out.faults = fault;
  return out;
}

// The arguments the format's conversions take, in order: the letter right after each %.
std::vector<conversion> conversions_of(std::string_view format) {
  std::vector<conversion> args;
  for (std::size_t i = 0; i + 1 < format.size() && args.size() < most_conversions; ++i) {
    if (format[i] != '%') continue;
    char c = format[++i];
    if (c == 's') args.push_back(conversion::string);
    if (c == 'd') args.push_back(conversion::decimal);
  }
  return args;
}

// The bytes of a segment: `text` once and NUL-terminated, or repeated over the whole
// segment with each NUL made an 'x'.
std::string segment_image(std::string_view text, bool without_nul) {
  if (!without_nul) return std::string(text) + '\0';
  std::string out;
  std::string_view pattern = text.empty() ? std::string_view("x") : text;
  while (out.size() < segment) out += pattern;
  out.resize(segment);
  for (char &c : out) c = c == '\0' ? 'x' : c;
  return out;
}

}  // namespace

int run_one(const std::uint8_t *data, std::size_t size) {
  input in(data, size);
  u8 flags = in.byte();
  bool source_without_nul = (flags & 1) != 0;
  bool format_without_nul = (flags & 2) != 0;
  bool through_a_file = (flags & 4) != 0 && !source_without_nul;
  std::string format(in.string().substr(0, 512));
  std::string source(in.string().substr(0, 512));
  std::string format_bytes = segment_image(format, format_without_nul);
  std::string source_bytes = segment_image(source, source_without_nul);
  u16 string_room = static_cast<u16>(source.size() + 1);
  u32 room_each = (source_without_nul ? 2 : string_room) + 2u * guard_size;
  // As many destinations as one block holds; a source without a NUL gives each %s a
  // whole segment, of which memory holds a few.
  std::vector<conversion> args = conversions_of(format_bytes);
  args.resize(std::min<std::size_t>(args.size(), source_without_nul ? 4 : 0xFFFF / room_each));
  scan_outcome want = model_scan(format_bytes, source_bytes, args);
  bool checked = !want.beyond_arguments;

  test::harness h;
  h.write_file("IN.BIN", source);
  struct run_values {
    t_int count = 0;
    std::vector<std::string> strings;
    std::vector<u16> decimals;
    bool guards_kept = true, unreached_untouched = true;
  };
  run_values got[2];
  auto result = h.run([&](t_int, argv_type) -> t_int {
    far_ptr<char> f = platform::far_cast<char>(malloc(0xFFFF));
    far_ptr<char> s = platform::far_cast<char>(malloc(0xFFFF));
    test::put_bytes(f.segment, f.offset, format_bytes);
    test::put_bytes(s.segment, s.offset, source_bytes);
    // Each destination lies between guard bytes in one block; a %s in a source that has
    // no NUL gets a whole segment of its own.
    std::vector<far_ptr<char>> destinations;
    far_ptr<char> area = platform::far_cast<char>(malloc(0xFFFF));
    for (std::size_t i = 0; i < args.size(); ++i) {
      bool whole_segment = source_without_nul && args[i] == conversion::string;
      far_ptr<char> block = whole_segment ? platform::far_cast<char>(malloc(0xFFFF))
                                          : area + static_cast<u16>(i * room_each);
      check(!block.is_null() && (whole_segment || (i + 1) * room_each <= 0xFFFF),
            "room for the destinations");
      destinations.push_back(block + (whole_segment ? 0 : guard_size));
    }
    for (int pass = 0; pass < (through_a_file ? 2 : 1); ++pass) {
      platform::active_machine().fill(area.segment, area.offset, 0xFFFF, guard);
      std::string pushed;
      for (far_ptr<char> d : destinations) {
        for (u16 w : {d.offset, d.segment}) {
          pushed += static_cast<char>(w & 0xFF);
          pushed += static_cast<char>(w >> 8);
        }
      }
      platform::stack_buffer arg_area(static_cast<u16>(pushed.size() + 4));
      far_ptr<u8> arg_start = arg_area.address<u8>();
      test::put_bytes(arg_start.segment, arg_start.offset, pushed);
      morvane::va_list list{arg_start};
      far_ptr<FILE> file = pass == 1 ? fopen("IN.BIN"_far, "rb"_far) : nullptr;
      run_values &v = got[pass];
      v.count = scan_engine(f, list, file, pass == 1 ? nullptr : far_ptr<const char>(s));
      if (file) fclose(file);
      if (source_without_nul) continue;
      std::size_t strings = 0, decimals = 0;
      for (std::size_t i = 0; i < args.size(); ++i) {
        far_ptr<char> d = destinations[i];
        u16 room = args[i] == conversion::string ? string_room : 2;
        std::string bytes =
            test::from_target(d - guard_size, static_cast<u16>(room + 2 * guard_size));
        std::string guards = bytes.substr(0, guard_size) + bytes.substr(guard_size + room);
        v.guards_kept =
            v.guards_kept && guards == std::string(2 * guard_size, static_cast<char>(guard));
        bool reached = args[i] == conversion::string ? strings < want.strings.size()
                                                     : decimals < want.decimals.size();
        std::string inside = bytes.substr(guard_size, room);
        if (!reached) {
          v.unreached_untouched =
              v.unreached_untouched && inside == std::string(room, static_cast<char>(guard));
          continue;
        }
        if (args[i] == conversion::string) {
          ++strings;
          v.strings.push_back(inside.substr(0, inside.find('\0')));
        } else {
          ++decimals;
          v.decimals.push_back(
              static_cast<u16>(static_cast<u8>(inside[0]) | static_cast<u8>(inside[1]) << 8));
        }
      }
    }
    return 0;
  });

  if (!checked) return 0;
  if (want.faults) {
    check(result.how == test::run_result::outcome::faulted, "a scan over a whole segment faults",
          result.message);
    check(result.message.starts_with("string with no NUL in its segment at "),
          "the runaway-string fault", result.message);
    return 0;
  }
  check(result.exited_with(0), "the scan ends", result.message);
  for (int pass = 0; pass < (through_a_file ? 2 : 1); ++pass) {
    std::string how = pass == 0 ? "sscanf" : "fscanf";
    const run_values &v = got[pass];
    check(v.count == want.count, "the count",
          how + ": " + std::to_string(v.count) + " for " + std::to_string(want.count));
    if (source_without_nul) continue;
    check(v.guards_kept, "nothing written beside a destination", how);
    check(v.unreached_untouched, "destinations not reached stay as they were", how);
    check(v.strings == want.strings, "the strings stored", how);
    check(v.decimals == want.decimals, "the values stored", how);
  }
  return 0;
}

}  // namespace morvane::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  return morvane::fuzz::run_one(data, size);
}
