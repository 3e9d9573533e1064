// The scanf family: one table of inputs, formats, stored values, results and positions
// through sscanf, fscanf of a file and scanf of the console; a text file; eight
// conversions into other segments; and the faults of scans that would never end.
#include <gtest/gtest.h>
#include <variant>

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

// What a conversion stored: an int for %d, a string for %s.
using stored = std::variant<int, std::string>;

// Every row passes the same four destinations, each a far pointer to an area of its own:
// %d and %s take them in order, and the areas of conversions that stored nothing stay
// as they were.
constexpr int destinations = 4;
constexpr u16 area_size = 40;
constexpr char untouched = '\xee';

// consumed: the characters the scan takes from the input, the look-ahead that ended it
// included (none is put back).
struct row {
  std::string input;
  std::string format;
  std::vector<stored> values;
  t_int result;
  long consumed;
};

const std::vector<row> &rows() {
  static const std::vector<row> table = {
      {"42", "%d", {42}, 1, 2},
      {"123\nX", "%d", {123}, 1, 4},
      {"12 34", "%d %d", {12, 34}, 2, 5},
      {"12  34", "%d %d", {12}, 1, 4},  // a blank in the format matches one blank
      {"x=5", "x=%d", {5}, 1, 3},
      {"-5", "%d", {}, 0, 1},
      {" 5", "%d", {}, 0, 1},
      {"+5", "%d", {}, 0, 1},
      {"abc def", "%s %s", {"abc", "def"}, 2, 7},
      {" ab", "%s", {" ab"}, 1, 3},
      {"ab\tcd\nef", "%s\t%s", {"ab", "cd"}, 2, 6},
      {"", "%s", {}, 0, 0},
      {"", "%d", {}, 0, 0},
      {"", "", {}, 0, 0},
      {"abc", "", {}, 0, 1},
      {"100%", "100%%", {}, 0, 4},
      {"5%7", "%d%%%d", {5, 7}, 2, 3},
      {"5", "%%", {}, 0, 1},
      {"42", "%c%x%d", {42}, 1, 2},
      {"d7", "%5d", {}, 0, 2},  // the width digit is stepped over, then d is an ordinary byte
      {"1,2", "%d;%d", {1}, 1, 2},
      {"12", "%d%d", {12}, 1, 2},
      {"abc", "%s%d", {"abc"}, 1, 3},
      {"12ab 3", "%d%s %d", {12, "ab", 3}, 3, 6},
      {"5x", "%d%", {5}, 1, 2},
      {"\xe9t\xe9=7", "\xe9t\xe9=%d", {7}, 1, 5},
      {"\xe8=7", "\xe9=%d", {}, 0, 1},
      {"\3775", "\377%d", {5}, 1, 2},
      {"a", "a\377%d", {}, 0, 1},  // FFh never matches the end of the input
      {"\xe9\xff x", "%s", {"\xe9\xff"}, 1, 3},
      {"32767", "%d", {32767}, 1, 5},
      {"40000", "%d", {-25536}, 1, 5},
      {"65536", "%d", {0}, 1, 5},
      {"99999", "%d", {-31073}, 1, 5},
      {"007", "%d", {7}, 1, 3},
  };
  return table;
}

// What a scan gave: its result, the four destination areas as they were afterwards, and
// for a stream its position and the characters left in it.
struct scan_outcome {
  t_int result = 0;
  std::vector<std::string> areas;
  long position = -1;
  std::string rest;
};

std::string describe(const stored &v) {
  return std::holds_alternative<int>(v) ? "%d " + std::to_string(std::get<int>(v))
                                        : "%s \"" + std::get<std::string>(v) + "\"";
}

// Checks the result and what each area holds against the values the row stores, in
// order; the areas past them must be untouched.
void expect_stored(const scan_outcome &o, const row &r) {
  EXPECT_EQ(o.result, r.result);
  for (std::size_t i = 0; i < destinations; ++i) {
    const std::string &area = o.areas.at(i);
    if (i >= r.values.size()) {
      EXPECT_EQ(area, std::string(area_size, untouched)) << "area " << i << " was written";
      continue;
    }
    const stored &want = r.values[i];
    SCOPED_TRACE(describe(want));
    if (std::holds_alternative<int>(want)) {
      auto low = static_cast<unsigned char>(area[0]), high = static_cast<unsigned char>(area[1]);
      EXPECT_EQ(static_cast<int16_t>(low | high << 8), std::get<int>(want));
      EXPECT_EQ(area.substr(2), std::string(area_size - 2, untouched));
    } else {
      const std::string &s = std::get<std::string>(want);
      EXPECT_EQ(area.substr(0, s.size() + 2), s + '\0' + untouched);
    }
  }
}

// Runs scan(a, b, c, d) with four areas of a block in a segment of its own.
template <class Scan>
scan_outcome scan_into_areas(Scan scan) {
  far_ptr<char> block = far_cast<char>(malloc(destinations * area_size));
  memset(block, untouched, destinations * area_size);
  scan_outcome o;
  o.result = scan(block, block + area_size, block + 2 * area_size, block + 3 * area_size);
  for (u16 i = 0; i < destinations; ++i) {
    o.areas.push_back(from_target(block + i * area_size, area_size));
  }
  free(block);
  return o;
}

// The characters a stream still holds, read to its end.
std::string rest_of(far_ptr<FILE> stream) {
  std::string rest;
  for (t_int c = fgetc(stream); c != EOF; c = fgetc(stream)) rest += static_cast<char>(c);
  return rest;
}

// Each row from a string, from a binary file and from the console: the same values and
// result from each; a stream stands after the look-ahead that ended the scan.
TEST(Scanf, ScansEveryRowFromAStringAFileAndTheConsole) {
  for (const row &r : rows()) {
    SCOPED_TRACE("\"" + r.input + "\" with \"" + r.format + "\"");
    harness h;
    h.write_file("INPUT.BIN", r.input);
    run_options console;
    console.input = r.input;
    scan_outcome from_string, from_file, from_console;
    auto result = h.run(
        [&](t_int, argv_type) -> t_int {
          far_ptr<char> format = in_target(r.format);
          far_ptr<char> input = in_target(r.input);
          from_string = scan_into_areas(
              [&](auto a, auto b, auto c, auto d) { return sscanf(input, format, a, b, c, d); });
          far_ptr<FILE> file = fopen("INPUT.BIN"_far, "rb"_far);
          if (!file) return 1;
          from_file = scan_into_areas(
              [&](auto a, auto b, auto c, auto d) { return fscanf(file, format, a, b, c, d); });
          from_file.position = ftell(file).value();
          from_file.rest = rest_of(file);
          fclose(file);
          from_console = scan_into_areas(
              [&](auto a, auto b, auto c, auto d) { return scanf(format, a, b, c, d); });
          from_console.rest = rest_of(stdin);
          return 0;
        },
        console);
    ASSERT_TRUE(result.exited_with(0)) << result.message << result.diagnostics;
    const std::string rest = r.input.substr(static_cast<std::size_t>(r.consumed));
    {
      SCOPED_TRACE("sscanf");
      expect_stored(from_string, r);
    }
    {
      SCOPED_TRACE("fscanf of a binary file");
      expect_stored(from_file, r);
      EXPECT_EQ(from_file.position, r.consumed);
      EXPECT_EQ(from_file.rest, rest);
    }
    {
      SCOPED_TRACE("scanf of the console");
      expect_stored(from_console, r);
      EXPECT_EQ(from_console.rest, rest);
    }
  }
}

// A text file reads CR LF as one line feed, which the format's line feed matches; the
// position counts the bytes of the file.
TEST(Scanf, ReadsATextFileAsLines) {
  harness h;
  h.write_file("LINES.TXT", "12\r\n34 rest");
  t_int count = 0, first = 0, second = 0;
  long position = 0;
  std::string rest;
  auto result = h.run([&](t_int, argv_type) -> t_int {
    far_ptr<FILE> f = fopen("LINES.TXT"_far, "r"_far);
    if (!f) return 1;
    platform::stack_local<t_int> a, b;
    count = fscanf(f, "%d\n%d"_far, a.address(), b.address());
    first = a.get();
    second = b.get();
    position = ftell(f).value();
    rest = rest_of(f);
    fclose(f);
    return 0;
  });
  ASSERT_TRUE(result.exited_with(0)) << result.message << result.diagnostics;
  EXPECT_EQ(count, 2);
  EXPECT_EQ(first, 12);
  EXPECT_EQ(second, 34);
  EXPECT_EQ(position, 7);
  EXPECT_EQ(rest, "rest");
}

// Eight conversions into blocks of other segments, to pointers with offsets other than
// 0, and to a local on the stack; the format and the input are in the data segment.
TEST(Scanf, StoresEightConversionsThroughFarPointersIntoOtherSegments) {
  harness h;
  std::vector<int> numbers;
  std::vector<std::string> strings;
  t_int count = 0;
  u16 data_segment = 0;
  std::vector<u16> segments;
  auto result = h.run([&](t_int, argv_type) -> t_int {
    data_segment = platform::active_machine().regs.ds;
    far_ptr<t_int> ints = far_cast<t_int>(malloc(64));
    far_ptr<char> text = far_cast<char>(malloc(64));
    far_ptr<char> more = far_cast<char>(malloc(64)) + 17;
    platform::stack_local<t_int> local;
    count = sscanf("1 alpha 22 beta 333 gamma 4444 delta"_far, "%d %s %d %s %d %s %d %s"_far, ints,
                   text, ints + 5, text + 20, local.address(), more, ints + 31, more + 30);
    numbers = {ints[0], ints[5], local.get(), ints[31]};
    strings = {from_target(text, 6), from_target(text + 20, 5), from_target(more, 6),
               from_target(more + 30, 6)};
    segments = {ints.segment, text.segment, more.segment, local.address().segment};
    return 0;
  });
  ASSERT_TRUE(result.exited_with(0)) << result.message << result.diagnostics;
  EXPECT_EQ(count, 8);
  EXPECT_EQ(numbers, (std::vector<int>{1, 22, 333, 4444}));
  EXPECT_EQ(strings, (std::vector<std::string>{"alpha\0"s, "beta\0"s, "gamma\0"s, "delta\0"s}));
  for (u16 s : segments) EXPECT_NE(s, data_segment);
}

// A block of a whole segment filled with the repeated pattern: no NUL anywhere in it.
far_ptr<char> segment_of(std::string_view pattern) {
  far_ptr<char> block = far_cast<char>(malloc(0xFFFF));
  for (platform::u32 i = 0; i < 0x10000; ++i) block[i] = pattern[i % pattern.size()];
  return block;
}

// Scans that would go round their segment for ever stop the machine with the fault that
// strlen gives, at the string that has no end.
TEST(Scanf, AScanThatWouldNeverEndFaultsAtTheStringWithNoEnd) {
  struct row {
    const char *name;
    // Runs the scan; stores where the fault is expected.
    std::function<void(far_ptr<const void> &)> scan;
    std::string console = "";
  };
  const row rows[] = {
      {"a format of %c with no NUL",
       [](far_ptr<const void> &at) {
         far_ptr<char> format = segment_of("%c") + 6;
         at = format;
         sscanf("abc"_far, format);
       }},
      {"a source of digits with no NUL, for %d",
       [](far_ptr<const void> &at) {
         far_ptr<char> source = segment_of("1") + 0x100;
         at = source;
         platform::stack_local<t_int> n;
         sscanf(source, "%d"_far, n.address());
       }},
      {"a source with no NUL and no white space, for %s",
       [](far_ptr<const void> &at) {
         far_ptr<char> source = segment_of("ab");
         far_ptr<char> destination = segment_of("-");
         at = source;
         sscanf(source, "%s"_far, destination);
       }},
      {"a source with no NUL read round by two runs of %s",
       [](far_ptr<const void> &at) {
         far_ptr<char> source = segment_of("a");
         source[0x7000] = ' ';
         at = source + 0x10;
         far_ptr<char> destination = segment_of("-");
         sscanf(source + 0x10, "%s %s"_far, destination, destination);
       }},
      {"a %s run from the console over its destination's whole segment",
       [](far_ptr<const void> &at) {
         far_ptr<char> destination = segment_of("-") + 0x20;
         at = destination;
         scanf("%s"_far, destination);
       },
       std::string(0x10001, 'a')},
      {"a format with no NUL that the console matches",
       [](far_ptr<const void> &at) {
         far_ptr<char> format = segment_of("x") + 3;
         at = format;
         scanf(format);
       },
       std::string(0x10010, 'x')},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.name);
    harness h;
    far_ptr<const void> expected;
    run_options options;
    options.input = r.console;
    auto result = h.run(
        [&](t_int, argv_type) -> t_int {
          r.scan(expected);
          return 0;
        },
        options);
    EXPECT_EQ(result.how, run_result::outcome::faulted);
    EXPECT_EQ(result.fault, platform::fault_kind::invariant);
    EXPECT_EQ(result.message.find("string with no NUL in its segment"), 0u) << result.message;
    EXPECT_EQ(far_ptr<const void>(result.fault_segment, result.fault_offset), expected);
  }
}

// A format, a source and a %s run may each go on at offset 0 of their segment; a full
// segment with one NUL or one blank in it ends the scan there.
TEST(Scanf, AScanWrapsAtTheSegmentEndAndEndsAtTheFirstEndInAFullSegment) {
  harness h;
  t_int wrapped = 0, long_run = 0;
  std::string first, second, run_end;
  auto result = h.run([&](t_int, argv_type) -> t_int {
    far_ptr<char> source = segment_of("7");
    source[0x0002] = ' ';
    source[0x0004] = '\0';
    far_ptr<char> destination = segment_of("-");
    // The format "%s %s" from FFFEh, wrapped after its first two bytes.
    far_ptr<char> format = segment_of("-");
    put_bytes(format.segment, 0xFFFE, "%s");
    put_bytes(format.segment, 0x0000, std::string(" %s\0", 4));
    // From FFFEh: "77" then, wrapped, "77 " and "7": one run of four digits, one of one.
    wrapped = sscanf(source + 0xFFFE, format + 0xFFFE, destination + 0xFFFE, destination + 0x100);
    first = from_target(destination + 0xFFFE, 2) + from_target(destination, 3);
    second = from_target(destination + 0x100, 2);
    // From offset 5 round to offset 1: 65533 characters in one run, its NUL at FFFDh.
    long_run = sscanf(source + 5, "%s"_far, destination);
    run_end = from_target(destination + 0xFFFC, 2);
    return 0;
  });
  ASSERT_TRUE(result.exited_with(0)) << result.message << result.diagnostics;
  EXPECT_EQ(wrapped, 2);
  EXPECT_EQ(first, "7777\0"s);
  EXPECT_EQ(second, "7\0"s);
  EXPECT_EQ(long_run, 1);
  EXPECT_EQ(run_end, "7\0"s);
}

}  // namespace
}  // namespace morvane::test
