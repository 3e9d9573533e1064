#include <gtest/gtest.h>

#include <morvane/string.h>
#include <morvane/platform/machine.h>
#include "startup/static_data.h"
#include "tests/support/bare_program.h"
#include "tests/support/target_bytes.h"

namespace morvane::test {
namespace {

using platform::u16;
using platform::u32;
using platform::u8;

far_ptr<char> at(u16 segment, u16 offset) {
  return far_ptr<char>(segment, offset);
}

// Adds no NUL of its own, so a test that needs a terminated string puts the NUL in the view, often
// with an explicit length because a plain literal would stop at the first NUL.
void poke(far_ptr<char> p, std::string_view bytes) {
  put_bytes(p.segment, p.offset, bytes);
}

// Offset of a result within a block, or -1 for null.
template <class T>
int offset_in(far_ptr<T> result, far_ptr<const char> base) {
  if (!result) return -1;
  // Only offsets are subtracted below, so a result in another segment would give a meaningless
  // distance; this check reports it.
  EXPECT_EQ(result.segment, base.segment);
  // The cast to u16 keeps the distance right when the result's offset has wrapped past FFFFh.
  return static_cast<u16>(result.offset - base.offset);
}

// GoogleTest builds a new fixture for each test, so each starts with its own program and nothing
// carries over from a strtok call in another test.
class StringTest : public ::testing::Test {
 protected:
  bare_program program;
  far_ptr<char> buf = at(0x4000, 0x0100);
};

TEST_F(StringTest, MemmoveChoosesItsDirectionAndCopiesNothingForZero) {
  struct row {
    u16 dst, src, n;
    std::string_view want;
  };
  // The first row needs a downward copy: going up, bytes 12 and 13 would be overwritten with A and
  // B before being read as source, giving ABABA instead of ABCDE. The second row needs the upward
  // copy for the mirrored reason. The last two cover identical pointers and a zero count.
  for (row r : {row{12, 10, 5, "0123456789ABABCDEHIJ"}, row{10, 12, 5, "0123456789CDEFGFGHIJ"},
                row{3, 3, 4, "0123456789ABCDEFGHIJ"}, row{0, 19, 0, "0123456789ABCDEFGHIJ"}}) {
    poke(buf, "0123456789ABCDEFGHIJ");
    EXPECT_EQ(memmove(buf + r.dst, buf + r.src, r.n), buf + r.dst);
    EXPECT_EQ(from_target(buf, 20), r.want) << r.dst << " <- " << r.src;
  }
  // Equal offsets copy upward even when the segments overlap: 4001:0000 lies 16 bytes
  // above 4000:0000, so the byte loop reads bytes it has already stored.
  poke(at(0x4000, 0), "0123456789ABCDEFGHIJKLMNOPQRSTUV");
  memmove(at(0x4001, 0), at(0x4000, 0), 32);
  EXPECT_EQ(from_target(at(0x4000, 0), 48), "0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF");
  // A count of 0 touches nothing, whatever the pointers (here null and a wrapping one).
  poke(buf, "xyz");
  memmove(nullptr, at(0x4000, 0xFFFF), 0);
  memmove(buf, nullptr, 0);
  EXPECT_EQ(from_target(buf, 3), "xyz");
}

TEST_F(StringTest, OverlappingMemcpyGivesTheForwardByteLoopResult) {
  poke(buf, "abcdefgh");
  // Bytes 2 and 3 become a and b and are then read again as source for bytes 4 and 5, so the
  // two-byte pattern repeats up to byte 6 and only the h survives.
  EXPECT_EQ(memcpy(buf + 2, buf, 5), buf + 2);
  EXPECT_EQ(from_target(buf, 8), "abababah");
  poke(buf, "abcdefgh");
  memcpy(buf, buf + 2, 5);
  EXPECT_EQ(from_target(buf, 8), "cdefgfgh");
}

TEST_F(StringTest, BoundedCopiesFillAsDocumented) {
  struct row {
    std::string_view name;
    std::function<void()> call;
    std::string_view want;  // the first 8 bytes of buf afterwards
  };
  // The explicit lengths keep the embedded NULs and the x bytes after them. Those x bytes show
  // where writing stopped: strncpy into 6 pads with NULs up to its count, while the strncat rows
  // write a single NUL.
  std::string_view nul3("abc\0\0\0xx", 8);
  std::string_view cat("abcd\0xxx", 8);
  std::string_view fits("abc\0xxxx", 8);
  // 99 is no length used here, so it cannot pass for a result if the call never stores one.
  size_t xfrm = 99;
  for (const row &r : std::initializer_list<row>{
           {"strncpy into 6", [&] { strncpy(buf, "abc"_far, 6); }, nul3},
           {"strncpy into 2", [&] { strncpy(buf, "abc"_far, 2); }, "abxxxxxx"},
           {"strncpy into 0", [&] { strncpy(buf, "abc"_far, 0); }, "xxxxxxxx"},
           {"strncat 2 of cde",
            [&] {
              poke(buf, std::string_view("ab\0", 3));
              strncat(buf, "cde"_far, 2);
            },
            cat},
           {"strncat 9 of cd",
            [&] {
              poke(buf, std::string_view("ab\0", 3));
              strncat(buf, "cd"_far, 9);
            },
            cat},
           {"strxfrm fits", [&] { xfrm = strxfrm(buf, "abc"_far, 4); }, fits},
           {"strxfrm too long", [&] { xfrm = strxfrm(buf, "abc"_far, 3); }, "xxxxxxxx"},
           {"strcpy", [&] { strcpy(buf, "abc"_far); }, fits},
           {"strcat",
            [&] {
              poke(buf, std::string_view("a\0", 2));
              strcat(buf, "bc"_far);
            },
            fits},
           {"memset low byte", [&] { memset(buf, 0x141, 3); }, "AAAxxxxx"},
       }) {
    // Every row starts from eight x bytes, so a surviving x proves that its byte was not written.
    poke(buf, "xxxxxxxx");
    r.call();
    EXPECT_EQ(from_target(buf, 8), r.want) << r.name;
  }
  // Holds the value from the later strxfrm row, the one with no room for the NUL: the full length
  // comes back although the buffer was left alone.
  EXPECT_EQ(xfrm, 3);
  EXPECT_EQ(strxfrm(buf, "abcdef"_far, 0), 6);
}

TEST_F(StringTest, ComparisonsAreUnsignedAndGiveExactlyMinusOneZeroOrOne) {
  struct row {
    std::string_view a, b;  // both stored with a NUL after them
    u16 n;                  // for memcmp and strncmp
    int want_str, want_n, want_mem;
  };
  // The rows with 80h, FFh and FEh separate unsigned from signed comparison: as signed chars 80h
  // is -128 and would sort below 7Fh. In abcd against abcx the count of 3 hides the difference
  // from strncmp and memcmp, while strcmp still sees it.
  for (row r : {row{"ab", "abc", 3, -1, -1, -1}, row{"abc", "ab", 3, 1, 1, 1},
                row{"abc", "abc", 4, 0, 0, 0}, row{"a", "z", 1, -1, -1, -1},
                row{"\x80", "\x7f", 1, 1, 1, 1}, row{"a\xff", "a\x01", 2, 1, 1, 1},
                row{"\x01", "\xfe", 1, -1, -1, -1}, row{"abcd", "abcx", 3, -1, 0, 0},
                row{"x", "y", 0, -1, 0, 0}, row{"", "", 1, 0, 0, 0}}) {
    // The second string sits 256 bytes above the first, far enough that these short strings cannot
    // overlap.
    far_ptr<char> a = buf, b = buf + 0x100;
    poke(a, std::string(r.a) + '\0');
    poke(b, std::string(r.b) + '\0');
    EXPECT_EQ(strcmp(a, b), r.want_str) << r.a << " " << r.b;
    EXPECT_EQ(strcoll(a, b), r.want_str) << r.a << " " << r.b;
    EXPECT_EQ(strncmp(a, b, r.n), r.want_n) << r.a << " " << r.b;
    EXPECT_EQ(memcmp(a, b, r.n), r.want_mem) << r.a << " " << r.b;
  }
}

TEST_F(StringTest, SearchesForCharacters) {
  // The literal is split because a hex escape takes every hex digit that follows, and a, b and c
  // are hex digits. The length of 7 leaves the NUL to be added at offset 7.
  poke(buf, std::string("abc\x80"
                        "abc",
                        7) +
                '\0');
  struct row {
    t_int c;
    int chr, rchr, mem;  // offsets in buf, -1 for null; memchr over 5 bytes
  };
  // Searching for 0 finds the terminator at offset 7 with strchr and strrchr, but memchr looks at
  // only five bytes and misses it. The value -128 has low byte 80h and matches offset 3.
  for (row r : {row{'b', 1, 5, 1}, row{'q', -1, -1, -1}, row{0, 7, 7, -1},
                row{0x162, 1, 5, 1},  // the low byte counts
                row{-128, 3, 3, 3}, row{'c', 2, 6, 2}}) {
    EXPECT_EQ(offset_in(strchr(buf, r.c), buf), r.chr) << r.c;
    EXPECT_EQ(offset_in(strrchr(buf, r.c), buf), r.rchr) << r.c;
    EXPECT_EQ(offset_in(memchr(buf, r.c, 5), buf), r.mem) << r.c;
  }
  EXPECT_EQ(memchr(buf, 'a', 0), nullptr);
}

TEST_F(StringTest, StrrchrStopsAtTheFirstCharacterOfASegment) {
  // A loop that wrapped below offset 0 would find the 'q' at FFFFh.
  far_ptr<char> s = at(0x4000, 0x0000);
  poke(s, std::string_view("xyz\0", 4));
  at(0x4000, 0xFFFF)[0] = 'q';
  EXPECT_EQ(strrchr(s, 'q'), nullptr);
  // The match at offset 0 must still be found, so the backward scan has to test the first
  // character before it stops.
  EXPECT_EQ(strrchr(s, 'x'), s);
}

// The last match wherever it lies in a long string: before, in or after the steps that
// a long search takes, and just before the NUL; bytes after the NUL never count.
TEST_F(StringTest, StrrchrFindsTheLastMatchInStringsOfEveryLength) {
  far_ptr<char> s = at(0x4000, 0x0010);
  for (u16 length : {u16{15}, u16{200}, u16{1000}, u16{5000}}) {
    for (int match : {-1, 0, 17, 130, 300, 999, 4000, length - 1}) {
      if (match >= length) continue;
      SCOPED_TRACE(testing::Message() << length << " bytes, a match at " << match);
      program.machine().fill(0x4000, 0, 0xFFFF, 'a');
      s[length] = 0;
      s[length + 5] = 'q';  // past the NUL
      if (match >= 0) s[static_cast<u16>(match)] = 'q';
      EXPECT_EQ(strrchr(s, 'q'), match < 0 ? far_ptr<char>() : s + match);
      EXPECT_EQ(strrchr(s, 0), s + length);
    }
  }
}

// A string that runs past offset FFFFh goes on at offset 0 of its segment: the last
// match, and the NUL itself for 0, may lie after the wrap.
TEST_F(StringTest, StrrchrFollowsAStringThatWrapsPastTheSegmentEnd) {
  far_ptr<char> s = at(0x4000, 0xFFFC);
  poke(s, "abca");
  poke(at(0x4000, 0x0000), std::string_view("bab\0", 4));
  struct row {
    t_int c;
    u16 offset;  // of the result, 0xFFFF for null
  };
  for (row r :
       {row{0, 0x0003}, row{'a', 0x0001}, row{'b', 0x0002}, row{'c', 0xFFFE}, row{'q', 0xFFFF}}) {
    far_ptr<char> found = strrchr(s, r.c);
    EXPECT_EQ(found, r.offset == 0xFFFF ? far_ptr<char>() : at(0x4000, r.offset)) << r.c;
  }
}

TEST_F(StringTest, SpanFunctionsAndStrpbrk) {
  struct row {
    far_ptr<const char> s, set;
    int spn, cspn, pbrk;
  };
  // strpbrk gives the same offset as strcspn when a member of the set is found, and null when
  // strcspn ran to the end of the string. The last row uses bytes above 7Fh, which must match as
  // characters like the others.
  for (row r : {row{"aabxc"_far, "ab"_far, 3, 0, 0}, row{"xyzab"_far, "ba"_far, 0, 3, 3},
                row{"abc"_far, ""_far, 0, 3, -1}, row{""_far, "abc"_far, 0, 0, -1},
                row{"\x80\x81x"_far, "\x81\x80"_far, 2, 0, 0}}) {
    EXPECT_EQ(strspn(r.s, r.set), r.spn);
    EXPECT_EQ(strcspn(r.s, r.set), r.cspn);
    EXPECT_EQ(offset_in(strpbrk(r.s, r.set), r.s), r.pbrk);
  }
}

TEST_F(StringTest, StrstrFindsTheFirstWholeOccurrence) {
  struct row {
    far_ptr<const char> s, sub;
    int want;
  };
  // In aaab the search for aab matches two characters at offset 0 and fails on the third, so it
  // has to restart at offset 1 rather than after the partial match.
  for (row r : {row{"abd"_far, "abc"_far, -1}, row{"xabc"_far, "abc"_far, 1},
                row{"abc"_far, ""_far, 0}, row{""_far, ""_far, 0}, row{"aaab"_far, "aab"_far, 1},
                row{"ab"_far, "abc"_far, -1}, row{"abcabc"_far, "ca"_far, 2}}) {
    EXPECT_EQ(offset_in(strstr(r.s, r.sub), r.s), r.want);
  }
}

TEST_F(StringTest, StrtokSkipsDelimitersAndRemembersItsPlace) {
  poke(buf, std::string_view("  a b\0", 6));
  // The two leading spaces are skipped, and the space at offset 3 is replaced by a NUL, which the
  // next check reads back.
  EXPECT_EQ(strtok(buf, " "_far), buf + 2);
  EXPECT_EQ(from_target(buf + 2, 2), std::string_view("a\0", 2));
  EXPECT_EQ(strtok(nullptr, " "_far), buf + 4);
  EXPECT_EQ(strtok(nullptr, " "_far), nullptr);
  // Once the string is used up, further calls with null keep returning null.
  EXPECT_EQ(strtok(nullptr, " "_far), nullptr);

  poke(buf, std::string_view(" ,, \0", 5));
  EXPECT_EQ(strtok(buf, ", "_far), nullptr);

  // The set may change between calls; the saved position is in the data segment.
  poke(buf, std::string_view("k=v;w\0", 6));
  EXPECT_EQ(strtok(buf, "="_far), buf);
  // The saved position is one past the delimiter that was overwritten: the equals sign is at
  // offset 1, so it is offset 2.
  EXPECT_EQ(statics().strtok_position.get(), buf + 2);
  EXPECT_EQ(strtok(nullptr, ";"_far), buf + 2);
  EXPECT_EQ(strtok(nullptr, ";"_far), buf + 4);
  // The token w ended at the string's NUL, not at a delimiter, so nothing is left to resume from
  // and the position becomes null.
  EXPECT_EQ(statics().strtok_position.get(), nullptr);
}

TEST_F(StringTest, StrerrorGivesItsTwoTextsFromTheDataSegment) {
  // Only zero selects the first text; a positive and a negative number both give the other one.
  for (t_int n : {0, 2, -1}) {
    far_ptr<char> text = strerror(n);
    EXPECT_EQ(text.segment, bare_program::data_segment);
    EXPECT_EQ(from_target(text, strlen(text) + 1),
              std::string(n == 0 ? "No error has occurred\n" : "An error has occurred\n") + '\0');
  }
}

// 61440 does not fit in a signed 16-bit integer, so a length kept in one would come out negative.
TEST_F(StringTest, StrlenOfSixtyKilobytes) {
  far_ptr<char> s = at(0x4000, 0x0000);
  program.machine().fill(0x4000, 0, 61440, 'a');
  s[61440] = 0;
  EXPECT_EQ(strlen(s), 61440);
  EXPECT_EQ(strlen(s + 61439), 1);
}

TEST_F(StringTest, AStringWithNoNulInItsSegmentFaultsInsteadOfLooping) {
  // Fills all 65536 bytes of the segment, so a scan that wraps from FFFFh to 0 still meets no NUL.
  program.machine().fill(0x4000, 0, 0x10000, 'a');
  for (auto call : std::initializer_list<std::function<void()>>{
           [&] { strlen(at(0x4000, 0x1234)); }, [&] { strchr(at(0x4000, 0), 'b'); },
           [&] { strcmp(at(0x4000, 0), at(0x4000, 0)); }, [&] { strspn(at(0x4000, 0), "a"_far); },
           [&] { strstr(at(0x4000, 0), "b"_far); },
           [&] { strcpy(at(0x6000, 0), at(0x4000, 0)); }}) {
    try {
      call();
      // Reached only if the call returned, which would mean it found an end that does not exist.
      ADD_FAILURE() << "no fault";
    } catch (const platform::machine_fault &f) {
      EXPECT_EQ(f.kind, platform::fault_kind::invariant);
      // The fault names the segment of the unterminated string. For strcpy that is the source at
      // 4000h, not the destination at 6000h.
      EXPECT_EQ(f.segment, 0x4000);
    }
  }
  // Bounded by their counts, these end as the byte loop does.
  EXPECT_EQ(strchr(at(0x4000, 0), 'a'), at(0x4000, 0));
  // The second operand starts at offset 1, so 65535 bytes end exactly at FFFFh without wrapping.
  EXPECT_EQ(strncmp(at(0x4000, 0), at(0x4000, 1), 0xFFFF), 0);
  EXPECT_EQ(strcspn(at(0x4000, 5), "a"_far), 0);
  EXPECT_EQ(strncpy(at(0x6000, 0), at(0x4000, 0), 0xFFFF), at(0x6000, 0));
  EXPECT_EQ(at(0x6000, 0xFFFE)[0], 'a');
}

// A string function moves no SP (it runs no code that could look at it), but its return
// address still needs room: with fewer than 4 bytes of stack left it is a stack fault.
TEST(StringFunctions, TheirReturnAddressNeedsRoomOnTheStack) {
  for (u16 stack : {u16{3}, u16{4}}) {
    bare_program program(stack);
    far_ptr<char> s = at(0x4000, 0);
    s[0] = 'a';
    s[1] = 0;
    try {
      EXPECT_EQ(strlen(s), 1);
      EXPECT_EQ(strchr(s, 'a'), s);
      EXPECT_EQ(strcmp(s, s), 0);
      EXPECT_EQ(stack, 4);
      EXPECT_EQ(program.machine().regs.sp, 4);
    } catch (const platform::machine_fault &f) {
      EXPECT_EQ(stack, 3);
      EXPECT_EQ(f.kind, platform::fault_kind::stack_overflow);
    }
  }
}

// The bulk paths against plain byte loops, over blocks that alias, overlap and wrap.

// A whole-memory copy, to run the same call twice from the same state.
std::vector<u8> snapshot(const platform::machine &m) {
  std::vector<u8> all(platform::memory_size);
  // Each step of 1000h paragraphs moves 64 KB, so sixteen blocks cover 1 MiB. The counter is 32
  // bits wide because a u16 could never reach the limit of 10000h.
  for (u32 seg = 0; seg < 0x10000; seg += 0x1000) {
    m.read_block(static_cast<u16>(seg), 0, std::span(all).subspan(seg * 16, 0x10000));
  }
  return all;
}

void restore(platform::machine &m, const std::vector<u8> &all) {
  for (u32 seg = 0; seg < 0x10000; seg += 0x1000) {
    m.write_block(static_cast<u16>(seg), 0, std::span(all).subspan(seg * 16, 0x10000));
  }
}

namespace byte_loop {

// Stores each byte before reading the next, so an overlapping block sees its own earlier writes.
// That order is part of the expected result, and this must stay a plain loop.
void copy_up(far_ptr<char> d, far_ptr<const char> s, u32 n) {
  for (u32 i = 0; i < n; ++i) d[i] = s[i];
}
void copy_down(far_ptr<char> d, far_ptr<const char> s, u32 n) {
  // Testing before decrementing lets the unsigned index stop after byte 0 and makes a count of 0
  // do nothing.
  for (u32 i = n; i-- > 0;) d[i] = s[i];
}
// Has no bound of its own, so the string passed in must contain a NUL.
u32 length(far_ptr<const char> s) {
  u32 n = 0;
  while (s[n] != 0) ++n;
  return n;
}
// With strings set, a NUL at the same place in both ends the comparison as equal; otherwise all n
// bytes count. Bytes are compared as u8, which puts 80h above 7Fh.
int compare(far_ptr<const char> a, far_ptr<const char> b, u32 n, bool strings) {
  for (u32 i = 0; i < n; ++i) {
    auto x = static_cast<u8>(a[i].get()), y = static_cast<u8>(b[i].get());
    if (x != y) return x < y ? -1 : 1;
    if (strings && x == 0) return 0;
  }
  return 0;
}
int find(far_ptr<const char> s, u32 n, char c) {
  for (u32 i = 0; i < n; ++i) {
    if (s[i] == c) return static_cast<int>(i);
  }
  return -1;
}
// The string copy ends at a NUL, or never: -2 after a whole segment without one.
int copy_string(far_ptr<char> d, far_ptr<const char> s) {
  for (u32 i = 0; i < 0x10000; ++i) {
    char c = s[i];
    d[i] = c;
    if (c == 0) return 0;
  }
  return -2;
}
int search(far_ptr<const char> s, far_ptr<const char> sub) {
  for (u32 i = 0;; ++i) {
    u32 k = 0;
    while (sub[k] != 0 && s[i + k] == sub[k]) ++k;
    // Tested before the end of s, so an empty sub matches at 0 even in an empty string.
    if (sub[k] == 0) return static_cast<int>(i);
    if (s[i] == 0) return -1;
  }
}

}  // namespace byte_loop

struct placement {
  std::string_view name;
  far_ptr<char> a, b;  // a is the destination of the copies
  u32 n;
};

// Both functions take the same a, b and n and return an int on the same scale: a distance from a,
// -1 for null, -2 for a copy that never ends, or the routine's own number.
struct operation {
  std::string_view name;
  std::function<int(far_ptr<char>, far_ptr<char>, u32)> library, by_byte_loop;
};

int pos(far_ptr<const void> p, far_ptr<const char> base) {
  // The subtraction wraps like the offsets do: with a at FFF0h a hit at offset 0018h gives 28h,
  // which is byte 40 of the block.
  return p ? static_cast<u16>(p.offset - base.offset) : -1;
}

// pos of what call returns, or -2 when it faults, as a string copy that never ends does.
template <class Call>
int position_or_fault(Call call, far_ptr<const char> base) {
  try {
    return pos(call(), base);
  } catch (const platform::machine_fault &) {
    return -2;
  }
}

TEST(StringBulkPath, MatchesTheByteLoopOnAliasedOverlappingAndWrappingBlocks) {
  bare_program program;
  platform::machine &m = program.machine();
  // Segments one apart differ by 16 linear bytes, so 5001:0008 is linear 50018h and 5000:0010 is
  // 50010h: the lower offset has the higher address. Such pairs catch a routine that judges
  // overlap or direction by the wrong one of the two.
  const placement placements[] = {
      {"disjoint", at(0x5000, 0x0100), at(0x6000, 0x0200), 300},
      {"same segment, a above b", at(0x5000, 0x0110), at(0x5000, 0x0100), 64},
      {"same segment, a below b", at(0x5000, 0x0100), at(0x5000, 0x0110), 64},
      {"aliased, a's offset below but linearly above", at(0x5001, 0x0008), at(0x5000, 0x0010), 64},
      {"aliased, a's offset above but linearly below", at(0x5000, 0x0010), at(0x5001, 0x0008), 64},
      {"aliased, the same bytes", at(0x5001, 0x0000), at(0x5000, 0x0010), 64},
      {"a wraps at 64 KB", at(0x5000, 0xFFE0), at(0x6000, 0x0100), 0x80},
      // A host scan of a that runs past its run reads b's bytes, as the loop never does.
      {"a wraps at 64 KB, b linearly right after a's run", at(0x5000, 0xFFF0), at(0x6000, 0x0000),
       0x40},
      {"b wraps at 64 KB, a linearly right after b's run", at(0x6000, 0x0000), at(0x5000, 0xFFF0),
       0x40},
      {"both wrap at 64 KB, overlapping", at(0x5000, 0xFFF0), at(0x5000, 0xFFE0), 0x80},
      {"a wraps at 1 MiB", at(0xFFFF, 0x0000), at(0x6000, 0x0000), 0x80},
      {"aliased across the 1 MiB wrap", at(0x0000, 0x0008), at(0xFFFF, 0x0010), 0x80},
      {"aliased across the 1 MiB wrap, a's offset above", at(0xFFFF, 0x0010), at(0x0000, 0x0008),
       0x80},
      {"offset and 1 MiB wrap together", at(0xFFFF, 0xFFF8), at(0x0800, 0x0000), 0x40},
      {"60 KB overlapping", at(0x5000, 0x0000), at(0x5000, 0x0800), 61440},
      {"60 KB overlapping, a above", at(0x5000, 0x0800), at(0x5000, 0x0000), 61440},
  };
  using p = far_ptr<char>;
  // Operations that need only one block ignore b. The strstr pair searches for the last three
  // characters of b, since b + (n - 4) leaves those and the NUL.
  const operation operations[] = {
      {"memcpy", [](p a, p b, u32 n) { return pos(memcpy(a, b, n), a); },
       [](p a, p b, u32 n) {
         byte_loop::copy_up(a, b, n);
         return 0;
       }},
      {"memmove", [](p a, p b, u32 n) { return pos(memmove(a, b, n), a); },
       [](p a, p b, u32 n) {
         // The direction depends on offsets alone, even where the linear order is the reverse,
         // because the expected bytes for aliased blocks follow from that choice.
         a.offset > b.offset ? byte_loop::copy_down(a, b, n) : byte_loop::copy_up(a, b, n);
         return 0;
       }},
      {"memset", [](p a, p, u32 n) { return pos(memset(a, 0x5A, n), a); },
       [](p a, p, u32 n) {
         for (u32 i = 0; i < n; ++i) a[i] = 0x5A;
         return 0;
       }},
      {"memcmp", [](p a, p b, u32 n) { return int{memcmp(a, b, n)}; },
       [](p a, p b, u32 n) { return byte_loop::compare(a, b, n, false); }},
      {"strcmp", [](p a, p b, u32) { return int{strcmp(a, b)}; },
       [](p a, p b, u32) { return byte_loop::compare(a, b, 0x10000, true); }},
      {"strncmp", [](p a, p b, u32 n) { return int{strncmp(a, b, n / 2)}; },
       [](p a, p b, u32 n) { return byte_loop::compare(a, b, n / 2, true); }},
      {"memchr", [](p a, p, u32 n) { return pos(memchr(a, 0x7F, n), a); },
       [](p a, p, u32 n) { return byte_loop::find(a, n, '\x7f'); }},
      {"strlen", [](p a, p, u32) { return int{strlen(a)}; },
       [](p a, p, u32) { return static_cast<int>(byte_loop::length(a)); }},
      {"strchr", [](p a, p, u32) { return pos(strchr(a, 0x7F), a); },
       [](p a, p, u32) { return byte_loop::find(a, byte_loop::length(a) + 1, '\x7f'); }},
      {"strrchr", [](p a, p, u32) { return pos(strrchr(a, 0x80), a); },
       [](p a, p, u32) {
         // Starts at the NUL itself and works down, so the first hit is the last occurrence.
         for (u32 i = byte_loop::length(a) + 1; i-- > 0;) {
           if (a[i] == '\x80') return static_cast<int>(i);
         }
         return -1;
       }},
      {"strcpy", [](p a, p b, u32) { return position_or_fault([&] { return strcpy(a, b); }, a); },
       [](p a, p b, u32) { return byte_loop::copy_string(a, b); }},
      {"strcat", [](p a, p b, u32) { return position_or_fault([&] { return strcat(a, b); }, a); },
       [](p a, p b, u32) { return byte_loop::copy_string(a + byte_loop::length(a), b); }},
      {"strncpy", [](p a, p b, u32 n) { return pos(strncpy(a, b, n), a); },
       [](p a, p b, u32 n) {
         u32 i = 0;
         for (; i < n && b[i] != 0; ++i) a[i] = b[i];
         // Continues from where the string ended, so the rest of the count is filled with NULs; if
         // the count ran out first, no NUL is written.
         for (; i < n; ++i) a[i] = 0;
         return 0;
       }},
      {"strncat", [](p a, p b, u32) { return pos(strncat(a, b, 8), a); },
       [](p a, p b, u32) {
         // The end is found once, before any byte is stored, because the copy overwrites the NUL
         // that marks it.
         p end = a + byte_loop::length(a);
         u32 i = 0;
         for (; i < 8 && b[i] != 0; ++i) end[i] = b[i];
         // Written even when all 8 characters were copied, so up to 9 bytes change.
         end[i] = 0;
         return 0;
       }},
      {"strstr", [](p a, p b, u32 n) { return pos(strstr(a, b + (n - 4)), a); },
       [](p a, p b, u32 n) { return byte_loop::search(a, b + (n - 4)); }},
      {"strcspn", [](p a, p, u32) { return int{strcspn(a, "\x7f\x03"_far)}; },
       [](p a, p, u32) {
         u32 i = 0;
         while (a[i] != 0 && a[i] != '\x7f' && a[i] != '\x03') ++i;
         return static_cast<int>(i);
       }},
      {"strspn", [](p a, p, u32) { return int{strspn(a, "\x80\x01\xff"_far)}; },
       [](p a, p, u32) {
         // NUL is not in the set, so the end of the string also stops this loop.
         u32 i = 0;
         while (a[i] == '\x80' || a[i] == '\x01' || a[i] == '\xff') ++i;
         return static_cast<int>(i);
       }},
      {"strpbrk", [](p a, p, u32) { return pos(strpbrk(a, "\x03\x7f"_far), a); },
       [](p a, p, u32) {
         for (u32 i = 0; a[i] != 0; ++i) {
           if (a[i] == '\x7f' || a[i] == '\x03') return static_cast<int>(i);
         }
         return -1;
       }},
  };
  // a and b get the same bytes from a small alphabet, so that searches hit and comparisons
  // run on: one 7Fh at 5/8 of the block, a NUL at its end, and b differs at 3/4 of it. b
  // is written after a, so where they share bytes b's win.
  auto fill = [](far_ptr<char> p, u32 n) {
    static constexpr char alphabet[] = {'\x01', '\x02', '\x80', '\xff'};
    // A fixed seed gives both blocks the same bytes and makes each run repeatable.
    u32 seed = 12345;
    for (u32 i = 0; i + 1 < n; ++i) {
      seed = seed * 1103515245u + 12345u;
      // Takes bits from the upper half because the low bits of this kind of generator repeat after
      // short cycles.
      p[i] = alphabet[(seed >> 16) % 4];
    }
    // For n of 64 this is byte 40, and the 03h put into b later is byte 48, so both markers come
    // before the NUL at byte 63.
    p[n * 5 / 8] = '\x7f';
    p[n - 1] = 0;
  };
  for (const placement &pl : placements) {
    for (const operation &op : operations) {
      SCOPED_TRACE(std::string(op.name) + ", " + std::string(pl.name));
      fill(pl.a, pl.n);
      fill(pl.b, pl.n);
      // Must follow both fills, or it would be overwritten. Where the blocks share bytes, a sees
      // this change too.
      pl.b[pl.n * 3 / 4] = '\x03';
      // The byte loop runs first and its memory is kept, then the image is put back so the library
      // routine starts from identical bytes.
      std::vector<u8> before = snapshot(m);
      int want = op.by_byte_loop(pl.a, pl.b, pl.n);
      std::vector<u8> want_memory = snapshot(m);
      restore(m, before);
      // The snapshots hold memory only, so the stack pointer is checked separately; it has to be
      // unchanged even after a string copy that ended in a fault.
      u16 sp = m.regs.sp;
      EXPECT_EQ(op.library(pl.a, pl.b, pl.n), want);
      EXPECT_EQ(m.regs.sp, sp);
      std::vector<u8> got_memory = snapshot(m);
      // Compares the whole of memory rather than the two blocks, so a stray write anywhere shows
      // up, and the index of the mismatch is its linear address.
      auto [differs, _] = std::mismatch(got_memory.begin(), got_memory.end(), want_memory.begin());
      EXPECT_TRUE(differs == got_memory.end())
          << "first differing byte at linear " << std::hex << (differs - got_memory.begin());
    }
  }
}

}  // namespace
}  // namespace morvane::test
