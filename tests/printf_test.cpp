// The printf family: every formatting row through sprintf and through text and binary
// streams, the 16-bit count, and the results on failing and on healthy streams.
#include <gtest/gtest.h>

#include <morvane/platform/stack.h>
#include <morvane/stdio.h>
#include <morvane/stdlib.h>
#include <morvane/string.h>
#include "tests/support/harness.h"

namespace morvane::test {
namespace {

using namespace std::string_literals;
using platform::u16;

// Where a row's output goes: a stream through fprintf, or a buffer through sprintf.
struct destination {
  far_ptr<FILE> stream;
  far_ptr<char> buffer;
  template <class... A>
  t_int print(far_ptr<const char> format, const A &...args) const {
    return stream ? fprintf(stream, format, args...) : sprintf(buffer, format, args...);
  }
};

struct row {
  const char *format;
  std::string expected;  // also the count the call returns
  std::function<t_int(const destination &)> call;
};

#define ROW(format, expected, ...)                                                            \
  row {                                                                                       \
    format, expected,                                                                         \
        [](const destination &d) { return d.print(format##_far __VA_OPT__(, ) __VA_ARGS__); } \
  }

std::string target_bytes(far_ptr<const char> p, u16 n) {
  std::string s;
  for (u16 i = 0; i < n; ++i) s += p[i];
  return s;
}

std::string with_crlf(const std::string &s) {
  std::string out;
  for (char c : s) out += c == '\n' ? "\r\n"s : std::string(1, c);
  return out;
}

const far_ptr<char> no_string{};
const t_long most_negative_long = t_long::from_bits(0x80000000u);

const std::vector<row> &rows() {
  static const std::vector<row> table = {
      // What the engine writes itself.
      ROW("hello, world\n", "hello, world\n"),
      ROW("%d", "0", 0),
      ROW("%d", "-32768", -32768),
      ROW("%d", "32767", 32767),
      ROW("", ""),
      ROW("%s|%c|%%", "ab|x|%", "ab"_far, 'x'),
      ROW("%c", "\0"s, 0),
      ROW("%c", "\xff", -1),
      ROW("\xff\x80|%d", "\xff\x80|1", 1),
      ROW("abc%", "abc"),
      ROW("%d %d", "22136 4660", t_long(0x12345678)),
      ROW("%s", "(null)", no_string),
      // What print_conversion writes.
      ROW("%5d", "   42", 42),
      ROW("%-5d|", "42   |", 42),
      ROW("%05d", "-0042", -42),
      ROW("%-05d", "42   ", 42),
      ROW("%.3d", "007", 7),
      ROW("%.0d", "", 0),
      ROW("%i", "-32768", -32768),
      ROW("%ld", "-2147483648", most_negative_long),
      ROW("%lu", "2147483648", most_negative_long),
      ROW("%u", "65535", -1),
      ROW("%x %X %o", "ffff FFFF 177777", -1, -1, -1),
      ROW("%lx", "ffffffff", t_long(-1)),
      ROW("%#x %#X", "0xff 0xFF", 255, 255),
      ROW("%#x", "0x0", 0),
      ROW("%#6x", "  0xff", 255),
      ROW("%#06x", "0x00ff", 255),
      ROW("%#o", "10", 8),
      ROW("%p", "1234:5678", far_ptr<char>(0x1234, 0x5678)),
      ROW("%p", "0000:0000", no_string),
      ROW("%p", "0000:0012", far_ptr<char>(0, 0x12)),
      ROW("%12p", "   1234:5678", far_ptr<char>(0x1234, 0x5678)),
      ROW("%.2p", "1234:5678", far_ptr<char>(0x1234, 0x5678)),
      ROW("%hd %Ld", "-5 -100000", -5, t_long(-100000)),
      ROW("%.2s", "he", "hello"_far),
      ROW("%.0s", "", "hello"_far),
      ROW("%.10s", "hello", "hello"_far),
      ROW("%6s|%-6s|%06s", "   abc|abc   |   abc", "abc"_far, "abc"_far, "abc"_far),
      ROW("%5c%d", "65", 65),
      ROW("%f%d", "3", 3),
      ROW("%5%%d", "4", 4),
      ROW("%\xff%d", "4", 4),
      ROW("%lld|%ld", "d|1", t_long(1)),
      // The flags and limits that the library decides.
      ROW("%+d|% d|%+ d|%+d|% d", "+5| 5|+5|-5|-5", 5, 5, 5, -5, -5),
      ROW("%+05d|%+u|% x", "+0005|5|5", 5, 5, 5),
      ROW("%.60d", std::string(59, '0') + "7", 7),
      ROW("%-64.55lo|", std::string(44, '0') + "37777777777" + std::string(9, ' ') + "|",
          t_long(-1)),
      ROW("%40000d", "42", 42),
      ROW("%8s|%.3s", "  (null)|(nu", no_string, no_string),
  };
  return table;
}

TEST(Printf, FormatsEveryRowToABufferAndToTextAndBinaryStreams) {
  harness h;
  auto result = h.run([&](t_int, argv_type) -> t_int {
    constexpr u16 area_size = 256;
    platform::stack_buffer area(area_size);
    far_ptr<char> buffer = area.address();
    for (const row &r : rows()) {
      SCOPED_TRACE(r.format);
      auto length = static_cast<t_int>(r.expected.size());
      memset(buffer, '#', area_size);
      EXPECT_EQ(r.call({nullptr, buffer}), length);
      EXPECT_EQ(target_bytes(buffer, static_cast<u16>(length + 2)), r.expected + "\0#"s);
      for (bool text : {true, false}) {
        h.write_file("OUT.TXT", "");
        far_ptr<FILE> f = fopen("OUT.TXT"_far, text ? "w"_far : "wb"_far);
        EXPECT_FALSE(f.is_null());
        if (f.is_null()) continue;
        EXPECT_EQ(r.call({f, nullptr}), length) << (text ? "text" : "binary");
        fclose(f);
        EXPECT_EQ(h.read_file("OUT.TXT"), text ? with_crlf(r.expected) : r.expected)
            << (text ? "text" : "binary");
      }
    }
    return 0;
  });
  EXPECT_TRUE(result.exited_with(0)) << result.message << result.diagnostics;
}

TEST(Printf, CountTurnsNegativePast32767CharactersAndSprintfThenStoresNoNul) {
  harness h;
  constexpr u16 half = 20000;
  constexpr t_int wrapped = static_cast<t_int>(2 * half - 65536);
  t_int to_buffer = 0, to_stream = 0;
  std::string after_last;
  auto result = h.run([&](t_int, argv_type) -> t_int {
    far_ptr<char> text = far_cast<char>(malloc(half + 1));
    memset(text, 'a', half);
    text[half] = '\0';
    far_ptr<char> buffer = far_cast<char>(malloc(2 * half + 1));
    buffer[2 * half] = '#';
    to_buffer = sprintf(buffer, "%s%s"_far, text, text);
    after_last = target_bytes(buffer + (2 * half - 1), 2);
    h.write_file("BIG.BIN", "");
    far_ptr<FILE> f = fopen("BIG.BIN"_far, "wb"_far);
    to_stream = fprintf(f, "%s%s"_far, text, text);
    fclose(f);
    return 0;
  });
  ASSERT_TRUE(result.exited_with(0)) << result.message;
  EXPECT_EQ(to_buffer, wrapped);
  EXPECT_EQ(after_last, "a#");
  EXPECT_EQ(to_stream, wrapped);
  EXPECT_EQ(h.read_file("BIG.BIN"), std::string(2 * half, 'a'));
}

TEST(Printf, HealthyStreamGivesTheCountEvenForBytesThatLookLikeEof) {
  harness h;
  t_int by_char = 0, by_format_byte = 0;
  auto result = h.run([&](t_int, argv_type) -> t_int {
    by_char = printf("%c"_far, -1);
    by_format_byte = printf("\xff"_far);
    return 0;
  });
  ASSERT_TRUE(result.exited_with(0)) << result.message;
  EXPECT_EQ(by_char, 1);
  EXPECT_EQ(by_format_byte, 1);
  EXPECT_EQ(result.out, "\xff\xff");
}

TEST(Printf, FailedWriteGivesMinusOneAfterWritingEverything) {
  harness h;
  run_options o;
  platform::injected_fault denied;  // the first write to handle 1 fails: access denied
  denied.handle = 1;
  denied.error = 5;
  o.faults.push_back(denied);
  t_int failed = 0, next = 0, to_null = 0;
  auto result = h.run(
      [&](t_int, argv_type) -> t_int {
        failed = printf("%s, %d\n"_far, "first"_far, 1);
        next = printf("second\n"_far);
        to_null = fprintf(nullptr, "lost\n"_far);
        return 0;
      },
      o);
  ASSERT_TRUE(result.exited_with(0)) << result.message;
  EXPECT_EQ(failed, -1);
  EXPECT_EQ(next, 7);
  EXPECT_EQ(to_null, -1);
  auto writes = result.writes_to(1);
  ASSERT_FALSE(writes.empty());
  EXPECT_TRUE(writes[0].carry());
  EXPECT_EQ(result.out, "first, 1\r\nsecond\r\n");
}

}  // namespace
}  // namespace morvane::test
