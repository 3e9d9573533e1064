/*
 * Reports broken invariants, picks the calls between two marks out of a run's call record, and
 * cuts a fuzz input into fields. Each read of an input consumes what it returns, so the order of
 * the reads decides which bytes become which field.
 */
#include "fuzz/fuzz_support.h"

namespace morvane::fuzz {

void broken(std::string_view what, std::string_view detail) {
  std::fprintf(stderr, "invariant broken: %.*s\n", static_cast<int>(what.size()), what.data());
  if (!detail.empty()) {
    std::fprintf(stderr, "  %.*s\n", static_cast<int>(detail.size()), detail.data());
  }
  // abort raises SIGABRT, which libFuzzer reports as a crash.
  std::abort();
}

std::string printable(std::string_view bytes, std::size_t limit) {
  std::string out = "\"";
  for (std::size_t i = 0; i < bytes.size() && i < limit; ++i) {
    // Unsigned, so that byte 0xFF prints as \xFF and is not sign-extended.
    auto c = static_cast<unsigned char>(bytes[i]);
    if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
      out += static_cast<char>(c);
    } else {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
  }
  out += bytes.size() > limit ? "\"..." : "\"";
  return out;
}

void mark(platform::u16 n) {
  test::int21(0x3000, n);
}

std::vector<platform::call_entry> calls_between(const test::run_result &r, platform::u16 from,
                                                platform::u16 to) {
  auto is_mark = [](const platform::call_entry &c, platform::u16 n) {
    return c.in.ah() == 0x30 && c.in.bx == n;
  };
  auto start = std::find_if(r.calls.begin(), r.calls.end(),
                            [&](const platform::call_entry &c) { return is_mark(c, from); });
  // The search begins at the first mark itself, so from and to must differ; equal numbers would
  // put end before std::next(start).
  auto end = std::find_if(start, r.calls.end(),
                          [&](const platform::call_entry &c) { return is_mark(c, to); });
  // Must come before std::next, which may not step past the end of the record.
  check(start != r.calls.end() && end != r.calls.end(), "both marks in the call record");
  return {std::next(start), end};
}

std::size_t count_of(const std::vector<platform::call_entry> &calls, platform::u8 function) {
  return static_cast<std::size_t>(
      std::count_if(calls.begin(), calls.end(),
                    [&](const platform::call_entry &c) { return c.in.ah() == function; }));
}

std::uint8_t input::byte() {
  if (bytes_.empty()) return 0;
  auto b = static_cast<std::uint8_t>(bytes_.front());
  bytes_.remove_prefix(1);
  return b;
}

std::uint16_t input::word() {
  // Read in a statement of its own because the operands of | have no fixed order; bytes 34 12 give
  // 0x1234.
  std::uint16_t low = byte();
  return static_cast<std::uint16_t>(low | byte() << 8);
}

std::string_view input::string() {
  std::size_t nul = bytes_.find('\0');
  std::string_view s = bytes_.substr(0, nul);
  // Without a NUL, nul + 1 would wrap to 0 and consume nothing.
  bytes_.remove_prefix(nul == std::string_view::npos ? bytes_.size() : nul + 1);
  return s;
}

std::string_view input::take(std::size_t n) {
  std::string_view s = bytes_.substr(0, n);
  // Uses s.size(), not n, since n may exceed what is left.
  bytes_.remove_prefix(s.size());
  return s;
}

std::string_view input::rest() {
  return std::exchange(bytes_, std::string_view{});
}

}  // namespace morvane::fuzz
