// The number conversions: strtol, strtoul and strtod, and atoi, atol and atof, on a string
// from the input with a base from it, placed at any offset of its segment (so that it may
// wrap at the segment's end), or repeated over the whole segment without a NUL.
//
// Invariants: every value and end pointer is that of a model of the scans (digits and,
// above base 10, letters, value x base + digit at 32 bits with the base sign-extended;
// strtol's automatic base and x rule, which strtoul follows for base 0 only; strtod's
// digits alone; atoi the low 16 bits of atol); a scan faults exactly when it would take
// every character of the segment.
#include <morvane/stdlib.h>
#include "fuzz/fuzz_support.h"
#include "tests/support/harness.h"
#include "tests/support/target_bytes.h"

namespace morvane::fuzz {
namespace {

using platform::i32;
using platform::u16;
using platform::u32;
using platform::u8;

// Offsets within a segment are u16 and wrap, so this size needs a u32. A scan that has taken this
// many characters is back where it started.
constexpr u32 segment = 0x10000;

bool is_digit(u8 c) {
  return c >= '0' && c <= '9';
}
bool is_letter(u8 c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// One model result for both kinds of scan. An integer scan leaves real at 0.0 and a real scan
// leaves value at 0, so run_one can compare both fields for every function. stop can reach 65536,
// which a u16 could not hold.
struct scanned {
  u32 value = 0;
  double real = 0.0;
  u32 stop = 0;  // characters taken
  bool faults = false;
};

// The integer scan over the segment's bytes from `at`, round the segment.
scanned scan_integer(const std::string &bytes, u16 at, i32 base, bool strtol_rules) {
  scanned out;
  // True while the base is still open to change by an x: from base 0 until a first digit other
  // than 0, or an x, settles it.
  bool automatic = strtol_rules && base == 0;
  auto b = static_cast<u32>(base);
  for (; out.stop < segment; ++out.stop) {
    // The u16 cast wraps the offset: with at 0xFFFF, the second character comes from offset 0.
    auto c = static_cast<u8>(bytes[static_cast<u16>(at + out.stop)]);
    if (is_digit(c)) {
      // A leading 0 gives base 8 but leaves automatic set, so a later x can still turn it to 16.
      // Any other first digit fixes base 10.
      if (strtol_rules && b == 0) {
        b = c == '0' ? 8 : 10;
        if (c != '0') automatic = false;
      }
      // Digits are not checked against the base: "19" in base 8 gives 1 x 8 + 9 = 17. Overflow
      // wraps at 32 bits.
      out.value = out.value * b + static_cast<u32>(c - '0');
    } else if (is_letter(c) && strtol_rules && (c == 'x' || c == 'X')) {
      // An x is a prefix only while the base is automatic, and the value so far is kept: "0x1F"
      // gives 31, and "07x1" gives 7 x 16 + 1 = 113. With an explicit base, even 16 or 36, it ends
      // the scan.
      if (!(b == 0 || (b == 8 && automatic))) return out;
      b = 16;
      // The signed comparison makes a negative base refuse letters, though as a u32 it is large.
      // Letters are not checked against the base either: Z counts 35 in base 16.
      automatic = false;
    } else if (is_letter(c) && static_cast<i32>(b) > 10) {
      auto upper = static_cast<u8>(c >= 'a' ? c - 32 : c);
      out.value = out.value * b + static_cast<u32>(upper - 'A' + 10);
    } else {
      return out;
    }
  }
  // The loop ran out without meeting a character that ends the scan, so the whole segment was
  // taken.
  out.faults = true;
  return out;
}

scanned scan_real(const std::string &bytes, u16 at) {
  scanned out;
  for (; out.stop < segment; ++out.stop) {
    auto c = static_cast<u8>(bytes[static_cast<u16>(at + out.stop)]);
    if (!is_digit(c)) return out;
    // The rounding happens at each digit, and run_one compares the result bit for bit, so the
    // order of these operations matters.
    out.real = out.real * 10.0 + static_cast<double>(c - '0');
  }
  out.faults = true;
  return out;
}

enum class function { strtol, strtoul, strtod, atoi, atol, atof };
// The order of the calls in run_one; the first of these that the model says faults is the one run
// last.
constexpr function functions[] = {function::strtol, function::strtoul, function::strtod,
                                  function::atoi,   function::atol,    function::atof};
// The names stand in the enumerators' order, because the enumerator's value is the index.
const char *name_of(function f) {
  static const char *names[] = {"strtol", "strtoul", "strtod", "atoi", "atol", "atof"};
  return names[static_cast<int>(f)];
}

scanned model_of(function f, const std::string &bytes, u16 at, i32 base) {
  switch (f) {
    case function::strtol:
      return scan_integer(bytes, at, base, true);
    case function::strtoul:
      // With a base other than 0, x is an ordinary letter here: in base 36 it counts 33, where
      // strtol would stop.
      return scan_integer(bytes, at, base, base == 0);
    case function::atoi:
    case function::atol:
      return scan_integer(bytes, at, 10, true);
    default:
      return scan_real(bytes, at);
  }
}

}  // namespace

int run_one(const std::uint8_t *data, std::size_t size) {
  input in(data, size);
  u8 flags = in.byte();
  bool runaway = (flags & 1) != 0;
  bool no_end = (flags & 2) != 0;
  auto base = static_cast<i32>(static_cast<std::int8_t>(in.byte()));
  // The base byte has been read by now even when this word replaces it, so at and the text follow
  // either form.
  if ((flags & 4) != 0) base = static_cast<i32>(static_cast<std::int16_t>(in.word()));
  u16 at = in.word();
  // The cut keeps the text shorter than the segment, so without runaway a NUL always remains to
  // end each scan.
  std::string text(in.string().substr(0, 4096));

  std::string bytes(segment, '\0');
  if (runaway) {
    std::string_view pattern = text.empty() ? std::string_view("1") : std::string_view(text);
    for (u32 i = 0; i < segment; ++i) bytes[i] = pattern[i % pattern.size()];
    for (char &c : bytes) c = c == '\0' ? '1' : c;
  } else {
    for (std::size_t i = 0; i < text.size(); ++i) bytes[static_cast<u16>(at + i)] = text[i];
  }

  // A fault ends the run, so the functions that return are separated out and all checked before a
  // single faulting call.
  std::vector<function> ending, faulting;
  for (function f : functions)
    (model_of(f, bytes, at, base).faults ? faulting : ending).push_back(f);

  test::harness h;
  std::vector<std::string> problems;
  auto result = h.run([&](t_int, argv_type) -> t_int {
    far_ptr<char> block = platform::far_cast<char>(malloc(0xFFFF));
    test::put_bytes(block.segment, 0, bytes);
    far_ptr<const char> s(block.segment, at);
    far_ptr<far_ptr<char>> end = platform::far_cast<far_ptr<char>>(malloc(4));
    for (function f : ending) {
      scanned want = model_of(f, bytes, at, base);
      *end = far_ptr<char>(0x1234, 0x5678);
      far_ptr<far_ptr<char>> given = no_end ? nullptr : end;
      u32 value = 0;
      double real = 0.0;
      switch (f) {
        case function::strtol:
          value = strtol(s, given, static_cast<t_int>(base)).bits;
          break;
        case function::strtoul:
          value = strtoul(s, given, static_cast<t_int>(base)).bits;
          break;
        case function::strtod:
          real = strtod(s, given);
          break;
        case function::atoi:
          value = static_cast<u16>(atoi(s));
          // The model gives atol's 32 bits; for "65537" atoi must give 1.
          want.value &= 0xFFFF;
          break;
        case function::atol:
          value = atol(s).bits;
          break;
        case function::atof:
          real = atof(s);
          break;
      }
      // Where no end pointer is passed, the marker stored in *end before the call must still be
      // there afterwards.
      bool has_end = !no_end && f != function::atoi && f != function::atol && f != function::atof;
      far_ptr<char> stopped = *end;
      far_ptr<char> want_end = has_end
                                   ? far_ptr<char>(block.segment, static_cast<u16>(at + want.stop))
                                   : far_ptr<char>(0x1234, 0x5678);
      // Comparing the bits of the doubles demands an identical result, not merely a close one.
      if (value != want.value ||
          std::bit_cast<std::uint64_t>(real) != std::bit_cast<std::uint64_t>(want.real)) {
        problems.push_back(std::string(name_of(f)) + " gives " + std::to_string(value) + " / " +
                           std::to_string(real) + " for " + std::to_string(want.value) + " / " +
                           std::to_string(want.real));
      }
      if (stopped != want_end) problems.push_back(std::string(name_of(f)) + ": the end pointer");
    }
    if (!faulting.empty()) {
      switch (faulting.front()) {
        case function::strtol:
          strtol(s, end, static_cast<t_int>(base));
          break;
        case function::strtoul:
          strtoul(s, end, static_cast<t_int>(base));
          break;
        case function::strtod:
          strtod(s, end);
          break;
        case function::atoi:
          atoi(s);
          break;
        case function::atol:
          atol(s);
          break;
        case function::atof:
          atof(s);
          break;
      }
      // Reached only when the call returned although the model says it faults.
      problems.push_back(std::string(name_of(faulting.front())) + " ended over a whole segment");
    }
    return 0;
  });
  if (!problems.empty()) broken("a scan as the model gives it", problems.front());
  if (faulting.empty()) {
    check(result.exited_with(0), "the scans end", result.message);
  } else {
    check(result.how == test::run_result::outcome::faulted, "a scan of a whole segment faults");
    // The fault names the start of the string, at, and not the place the scan had reached.
    check(result.message == "string with no NUL in its segment at " +
                                platform::format_address(result.fault_segment, at),
          "the runaway-string fault at the string", result.message);
  }
  return 0;
}

}  // namespace morvane::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  return morvane::fuzz::run_one(data, size);
}
