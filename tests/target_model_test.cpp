#include <gtest/gtest.h>
#include <set>

#include <morvane/platform/code.h>
#include <morvane/platform/far_ptr.h>
#include <morvane/platform/image.h>
#include <morvane/platform/literal.h>
#include <morvane/platform/stack.h>
#include <morvane/platform/varargs.h>
#include <morvane/stdio.h>
#include "tests/support/bare_program.h"
#include "tests/support/harness.h"

namespace morvane::test {
namespace {

using namespace platform;

TEST(TargetModel, PointerArithmeticStepsTheOffsetOnly) {
  struct row {
    u16 seg, off;
    int step;
    u16 element;  // 1 char, 2 int, 4 long
    u16 want;
  };
  for (row r : {row{0x1234, 0xFFFE, 3, 1, 0x0001}, row{0x1234, 0x0001, -2, 1, 0xFFFF},
                row{0x1234, 0xFFFE, 1, 2, 0x0000}, row{0x1234, 0xFFFC, 2, 4, 0x0004},
                row{0xFFFF, 0x0010, 1, 1, 0x0011}}) {
    u16 off = 0;
    if (r.element == 1) off = (far_ptr<char>(r.seg, r.off) + r.step).offset;
    if (r.element == 2) off = (far_ptr<t_int>(r.seg, r.off) + r.step).offset;
    if (r.element == 4) off = (far_ptr<t_long>(r.seg, r.off) + r.step).offset;
    EXPECT_EQ(off, r.want) << std::hex << r.seg << ":" << r.off << " + " << r.step;
    EXPECT_EQ((far_ptr<char>(r.seg, r.off) + r.step).segment, r.seg);
  }
}

TEST(TargetModel, ComparisonsAndDifferencesUseOffsetsOnly) {
  far_ptr<char> low(0x2000, 0x0010), high(0x1000, 0x9010);  // 36 KB apart by offset
  EXPECT_TRUE(low < high);
  EXPECT_FALSE(low == far_ptr<char>(0x1001, 0x0000));  // same byte, other words: not equal
  EXPECT_EQ(static_cast<t_size>(high - low), 0x9000);  // above 32 KB, as unsigned
  EXPECT_EQ(static_cast<t_size>(low - high), 0x7000);  // modulo 2^16
  EXPECT_EQ(far_ptr<t_long>(0, 0x100) - far_ptr<t_long>(0, 0x0F0), 4);
  EXPECT_TRUE(far_ptr<char>() == nullptr);
  EXPECT_TRUE(far_ptr<char>(NULL) == nullptr);
}

TEST(TargetModel, MemoryWrapsAtSixtyFourKilobytesAndOneMebibyte) {
  bare_program program;
  machine &m = program.machine();
  m.write16(0x3000, 0xFFFF, 0xBEEF);  // the word wraps to offset 0 of the same segment
  EXPECT_EQ(m.read8(0x3000, 0xFFFF), 0xEF);
  EXPECT_EQ(m.read8(0x3000, 0x0000), 0xBE);
  m.write8(0xFFFF, 0x0010, 0x5A);  // linear 100000h wraps to 0
  EXPECT_EQ(m.read8(0x0000, 0x0000), 0x5A);
  far_ptr<t_int> p(0x4000, 0xFFFF);
  *p = 0x1234;
  EXPECT_EQ(*p, 0x1234);
  EXPECT_EQ(m.read8(0x4000, 0x0000), 0x12);
}

TEST(TargetModel, ElementSizes) {
  static_assert(target_size_v<far_ptr<far_ptr<char>>> == 4);
  static_assert(target_size_v<t_long> == 4 && target_size_v<t_int> == 2 && target_size_v<char> == 1);
  static_assert(target_size_v<FILE> == 48);
  static_assert(FILE::offset::buf_file_pos == 10 && FILE::offset::user_buffer == 46);
  EXPECT_EQ((far_ptr<far_ptr<char>>(0, 0) + 3).offset, 12);
  EXPECT_EQ((far_ptr<FILE>(0, 0) + 2).offset, 96);
}

// What cannot compile: host pointers where far ones belong, and variadic arguments of
// types a 16-bit C caller never passes.
static_assert(!std::is_convertible_v<const char *, far_ptr<const char>>);
static_assert(!std::is_constructible_v<far_ptr<const char>, const char *>);
static_assert(!variadic_argument<const char *>);
static_assert(!variadic_argument<long long>);
static_assert(!variadic_argument<std::nullptr_t>);
static_assert(!variadic_argument<std::string>);
static_assert(!std::is_same_v<t_long, i32> && !std::is_convertible_v<t_long, t_int>);

TEST(TargetModel, VariadicArgumentsArePushedInTargetForm) {
  bare_program program;
  machine &m = program.machine();
  u16 sp = m.regs.sp;
  {
    variadic_frame<char, unsigned char, bool, int, unsigned, long, t_long, far_ptr<char>, double> frame(
        char(-1), static_cast<unsigned char>(200), true, 0x12345, 65535u, -2L, t_long(0x01020304),
        far_ptr<char>(0xABCD, 0x1234), 1.5);
    EXPECT_EQ(m.regs.sp, sp - (2 + 2 + 2 + 2 + 2 + 4 + 4 + 4 + 8));
    va_list ap = frame.list();
    EXPECT_EQ(ap.next.offset, m.regs.sp);  // the first argument at the lowest address
    EXPECT_EQ(va_take<t_int>(ap), -1);     // char promoted with its sign
    EXPECT_EQ(va_take<t_int>(ap), 200);
    EXPECT_EQ(va_take<t_int>(ap), 1);
    EXPECT_EQ(va_take<t_int>(ap), 0x2345);  // a host int taken modulo 2^16
    EXPECT_EQ(va_take<t_unsigned>(ap), 65535);
    EXPECT_EQ(va_take<t_long>(ap), t_long(-2));
    EXPECT_EQ(va_take<t_long>(ap), t_long(0x01020304));
    EXPECT_EQ(va_take<far_ptr<char>>(ap), far_ptr<char>(0xABCD, 0x1234));
    EXPECT_EQ(va_take<double>(ap), 1.5);
  }
  EXPECT_EQ(m.regs.sp, sp);
}

TEST(TargetModel, MismatchedReadTakesTheWrongBytes) {
  bare_program program;
  u16 sp = program.machine().regs.sp;
  {
    variadic_frame<t_long> frame(t_long(0x12345678));
    va_list ap = frame.list();
    t_int first = va_take<t_int>(ap), second = va_take<t_int>(ap);
    EXPECT_EQ(std::to_string(first) + " " + std::to_string(second), "22136 4660");
  }
  EXPECT_EQ(program.machine().regs.sp, sp);
}

TEST(TargetModel, ImagePointersAreRelocatedWhereTheImageLoads) {
  data_image image;
  image.resize(16);
  image.put_far_pointer(0, 8, relocation_target::data);
  image.put_far_pointer(4, 0x40, relocation_target::code);
  for (u16 data_seg : {u16{0x2000}, u16{0x5123}}) {
    machine m;
    active_scope scope(m);
    load_image(m, image, data_seg, 0x1000);
    EXPECT_EQ((*far_ptr<far_ptr<char>>(data_seg, 0)), far_ptr<char>(data_seg, 8));
    EXPECT_EQ((*far_ptr<far_ptr<char>>(data_seg, 4)), far_ptr<char>(0x1000, 0x40));
  }
}

TEST(TargetModel, LiteralsAreOneObjectEach) {
  bare_program program;
  std::set<u32> addresses;
  for (int i = 0; i < 3; ++i) addresses.insert("once"_far.linear());
  EXPECT_EQ(addresses.size(), 1u);
  far_ptr<const char> text = "once"_far;
  EXPECT_EQ(text.segment, program.machine().process.data_segment);
  std::string read;
  for (far_ptr<const char> p = text; *p != '\0'; ++p) read += *p;
  EXPECT_EQ(read, "once");
  EXPECT_NE("twice"_far, text);
}

TEST(TargetModel, MachinesShareNoState) {
  auto write_and_read = [](u8 value) {
    bare_program program;
    u8 before = program.machine().read8(0x5000, 0);
    program.machine().write8(0x5000, 0, value);
    return before;
  };
  EXPECT_EQ(write_and_read(0x77), 0);
  EXPECT_EQ(write_and_read(0x66), 0);
}

// Functions reached through far function pointers in the fault table below.
void does_nothing() {}
void recurse() {
  far_fn<void()> self = far_function<recurse>;
  self();
}
t_int takes_int(t_int v) { return v; }

TEST(TargetModel, FaultsStopTheMachineWithAMessage) {
  struct row {
    const char *name;
    std::function<void()> body;
    fault_kind kind;
    std::string message_start;
  };
  std::vector<row> rows = {
      {"stack overflow", [] { recurse(); }, fault_kind::stack_overflow, "stack overflow at "},
      {"stack imbalance",
       [] {
         stack_frame frame(8);
         active_machine().regs.sp -= 2;  // a push nobody pops
       },
       fault_kind::stack_imbalance, "stack imbalance at "},
      {"null call", [] { far_fn<void()>()(); }, fault_kind::bad_call,
       "call through a null function pointer at 0000:0000"},
      {"no function",
       [] {
         far_fn<void()> f = far_function<does_nothing>;
         far_fn<void()>(f.segment, static_cast<u16>(f.offset + 1))();
       },
       fault_kind::bad_call, "call to an address that names no function at "},
      {"wrong signature",
       [] {
         far_fn<t_int(t_int)> f = far_function<takes_int>;
         far_fn<void()>(f.segment, f.offset)();
       },
       fault_kind::bad_call, "call with the wrong signature at "},
  };
  for (const row &r : rows) {
    harness h;
    auto result = h.run([&](t_int, argv_type) -> t_int {
      r.body();
      return 0;
    });
    ASSERT_EQ(result.how, run_result::outcome::faulted) << r.name;
    EXPECT_EQ(result.fault, r.kind) << r.name;
    EXPECT_EQ(result.message.substr(0, r.message_start.size()), r.message_start) << r.name;
    EXPECT_EQ(result.diagnostics, result.message + "\n") << r.name;
  }
}

TEST(TargetModel, CodeAddressesAreFixedByName) {
  harness h;
  far_fn<void()> first, again;
  auto result = h.run([&](t_int, argv_type) -> t_int {
    first = far_function<does_nothing>;
    again = far_function<does_nothing>;
    first();
    return 0;
  });
  ASSERT_TRUE(result.exited_with(0)) << result.message;
  EXPECT_EQ(first, again);
  EXPECT_EQ((first.offset - code_entries_offset) % code_entry_size, 0);
}

}  // namespace
}  // namespace morvane::test
