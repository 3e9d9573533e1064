// A program's own static data: laid out after the library's statics and before the
// literal pool, reached through DS, initialised and zeroed as declared, with its far
// pointers relocated to where the program was loaded; each process has its own copy.
#include <gtest/gtest.h>

#include <morvane/platform/static_image.h>
#include <morvane/program.h>
#include <morvane/stdio.h>
#include <morvane/string.h>
#include "startup/dos_services.h"
#include "startup/static_data.h"
#include "tests/support/harness.h"
#include "tests/support/target_bytes.h"

namespace morvane::test {
namespace {

using platform::static_image;
using platform::u16;
using platform::u32;

// Stands at namespace scope so that far_function<twice> can name it as a template argument; the
// parent reaches it only through the stored pointer, where 21 gives 42.
t_int twice(t_int v) {
  return static_cast<t_int>(v * 2);
}

// A record nested in the parent's statics, so that the test also covers a field within a field.
#define POINT_FIELDS(F) F(t_int, x) F(t_int, y)
MORVANE_RECORD(point, POINT_FIELDS)

#define PARENT_STATICS(F)          \
  F(t_int[4], primes)              \
  F(t_unsigned, runs)              \
  F(far_ptr<t_int>, third_prime)   \
  F(far_fn<t_int(t_int)>, doubler) \
  F(char[8], name)                 \
  F(point, origin)                 \
  F(t_long, big)
MORVANE_RECORD(parent_statics, PARENT_STATICS)

static_image<parent_statics> parent_initial() {
  // Two fields are deliberately left unset, runs and origin.x: the test expects both to read as
  // zero in the loaded program.
  static_image<parent_statics> image;
  auto s = image.fields();
  image.set_elements(s.primes, {2, 3, 5, 7});
  // The address of the third element, so reading through it must give 5. Its segment is known only
  // once the program is loaded.
  image.set(s.third_prime, s.primes + 2);
  image.set(s.doubler, far_function<twice>);
  image.set_text(s.name, "parent");
  image.set(s.origin->y, -4);
  image.set(s.big, t_long(0x12345678));
  return image;
}

// An odd-sized first field and a pointer to its own text: another layout entirely.
#define CHILD_STATICS(F)      \
  F(char, tag)                \
  F(char[6], text)            \
  F(far_ptr<char>, text_tail) \
  F(t_unsigned, runs)
MORVANE_RECORD(child_statics, CHILD_STATICS)

static_image<child_statics> child_initial() {
  static_image<child_statics> image;
  auto s = image.fields();
  image.set(s.tag, 'c');
  image.set_text(s.text, "child");
  // Points past "chi", so two characters read from here are "ld".
  image.set(s.text_tail, s.text + 3);
  return image;
}

// What a child saw of its statics, one entry per run.
struct child_view {
  // Values are copied into host strings and numbers while the child runs, because the checks come
  // after the whole run has ended.
  char tag;
  std::string text, tail;
  u16 runs_before;
  u16 text_segment, text_offset, tail_segment, tail_offset, ds;
};

// Runs C:\CHILD.EXE with an empty tail and the parent's environment.
void exec_child() {
  // An empty DOS command tail: a count byte of 0, then the carriage return that the count leaves
  // out.
  platform::stack_buffer tail(2);
  far_ptr<char> t = tail.address();
  t[0] = 0;
  t[1] = '\r';
  // The DOS exec parameter block is seven words: environment segment, far pointer to the tail
  // (offset before segment), and two far pointers to FCBs, null here. Environment 0 makes the
  // child inherit the parent's.
  platform::stack_buffer block(14);
  far_ptr<u16> p = block.address<u16>();
  p[0] = 0;
  p[1] = t.offset;
  p[2] = t.segment;
  for (int i = 3; i < 7; ++i) p[i] = 0;
  // The outcome is not looked at here; a child that did not run shows up as a missing entry in
  // children.
  os_exec("C:\\CHILD.EXE"_far, block.address<const void>());
}

TEST(ProgramStatics, EachKindHasItsValueAndAFarAddressInTheDataSegment) {
  std::vector<child_view> children;
  auto child = make_program(
      "CHILD",
      [&](t_int, argv_type) -> t_int {
        auto s = program_statics<child_statics>();
        far_ptr<char> tail_pointer = s.text_tail;
        children.push_back({s.tag, from_target(s.text, 5), from_target(tail_pointer, 2), s.runs,
                            s.text.segment, s.text.offset, tail_pointer.segment,
                            tail_pointer.offset, platform::active_machine().regs.ds});
        // Counted after the value was recorded. If the second child got the first one's memory
        // image back, it would record 1 instead of 0.
        s.runs += 1;
        return 0;
      },
      4096, child_initial);

  // The starting values of runs, third, doubled, origin_x, origin_y and big differ from the
  // expected ones, so a read that never happened cannot pass.
  struct seen_values {
    std::vector<t_int> primes;
    u16 runs = 99;
    t_int third = 0, doubled = 0, origin_x = 1, origin_y = 0;
    u32 big = 0;
    std::string name;
    bool third_is_primes_plus_two = false;
  } before, after;
  u16 ds = 0, data_segment = 0, code_segment = 0, literal_base = 0, literal_offset = 0;
  far_ptr<t_unsigned> runs_address;
  far_ptr<t_int> third_prime;
  far_fn<t_int(t_int)> doubler;
  harness h;
  // Appends to primes, so each seen_values may be filled only once; a second read into the same
  // one would leave eight elements.
  auto read = [](seen_values &v) {
    auto s = program_statics<parent_statics>();
    for (int i = 0; i < 4; ++i) v.primes.push_back(s.primes[i]);
    v.runs = s.runs;
    v.third = *far_ptr<t_int>(s.third_prime);
    v.third_is_primes_plus_two = s.third_prime == s.primes + 2;
    v.doubled = s.doubler(21);
    // Takes all eight bytes rather than stopping at the NUL, so the zero padding after "parent" is
    // compared too.
    v.name = from_target(s.name, 8);
    v.origin_x = s.origin->x;
    v.origin_y = s.origin->y;
    v.big = t_long(s.big).bits;
  };
  auto parent = make_program(
      "PARENT",
      [&](t_int, argv_type) -> t_int {
        platform::machine &m = platform::active_machine();
        ds = m.regs.ds;
        data_segment = m.process.data_segment;
        code_segment = m.process.code_segment;
        literal_base = m.process.literal_base;
        literal_offset = "a literal"_far.offset;
        auto s = program_statics<parent_statics>();
        runs_address = &s.runs;
        third_prime = s.third_prime;
        doubler = s.doubler;
        read(before);
        // Set before the children run: with shared statics the first child would see 1 instead of
        // 0, and the parent would end with 3 instead of 1.
        s.runs = 1;
        exec_child();
        exec_child();
        read(after);
        printf("%s %d\n"_far, s.name, s.primes[3]);  // the library's statics still serve
        return 0;
      },
      4096, parent_initial);
  run_options options;
  options.programs = {child};
  auto result = h.run(parent, options);
  ASSERT_TRUE(result.exited_with(0)) << result.message;
  EXPECT_EQ(result.out, "parent 7\r\n");

  // Values: initialised, zeroed, a pointer into its own data, a function pointer.
  const seen_values want{{2, 3, 5, 7}, 0, 5, 42, 0, -4, 0x12345678, std::string("parent\0\0", 8),
                         true};
  // The parent's data must read the same before and after the children. Only runs changes in
  // between, so it is checked apart from the loop.
  for (const seen_values *v : {&before, &after}) {
    EXPECT_EQ(v->primes, want.primes);
    EXPECT_EQ(v->third, want.third);
    EXPECT_TRUE(v->third_is_primes_plus_two);
    EXPECT_EQ(v->doubled, want.doubled);
    EXPECT_EQ(v->name, want.name);
    EXPECT_EQ(v->origin_x, 0);
    EXPECT_EQ(v->origin_y, -4);
    EXPECT_EQ(v->big, want.big);
  }
  EXPECT_EQ(before.runs, 0);
  EXPECT_EQ(after.runs, 1);  // the children's runs counters are their own

  // Addresses: DS-relative, after the library's statics, before the literal pool, and
  // relocated to the segments the program was loaded at.
  u16 base = program_statics_offset();
  EXPECT_EQ(ds, data_segment);
  // The program's record may start right at the end of the library's or one byte later, but no
  // further.
  EXPECT_GE(base, library_statics::record_size);
  EXPECT_LE(base, library_statics::record_size + 1);
  EXPECT_EQ(runs_address, far_ptr<t_unsigned>(ds, base + parent_statics::offset::runs));
  // Two elements of two bytes each give the 4.
  EXPECT_EQ(third_prime, far_ptr<t_int>(ds, base + parent_statics::offset::primes + 4));
  EXPECT_EQ(doubler.segment, code_segment);
  // No gap is allowed here: the literal pool starts at the very byte after the program's record.
  EXPECT_EQ(literal_base, base + parent_statics::record_size);
  EXPECT_GE(literal_offset, literal_base);

  // Each child got a fresh copy of its own image in its own data segment.
  ASSERT_EQ(children.size(), 2u);
  for (const child_view &c : children) {
    EXPECT_EQ(c.tag, 'c');
    EXPECT_EQ(c.text, "child");
    EXPECT_EQ(c.tail, "ld");
    EXPECT_EQ(c.runs_before, 0);
    // The parent is still loaded while a child runs, so the two cannot share a data segment.
    EXPECT_NE(c.ds, ds);
    EXPECT_EQ(c.text_segment, c.ds);
    // The same base serves parent and child, since the library's statics come first in both,
    // whatever the program's own record looks like.
    EXPECT_EQ(c.text_offset, base + child_statics::offset::text);
    EXPECT_EQ(c.tail_segment, c.ds);
    EXPECT_EQ(c.tail_offset, c.text_offset + 3);
  }
}

// With no record of its own, the pool must follow the library's statics directly, without even a
// padding byte.
TEST(ProgramStatics, AProgramThatDeclaresNoneGetsTheLibraryImageAndThePool) {
  harness h;
  u16 literal_base = 0;
  auto result = h.run([&](t_int, argv_type) -> t_int {
    literal_base = platform::active_machine().process.literal_base;
    return 0;
  });
  ASSERT_TRUE(result.exited_with(0)) << result.message;
  EXPECT_EQ(literal_base, library_statics::record_size);
}

// 0xC000 is 49152 bytes, less than the 65536 of a segment, so the record's own offsets still fit
// in 16 bits; the refusal comes when the whole program is loaded.
#define HUGE_STATICS(F) F(u8[0xC000], block)
MORVANE_RECORD(huge_statics, HUGE_STATICS)

static_image<huge_statics> huge_initial() {
  // No values are needed, as the size alone causes the refusal.
  return {};
}

TEST(ProgramStatics, MoreThanOneSegmentHoldsIsRefusedAndMisplacedValuesThrow) {
  harness h;
  auto result = h.run(make_program(
      "HUGE", [](t_int, argv_type) -> t_int { return 0; }, 4096, huge_initial));
  // The program never starts, so the outcome and its message are checked instead of an exit code.
  EXPECT_EQ(result.how, run_result::outcome::refused);
  EXPECT_EQ(result.message, "program image does not fit its memory block");

  // The image is built on the host, so these errors surface as C++ exceptions without a machine
  // running.
  static_image<child_statics> image;
  auto s = image.fields();
  // Twenty characters cannot go into the six bytes of text.
  EXPECT_THROW(image.set_text(s.text, std::string(20, 'x')), std::out_of_range);
  // This view is made by hand at an address of its own instead of coming from image.fields(), so
  // its runs lies outside the image.
  EXPECT_THROW(image.set(child_statics::view{0x2000, 0}.runs, 1), std::out_of_range);
  image.set_text(s.text, "12345");  // what fits is taken
  // The fifth character sits at index 4; with the NUL, "12345" fills the six bytes exactly. The
  // image is still usable after the two throws.
  EXPECT_EQ(image.image().bytes.at(child_statics::offset::text + 4), '5');
}

}  // namespace
}  // namespace morvane::test
