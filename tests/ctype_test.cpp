#include <gtest/gtest.h>

#include <morvane/ctype.h>
#include "ctype/char_tables.h"
#include "tests/support/bare_program.h"

namespace morvane::test {
namespace {

// The class entries, range by range, for EOF and the 256 characters.
struct class_range {
  int first, last;
  t_int entry;
};
constexpr class_range class_ranges[] = {
    {-1, -1, 0x000},   {0, 8, 0x004},     {9, 13, 0x104},    {14, 31, 0x004},
    {32, 32, 0x140},   {33, 47, 0x0D0},   {48, 57, 0x459},   {58, 64, 0x0D0},
    {65, 70, 0x653},   {71, 90, 0x253},   {91, 96, 0x0D0},   {97, 102, 0x473},
    {103, 122, 0x073}, {123, 126, 0x0D0}, {127, 127, 0x004}, {128, 255, 0x000},
};

t_int class_entry(int c) {
  for (const class_range &r : class_ranges) {
    if (c >= r.first && c <= r.last) return r.entry;
  }
  ADD_FAILURE() << "no entry for " << c;
  return 0;
}

struct classifier {
  const char *name;
  t_int (*function)(t_int);
  t_int bit;
};
constexpr classifier classifiers[] = {
    {"isalnum", isalnum, 0x001}, {"isalpha", isalpha, 0x002},   {"iscntrl", iscntrl, 0x004},
    {"isdigit", isdigit, 0x008}, {"isgraph", isgraph, 0x010},   {"islower", islower, 0x020},
    {"isprint", isprint, 0x040}, {"ispunct", ispunct, 0x080},   {"isspace", isspace, 0x100},
    {"isupper", isupper, 0x200}, {"isxdigit", isxdigit, 0x400},
};

TEST(CharacterClasses, EveryEntryHasTheClassBitsOfItsRange) {
  bare_program program;
  // Each table is reached through a pointer to its entry for character 0 in the data
  // segment, so that index -1 is the table's first entry, EOF's.
  library_statics::view statics_now = statics();
  for (auto [base, table] :
       {std::pair{statics_now.char_class_base.get(), statics_now.char_class_table},
        std::pair{statics_now.lower_base.get(), statics_now.lower_table},
        std::pair{statics_now.upper_base.get(), statics_now.upper_table}}) {
    EXPECT_EQ(base.segment, bare_program::data_segment);
    EXPECT_EQ(base, table + 1);
  }
  for (int c = -1; c <= 255; ++c) {
    t_int entry = class_entry(c);
    EXPECT_EQ(char_class(static_cast<t_int>(c)), entry) << c;
    for (const classifier &f : classifiers) {
      // The answer is the bit's value, not 1: isupper('A') is 512.
      EXPECT_EQ(f.function(static_cast<t_int>(c)), entry & f.bit) << f.name << "(" << c << ")";
    }
  }
}

TEST(CharacterClasses, CaseMappingChangesOnlyTheLettersAndKeepsEof) {
  bare_program program;
  for (int c = -1; c <= 255; ++c) {
    int lower = c >= 'A' && c <= 'Z' ? c + 32 : c;
    int upper = c >= 'a' && c <= 'z' ? c - 32 : c;
    EXPECT_EQ(tolower(static_cast<t_int>(c)), lower) << c;
    EXPECT_EQ(toupper(static_cast<t_int>(c)), upper) << c;
    EXPECT_EQ(lower_of(static_cast<t_int>(c)), lower) << c;
    EXPECT_EQ(upper_of(static_cast<t_int>(c)), upper) << c;
  }
}

TEST(CharacterClasses, AnArgumentOutsideTheTablesReadsTheEntryOfItsLowByte) {
  bare_program program;
  // Every 16-bit value: EOF reads its own entry, any other value that of its low byte,
  // so a sign-extended char such as (char)0xE9 == -23 classifies as character 233.
  for (int v = -32768; v <= 32767; ++v) {
    auto c = static_cast<t_int>(v);
    int index = v == -1 ? -1 : (v & 0xFF);
    ASSERT_EQ(char_class(c), class_entry(index)) << v;
    ASSERT_EQ(lower_of(c), tolower(static_cast<t_int>(index))) << v;
    ASSERT_EQ(upper_of(c), toupper(static_cast<t_int>(index))) << v;
  }
  EXPECT_EQ(isupper(0x141), 0x200);
  EXPECT_EQ(toupper(-23), 233);
  EXPECT_EQ(tolower(-191), 'a');  // low byte 0x41
}

}  // namespace
}  // namespace morvane::test
