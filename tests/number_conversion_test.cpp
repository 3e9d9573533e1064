// Numeric conversion: strtol, strtoul, strtod and the short forms, one table of inputs,
// values and end positions; the characters above 127; scans that wrap at 64 KB; and the
// fault of a digit run with no end in its segment.
#include <gtest/gtest.h>
#include <cmath>
#include <cstdlib>

#include <morvane/stdlib.h>
#include "tests/support/bare_program.h"
#include "tests/support/target_bytes.h"

namespace morvane::test {
namespace {

using platform::u16;

enum class conversion { strtol, strtoul, strtod, atoi, atol, atof };

const char *name_of(conversion f) {
  constexpr const char *names[] = {"strtol", "strtoul", "strtod", "atoi", "atol", "atof"};
  return names[static_cast<int>(f)];
}

// What one conversion gave: the value (every integer result fits a double exactly) and
// the end position as an index into the string, -1 for the short forms, which have none.
struct outcome {
  double value = 0;
  int end = -1;
  bool operator==(const outcome &) const = default;
};
std::ostream &operator<<(std::ostream &os, const outcome &o) {
  return os << "value " << o.value << " end " << o.end;
}

outcome convert(conversion f, far_ptr<const char> s, t_int base) {
  platform::stack_local<far_ptr<char>> end;
  outcome o;
  switch (f) {
    case conversion::strtol:
      o.value = strtol(s, end.address(), base).value();
      break;
    case conversion::strtoul:
      o.value = strtoul(s, end.address(), base).value();
      break;
    case conversion::strtod:
      o.value = strtod(s, end.address());
      break;
    case conversion::atoi:
      return {static_cast<double>(atoi(s)), -1};
    case conversion::atol:
      return {static_cast<double>(atol(s).value()), -1};
    case conversion::atof:
      return {atof(s), -1};
  }
  far_ptr<char> stop = end.get();
  EXPECT_EQ(stop.segment, s.segment);
  o.end = static_cast<u16>(stop.offset - s.offset);
  return o;
}

// The host C library on the same text, for the rows where C gives the same answer.
outcome convert_on_host(conversion f, const std::string &s, int base) {
  char *end = nullptr;
  auto at = [&] { return static_cast<int>(end - s.c_str()); };
  switch (f) {
    case conversion::strtol:
      return {static_cast<double>(std::strtol(s.c_str(), &end, base)), at()};
    case conversion::strtoul:
      return {static_cast<double>(std::strtoul(s.c_str(), &end, base)), at()};
    case conversion::strtod:
      return {std::strtod(s.c_str(), &end), at()};
    case conversion::atoi:
      return {static_cast<double>(std::atoi(s.c_str())), -1};
    case conversion::atol:
      return {static_cast<double>(std::atol(s.c_str())), -1};
    case conversion::atof:
      return {std::atof(s.c_str()), -1};
  }
  return {};
}

// as_c: the host C library gives the same value and end. The other rows are this
// library's own rules: no white space or sign, the x rule, 32- and 16-bit wrapping, no
// digit compared with the base, the characters above 127, strtoul's base 0.
struct row {
  conversion f;
  std::string input;
  t_int base;
  outcome want;
  bool as_c;
};

const row rows[] = {
    {conversion::atoi, "123abc", 10, {123, -1}, true},
    {conversion::atoi, "12abc", 10, {12, -1}, true},
    {conversion::atoi, "70000", 10, {4464, -1}, false},
    {conversion::atoi, "40000", 10, {-25536, -1}, false},
    {conversion::atoi, "-5", 10, {0, -1}, false},
    {conversion::atoi, " 5", 10, {0, -1}, false},
    {conversion::atol, "2000000000", 10, {2000000000, -1}, true},
    {conversion::atol, "4294967297", 10, {1, -1}, false},
    {conversion::atol, "3000000000", 10, {-1294967296, -1}, false},
    {conversion::strtol, "0x1F", 0, {31, 4}, true},
    {conversion::strtol, "017", 0, {15, 3}, true},
    {conversion::strtol, "19", 0, {19, 2}, true},
    {conversion::strtol, "x10", 0, {16, 3}, false},
    {conversion::strtol, "017x2", 0, {242, 5}, false},
    {conversion::strtol, "0x", 0, {0, 2}, false},
    {conversion::strtol, "0xx1", 0, {0, 2}, false},
    {conversion::strtol, "1x2", 0, {1, 1}, true},
    {conversion::strtol, "ff", 0, {0, 0}, true},
    {conversion::strtol, "0x1f", 16, {0, 1}, false},
    {conversion::strtol, "08x1", 8, {8, 2}, false},
    {conversion::strtol, "ff", 16, {255, 2}, true},
    {conversion::strtol, "ff", 10, {0, 0}, true},
    {conversion::strtol, "19", 8, {17, 2}, false},
    {conversion::strtol, "Gz", 16, {16 * 16 + 35, 2}, false},
    {conversion::strtol, "zZ9", 36, {35 * 36 * 36 + 35 * 36 + 9, 3}, true},
    {conversion::strtol, "zx", 36, {35, 1}, false},
    {conversion::strtol, "FFFFFFFF", 16, {-1, 8}, false},
    {conversion::strtol, "100000001", 16, {1, 9}, false},
    {conversion::strtol, " 12", 10, {0, 0}, false},
    {conversion::strtol, "+12", 10, {0, 0}, false},
    {conversion::strtol, "", 0, {0, 0}, true},
    {conversion::strtol,
     "12\x80"
     "3",
     10,
     {12, 2},
     true},
    {conversion::strtol,
     "\xe9"
     "1",
     36,
     {0, 0},
     true},
    {conversion::strtol, "19", 1, {10, 2}, false},
    {conversion::strtol, "12", -10, {-8, 2}, false},
    {conversion::strtol, "a1", -16, {0, 0}, false},
    {conversion::strtoul, "FFFFFFFF", 16, {4294967295.0, 8}, true},
    {conversion::strtoul, "0x1f", 16, {8479, 4}, false},
    {conversion::strtoul, "0x1f", 10, {0, 1}, true},
    {conversion::strtoul, "0x1F", 0, {31, 4}, true},
    {conversion::strtoul, "017", 0, {15, 3}, true},
    {conversion::strtoul, "19", 0, {19, 2}, true},
    {conversion::strtoul, "x10", 0, {16, 3}, false},
    {conversion::strtoul, "xz", 36, {33 * 36 + 35, 2}, true},
    {conversion::strtoul, "-1", 10, {0, 0}, false},
    {conversion::strtod, "7e2", 0, {7, 1}, false},
    {conversion::strtod, "123456789", 0, {123456789, 9}, true},  // beyond float's 24 bits
    {conversion::strtod, "12\xb2", 0, {12, 2}, true},
    {conversion::strtod, "", 0, {0, 0}, true},
    {conversion::strtod, std::string(400, '9'), 0, {HUGE_VAL, 400}, true},
    {conversion::atof, "42", 0, {42, -1}, true},
    {conversion::atof, "3.75", 0, {3, -1}, false},
    {conversion::atof, "12.5", 0, {12, -1}, false},
    {conversion::atof, "-1", 0, {0, -1}, false},
};

TEST(NumberConversion, ValuesAndEndPositions) {
  bare_program program;
  for (const row &r : rows) {
    SCOPED_TRACE(std::string(name_of(r.f)) + "(\"" + r.input.substr(0, 20) + "\", " +
                 std::to_string(r.base) + ")");
    put_bytes(0x5000, 0x0100, r.input + '\0');
    EXPECT_EQ(convert(r.f, far_ptr<char>(0x5000, 0x0100), r.base), r.want);
    if (r.as_c) {
      EXPECT_EQ(convert_on_host(r.f, r.input, r.base), r.want) << "host";
    }
  }
}

// No character from 128 to 255 is a digit or a letter, whatever the base.
TEST(NumberConversion, EveryCharacterAbove127EndsEveryNumber) {
  bare_program program;
  far_ptr<char> s(0x5000, 0x0100);
  for (int c = 128; c <= 255; ++c) {
    put_bytes(0x5000, 0x0100, std::string("1") + static_cast<char>(c) + "1");
    for (conversion f : {conversion::strtol, conversion::strtoul, conversion::strtod}) {
      EXPECT_EQ(convert(f, s, 36), (outcome{1, 1})) << name_of(f) << " " << c;
    }
  }
}

// A number may run over the end of its segment's offsets and go on at offset 0. Only a
// run through all 65536 bytes of the segment, which would never end, faults.
TEST(NumberConversion, ARunWrapsAtTheSegmentEndAndFaultsOnlyWhenItNeverEnds) {
  bare_program program;
  platform::machine &m = program.machine();
  put_bytes(0x5000, 0xFFFE, "12");
  put_bytes(0x5000, 0x0000, "3;");
  platform::stack_local<far_ptr<char>> end;
  EXPECT_EQ(strtol(far_ptr<char>(0x5000, 0xFFFE), end.address(), 10), t_long(123));
  EXPECT_EQ(end.get(), far_ptr<char>(0x5000, 0x0001));

  // Every byte a digit but one: the scan goes round to the stopping byte, behind it.
  m.fill(0x5000, 0, 0x10000, '1');
  m.write8(0x5000, 0x0005, ';');
  EXPECT_EQ(strtod(far_ptr<char>(0x5000, 0x0010), end.address()), HUGE_VAL);
  EXPECT_EQ(end.get(), far_ptr<char>(0x5000, 0x0005));

  // Every byte a digit, or a letter in base 36: no end.
  struct runaway {
    char fill;
    conversion f;
  };
  for (runaway r : {runaway{'1', conversion::strtol}, runaway{'1', conversion::strtoul},
                    runaway{'1', conversion::strtod}, runaway{'1', conversion::atoi},
                    runaway{'1', conversion::atol}, runaway{'1', conversion::atof},
                    runaway{'k', conversion::strtol}, runaway{'k', conversion::strtoul}}) {
    SCOPED_TRACE(std::string(name_of(r.f)) + " over " + r.fill);
    m.fill(0x5000, 0, 0x10000, static_cast<platform::u8>(r.fill));
    try {
      convert(r.f, far_ptr<char>(0x5000, 0x1234), 36);
      ADD_FAILURE() << "no fault";
    } catch (const platform::machine_fault &fault) {
      EXPECT_EQ(fault.kind, platform::fault_kind::invariant);
      EXPECT_EQ(fault.segment, 0x5000);
      EXPECT_EQ(fault.offset, 0x1234);
      EXPECT_EQ(fault.message.find("string with no NUL in its segment"), 0u) << fault.message;
    }
  }
}

}  // namespace
}  // namespace morvane::test
