// The printf family: every formatting row through sprintf and through text and binary
// streams, the 16-bit count, the results on failing and on healthy streams, and what
// reaches DOS in one write.
#include <gtest/gtest.h>

#include <morvane/platform/stack.h>
#include <morvane/stdio.h>
#include <morvane/stdlib.h>
#include <morvane/string.h>
#include "tests/support/harness.h"
#include "tests/support/target_bytes.h"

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

std::string with_crlf(const std::string &s) {
  std::string out;
  for (char c : s) out += c == '\n' ? "\r\n"s : std::string(1, c);
  return out;
}

std::string zeros(std::size_t n) {
  return std::string(n, '0');
}

// An unbuffered binary file: every character is one DOS write, to handle 5.
far_ptr<FILE> unbuffered_file(harness &h) {
  h.write_file("OUT.BIN", "");
  far_ptr<FILE> f = fopen("OUT.BIN"_far, "wb"_far);
  setvbuf(f, nullptr, _IONBF, 0);
  return f;
}

const far_ptr<char> no_string{};
const t_long most_negative_long = t_long::from_bits(0x80000000u);
const far_ptr<char> some_pointer(0x1234, 0x5678);

const std::vector<row> &rows() {
  static const std::vector<row> table = {
      // What the engine writes itself.
      ROW("hello, world\n", "hello, world\n"),
      ROW("%d", "0", 0),
      ROW("%d", "-32768", -32768),
      ROW("%d", "32767", 32767),
      ROW("%d|%d", "-1|1", -1, 1),
      ROW("", ""),
      ROW("%s|%c|%%", "ab|x|%", "ab"_far, 'x'),
      ROW("%c", "\0"s, 0),
      ROW("%c", "\xff", -1),
      ROW("%c", "A", 0x141),
      ROW("%c%c", "\n.", '\n', '.'),
      ROW("\xff\x80|%d", "\xff\x80|1", 1),
      ROW("%s|%4s", "\xe9t\xe9|  \xe9\x80", "\xe9t\xe9"_far, "\xe9\x80"_far),
      ROW("abc%", "abc"),
      ROW("%d %d", "22136 4660", t_long(0x12345678)),
      ROW("%s", "(null)", no_string),
      // What print_conversion writes.
      ROW("%5d", "   42", 42),
      ROW("%-5d|", "42   |", 42),
      ROW("%05d", "-0042", -42),
      ROW("%-05d", "42   ", 42),
      ROW("%0-5d|%--5d|%00005d", "42   |42   |00042", 42, 42, 42),
      ROW("%.3d", "007", 7),
      ROW("%.3d|%5.3d|%05.3d|%-5.3d|", "-007| -007|00007|007  |", -7, -7, 7, 7),
      ROW("%.0d", "", 0),
      ROW("%.d|%.d|%.s|", "|5||", 0, 5, "abc"_far),
      ROW("%i", "-32768", -32768),
      ROW("%ld", "-2147483648", most_negative_long),
      ROW("%lu", "2147483648", most_negative_long),
      ROW("%lo|%lu|%ld", "20000000000|4294967295|2147483647", most_negative_long, t_long(-1),
          t_long(2147483647)),
      ROW("%u", "65535", -1),
      ROW("%x %X %o", "ffff FFFF 177777", -1, -1, -1),
      ROW("%x|%X|%lX", "abcd|ABCD|89ABCDEF", 0xABCD, 0xABCD, t_long(0x89ABCDEFu)),
      ROW("%lx", "ffffffff", t_long(-1)),
      ROW("%#x %#X", "0xff 0xFF", 255, 255),
      ROW("%#x", "0x0", 0),
      ROW("%#6x", "  0xff", 255),
      ROW("%#06x", "0x00ff", 255),
      ROW("%#o", "10", 8),
      ROW("%#lx|%#5o|%#u", "0xffffffff|   10|7", t_long(-1), 8, 7),
      ROW("%p", "1234:5678", some_pointer),
      ROW("%p", "0000:0000", no_string),
      ROW("%p", "0000:0012", far_ptr<char>(0, 0x12)),
      ROW("%p", "ABCD:EF01", far_ptr<char>(0xABCD, 0xEF01)),
      ROW("%12p", "   1234:5678", some_pointer),
      ROW("%-12p|%.2p", "1234:5678   |1234:5678", some_pointer, some_pointer),
      ROW("%hd %Ld", "-5 -100000", -5, t_long(-100000)),
      ROW("%li|%hu|%hx", "-100000|65535|ffff", t_long(-100000), -1, -1),
      ROW("%.2s", "he", "hello"_far),
      ROW("%.0s", "", "hello"_far),
      ROW("%.10s", "hello", "hello"_far),
      ROW("%6s|%-6s|%06s", "   abc|abc   |   abc", "abc"_far, "abc"_far, "abc"_far),
      ROW("%3s|%-3s|%ls|%hs", "abcde|abcde|ab|ab", "abcde"_far, "abcde"_far, "ab"_far, "ab"_far),
      ROW("%5c%d", "65", 65),
      ROW("%f%d", "3", 3),
      ROW("%5%%d", "4", 4),
      ROW("%e%E%g%G%n%d", "7", 7),
      ROW("%\xff%d", "4", 4),
      ROW("%lld|%ld", "d|1", t_long(1)),
      ROW("%*d|%d", "d|5", 5),
      ROW("ab%-5.2l", "ab"),
      ROW("ab%-05", "ab"),
      // The flags and limits that the library decides.
      ROW("%+d|% d|%+ d|%+d|% d", "+5| 5|+5|-5|-5", 5, 5, 5, -5, -5),
      ROW("% i|%+ld|%+.0d|% 05d", " 5|+100000|+| 0005", 5, t_long(100000), 0, 5),
      ROW("%+05d|%+u|% x", "+0005|5|5", 5, 5, 5),
      ROW("%.60d", zeros(59) + "7", 7),
      ROW("%060.52d", std::string(1, '-') + zeros(58) + "7", -7),
      ROW("%-64.55lo|", zeros(44) + "37777777777" + std::string(9, ' ') + "|", t_long(-1)),
      ROW("%40000d", "42", 42),
      ROW("%65539d", "  5", 5),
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
      EXPECT_EQ(from_target(buffer, static_cast<u16>(length + 2)), r.expected + "\0#"s);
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

// A string of length - 1 characters and one %c: the count passes 32767 on the %c when
// length is 32768.
TEST(Printf, CountTurnsNegativePast32767CharactersAndSprintfThenStoresNoNul) {
  struct size_case {
    u16 length;
    t_int count;
    bool nul_stored;
  };
  for (size_case c : {size_case{32767, 32767, true}, size_case{32768, -32768, false},
                      size_case{40000, static_cast<t_int>(40000 - 65536), false}}) {
    SCOPED_TRACE(c.length);
    harness h;
    t_int to_buffer = 0, to_stream = 0;
    std::string tail;
    auto result = h.run([&](t_int, argv_type) -> t_int {
      u16 run = static_cast<u16>(c.length - 1);
      far_ptr<char> text = far_cast<char>(malloc(c.length));
      memset(text, 'a', run);
      text[run] = '\0';
      far_ptr<char> buffer = far_cast<char>(malloc(static_cast<u16>(c.length + 1)));
      buffer[c.length] = '#';
      to_buffer = sprintf(buffer, "%s%c"_far, text, 'b');
      tail = from_target(buffer + (c.length - 2), 3);
      h.write_file("BIG.BIN", "");
      far_ptr<FILE> f = fopen("BIG.BIN"_far, "wb"_far);
      to_stream = fprintf(f, "%s%c"_far, text, 'b');
      fclose(f);
      return 0;
    });
    ASSERT_TRUE(result.exited_with(0)) << result.message;
    EXPECT_EQ(to_buffer, c.count);
    EXPECT_EQ(tail, c.nul_stored ? "ab\0"s : "ab#"s);
    EXPECT_EQ(to_stream, c.count);
    EXPECT_EQ(h.read_file("BIG.BIN"), std::string(c.length - 1u, 'a') + "b");
  }
}

// A precision limits how far a string is read: a segment with no NUL in it at all is
// read only as far as the precision, where a plain %s would run away.
TEST(Printf, PrecisionBoundsTheReadOfAString) {
  harness h;
  std::string written;
  t_int count = 0;
  auto result = h.run([&](t_int, argv_type) -> t_int {
    far_ptr<char> no_nul = far_cast<char>(malloc(0xFFFF));
    memset(no_nul, 'x', 0xFFFF);
    no_nul[0xFFFF] = 'x';
    platform::stack_buffer area(32);
    far_ptr<char> buffer = area.address();
    count = sprintf(buffer, "%.3s|%.0s|%-5.2s|"_far, no_nul, no_nul, no_nul + 0xFFFE);
    written = from_target(buffer, static_cast<u16>(count + 1));
    return 0;
  });
  ASSERT_TRUE(result.exited_with(0)) << result.message << result.diagnostics;
  EXPECT_EQ(written, "xxx||xx   |\0"s);
}

// The bytes that look like EOF (a %c of -1 and a format byte FFh) on a healthy stream
// count like any other, on the line-buffered stdout and on an unbuffered binary file,
// where each goes to DOS by itself.
TEST(Printf, HealthyStreamGivesTheCountEvenForBytesThatLookLikeEof) {
  harness h;
  std::vector<t_int> counts;
  auto result = h.run([&](t_int, argv_type) -> t_int {
    far_ptr<FILE> file = unbuffered_file(h);
    for (far_ptr<FILE> f : {stdout, file}) {
      counts.push_back(fprintf(f, "%c"_far, -1));
      counts.push_back(fprintf(f, "\xff"_far));
    }
    counts.push_back(printf("%c\xff\n"_far, -1));
    fclose(file);
    return 0;
  });
  ASSERT_TRUE(result.exited_with(0)) << result.message;
  EXPECT_EQ(counts, (std::vector<t_int>{1, 1, 1, 1, 3}));
  EXPECT_EQ(result.out, "\xff\xff\xff\xff\r\n");
  EXPECT_EQ(h.read_file("OUT.BIN"), "\xff\xff");
}

// On an unbuffered binary file a %s goes to DOS as one block, the characters of a
// converted field and the ordinary ones one by one.
TEST(Printf, AStringGoesToAStreamInOneWrite) {
  harness h;
  auto result = h.run([&](t_int, argv_type) -> t_int {
    far_ptr<FILE> f = unbuffered_file(h);
    fprintf(f, "a%sb%3s%d"_far, "xyz"_far, "pq"_far, 12);
    fclose(f);
    return 0;
  });
  ASSERT_TRUE(result.exited_with(0)) << result.message;
  std::vector<std::string> writes;
  for (const platform::call_entry &w : result.writes_to(5)) writes.push_back(w.data);
  EXPECT_EQ(writes, (std::vector<std::string>{"a", "xyz", "b", " ", "p", "q", "1", "2"}));
}

// fprintf hands DOS what fputc of each character hands it (fputs for a plain %s), in the
// same calls, on text and binary files, fully and line buffered, with buffers small
// enough that lines keep crossing their ends.
TEST(Printf, AStreamGetsTheWritesOfOneFputcPerCharacter) {
  struct buffering_case {
    bool text;
    t_int buffering;
    u16 size;
  };
  const buffering_case cases[] = {{true, _IOFBF, 16},
                                  {true, _IOFBF, 37},
                                  {false, _IOFBF, 16},
                                  {true, _IOLBF, 16},
                                  {false, _IOLBF, 23}};
  for (const buffering_case &c : cases) {
    SCOPED_TRACE(std::string(c.text ? "text " : "binary ") + std::to_string(c.buffering) + " " +
                 std::to_string(c.size));
    harness h;
    h.write_file("PRINTF.TXT", "");
    h.write_file("FPUTC.TXT", "");
    auto result = h.run([&](t_int, argv_type) -> t_int {
      far_ptr<const char> mode = c.text ? "w"_far : "wb"_far;
      far_ptr<FILE> printed = fopen("PRINTF.TXT"_far, mode);
      far_ptr<FILE> by_hand = fopen("FPUTC.TXT"_far, mode);
      setvbuf(printed, nullptr, c.buffering, c.size);
      setvbuf(by_hand, nullptr, c.buffering, c.size);
      auto put = [&](const std::string &text) {
        for (char ch : text) fputc(static_cast<u8>(ch), by_hand);
      };
      for (int i = 0; i < 60; ++i) {
        far_ptr<const char> word = i % 3 == 0 ? "x\ny"_far : "words"_far;
        fprintf(printed, "ab %d|%s|%5ld|%-6s|%c%%\n"_far, i * 37 - 400, word, t_long(i * 1000L),
                "pq"_far, 'a' + i % 26);
        put("ab " + std::to_string(i * 37 - 400) + "|");
        fputs(word, by_hand);
        std::string number = std::to_string(i * 1000L), tail = "|";
        tail.append(5 - std::min<std::size_t>(5, number.size()), ' ');
        tail += number;
        tail += "|pq    |";
        tail += static_cast<char>('a' + i % 26);
        tail += "%\n";
        put(tail);
      }
      fclose(printed);
      fclose(by_hand);
      return 0;
    });
    ASSERT_TRUE(result.exited_with(0)) << result.message;
    std::vector<std::string> printed, by_hand;
    for (const platform::call_entry &w : result.writes_to(5)) printed.push_back(w.data);
    for (const platform::call_entry &w : result.writes_to(6)) by_hand.push_back(w.data);
    EXPECT_GT(printed.size(), 20u);
    EXPECT_EQ(printed, by_hand);
    EXPECT_EQ(h.read_file("PRINTF.TXT"), h.read_file("FPUTC.TXT"));
  }
}

// A format that lies in the stream's own buffer, ahead of the cursor, is read byte by byte
// as the stores reach it, exactly as a loop of fputc calls over the format reads it.
TEST(Printf, AFormatInTheStreamsOwnBufferIsReadAsTheStoresReachIt) {
  harness h;
  h.write_file("PRINTF.TXT", "");
  h.write_file("FPUTC.TXT", "");
  t_int count = 0, by_hand_count = 0;
  auto result = h.run([&](t_int, argv_type) -> t_int {
    constexpr u16 size = 64;
    far_ptr<FILE> printed = fopen("PRINTF.TXT"_far, "w"_far);
    far_ptr<FILE> by_hand = fopen("FPUTC.TXT"_far, "w"_far);
    far_ptr<char> printed_buffer = far_cast<char>(malloc(size));
    far_ptr<char> by_hand_buffer = far_cast<char>(malloc(size));
    setvbuf(printed, printed_buffer, _IOFBF, size);
    setvbuf(by_hand, by_hand_buffer, _IOFBF, size);
    const far_ptr<const char> text = "0123456789abcdefghij\nklmnopqrstuvwxyz"_far;
    strcpy(printed_buffer + 1, text);
    strcpy(by_hand_buffer + 1, text);
    count = fprintf(printed, printed_buffer + 1);
    for (far_ptr<char> p = by_hand_buffer + 1; *p != '\0'; ++p, ++by_hand_count) {
      fputc(static_cast<u8>(*p), by_hand);
      if (by_hand_count > 200) break;  // the loop that printf's walk bounds otherwise
    }
    fclose(printed);
    fclose(by_hand);
    return 0;
  });
  ASSERT_TRUE(result.exited_with(0)) << result.message;
  EXPECT_EQ(count, by_hand_count);

  std::vector<std::string> printed, by_hand;
  for (const platform::call_entry &w : result.writes_to(5)) printed.push_back(w.data);
  for (const platform::call_entry &w : result.writes_to(6)) by_hand.push_back(w.data);
  EXPECT_EQ(printed, by_hand);
  EXPECT_FALSE(printed.empty());
}

// Each case runs its calls in a fresh program and gives their results; the output of
// every call is written even when one of its writes fails.
struct failing_case {
  const char *name;
  std::vector<platform::injected_fault> faults;
  std::function<std::vector<t_int>(harness &)> calls;
  std::vector<t_int> results;
  std::string out;   // handle 1
  std::string file;  // OUT.BIN
};

platform::injected_fault failing_write(u16 handle, u16 skip, u16 error, u16 short_count = 0) {
  platform::injected_fault f;
  f.handle = handle;
  f.skip = skip;
  f.error = error;
  f.short_count = short_count;
  return f;
}

std::vector<t_int> into_unbuffered_file(harness &h) {
  far_ptr<FILE> f = unbuffered_file(h);
  std::vector<t_int> results{fprintf(f, "a%sb%d"_far, "xyz"_far, 7), fprintf(f, "c"_far)};
  fclose(f);
  return results;
}

const std::vector<failing_case> &failing_cases() {
  static const std::vector<failing_case> cases = {
      {"the line flush of stdout fails",
       {failing_write(1, 0, 5)},
       [](harness &) {
         return std::vector<t_int>{printf("%s, %d\n"_far, "first"_far, 1), printf("second\n"_far)};
       },
       {-1, 7},
       "first, 1\r\nsecond\r\n",
       ""},
      {"a DOS error in the middle of the output",
       {failing_write(5, 1, 5)},
       into_unbuffered_file,
       {-1, 1},
       "",
       "ab7c"},
      {"a short write in the middle of the output",
       {failing_write(5, 1, 0, 1)},
       into_unbuffered_file,
       {-1, 1},
       "",
       "axb7c"},
      // The first call's line flush fails; the second writes nothing to DOS.
      {"stdout closed before",
       {},
       [](harness &) {
         fclose(stdout);
         return std::vector<t_int>{printf("lost\n"_far), printf("%d"_far, 5)};
       },
       {-1, 1},
       "",
       ""},
      {"a null stream",
       {},
       [](harness &) {
         return std::vector<t_int>{fprintf(nullptr, "lost\n"_far),
                                   fprintf(nullptr, "%s %d"_far, "lost"_far, 1)};
       },
       {-1, -1},
       "",
       ""},
  };
  return cases;
}

TEST(Printf, FailedWriteGivesMinusOneAfterWritingEverything) {
  for (const failing_case &c : failing_cases()) {
    SCOPED_TRACE(c.name);
    harness h;
    h.write_file("OUT.BIN", "");
    run_options o;
    o.faults = c.faults;
    std::vector<t_int> results;
    auto result = h.run(
        [&](t_int, argv_type) -> t_int {
          results = c.calls(h);
          return 0;
        },
        o);
    ASSERT_TRUE(result.exited_with(0)) << result.message;
    EXPECT_EQ(results, c.results);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(h.read_file("OUT.BIN"), c.file);
  }
}

// A format whose walk never meets a NUL (none in its whole segment, or one that the output
// into an overlapping buffer keeps overwriting) stops the machine once the walk has stepped
// over a whole segment, wherever in the format that happens; what was written stands.
TEST(Printf, AFormatWithNoNulInItsSegmentStopsTheMachine) {
  struct walk_case {
    std::string name;
    std::string head, pattern;  // the format's first bytes, then the pattern to its end
    bool to_stream;
  };
  const walk_case cases[] = {
      {"ordinary characters into a buffer", "", "x", false},
      {"ordinary characters to a stream", "", "abc\n", true},
      {"a run of flags", "%", "-", false},
      {"a run of width digits", "%", "1", false},
      {"a run of precision digits", "%.", "1", false},
      {"conversions that write nothing", "", "%5%", true},
  };
  for (const walk_case &c : cases) {
    SCOPED_TRACE(c.name);
    harness h;
    h.write_file("OUT.TXT", "");
    far_ptr<char> format;
    auto result = h.run([&](t_int, argv_type) -> t_int {
      format = far_cast<char>(malloc(0xFFFF));
      std::string bytes = c.head;
      while (bytes.size() < 0x10000) bytes += c.pattern;
      put_bytes(format.segment, format.offset, std::string_view(bytes).substr(0, 0x10000));
      if (c.to_stream) {
        fprintf(fopen("OUT.TXT"_far, "w"_far), format);
      } else {
        sprintf(far_cast<char>(malloc(0xFFFF)), format);
      }
      return 0;
    });
    ASSERT_EQ(result.how, run_result::outcome::faulted);
    EXPECT_EQ(result.fault, platform::fault_kind::invariant);
    EXPECT_EQ(result.message, "string with no NUL in its segment at " +
                                  platform::format_address(format.segment, format.offset));
    if (c.to_stream && c.pattern == "abc\n") {
      // The buffers written before the fault reached the file.
      std::string file = h.read_file("OUT.TXT");
      std::string lines;
      while (lines.size() < file.size()) lines += "abc\r\n";
      EXPECT_GT(file.size(), 0x8000u);
      EXPECT_EQ(file, lines.substr(0, file.size()));
    }
  }
}

// sprintf into a buffer just after its own format copies each character over the next
// one to be read, so the NUL is never met; a buffer at or before the format ends normally.
TEST(Printf, SprintfIntoItsOwnFormatEndsEvenWhenItOverwritesTheNul) {
  harness h;
  t_int same = 0, before = 0;
  std::string same_text, before_text;
  far_ptr<char> format;
  auto result = h.run([&](t_int, argv_type) -> t_int {
    far_ptr<char> block = far_cast<char>(malloc(16));
    strcpy(block + 1, "abc"_far);
    same = sprintf(block + 1, block + 1);
    same_text = from_target(block + 1, 4);
    before = sprintf(block, block + 1);
    before_text = from_target(block, 4);
    format = block + 1;
    sprintf(format + 1, format);
    return 0;
  });
  ASSERT_EQ(result.how, run_result::outcome::faulted);
  EXPECT_EQ(result.message, "string with no NUL in its segment at " +
                                platform::format_address(format.segment, format.offset));
  EXPECT_EQ(same, 3);
  EXPECT_EQ(same_text, "abc\0"s);
  EXPECT_EQ(before, 3);
  EXPECT_EQ(before_text, "abc\0"s);
}
}  // namespace
}  // namespace morvane::test
