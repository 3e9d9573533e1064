#include <gtest/gtest.h>
#include <set>

#include <morvane/platform/code.h>
#include <morvane/platform/far_ptr.h>
#include <morvane/platform/image.h>
#include <morvane/platform/literal.h>
#include <morvane/platform/stack.h>
#include <morvane/platform/varargs.h>
#include <morvane/errno.h>
#include <morvane/stdio.h>
#include <morvane/string.h>
#include "tests/support/bare_program.h"
#include "tests/support/harness.h"
#include "tests/support/target_bytes.h"

namespace morvane::test {
namespace {

using namespace platform;

TEST(TargetModel, PointerArithmeticStepsTheOffsetOnly) {
  using big = char[0x9000];  // elements larger than 32 KB: n * size overflows a host int
  struct row {
    u16 seg, off;
    int step;
    u16 element;  // 1 char, 2 int, 4 long, 48 FILE, 0x9000 big
    u16 want;
  };
  auto stepped = [](row r) -> far_ptr<void> {
    switch (r.element) {
      case 1:
        return far_ptr<char>(r.seg, r.off) + r.step;
      case 2:
        return far_ptr<t_int>(r.seg, r.off) + r.step;
      case 4:
        return far_ptr<t_long>(r.seg, r.off) + r.step;
      case 48:
        return far_cast<void>(far_ptr<FILE>(r.seg, r.off) + r.step);
      default:
        return far_cast<void>(far_ptr<big>(r.seg, r.off) + r.step);
    }
  };
  for (row r : {row{0x1234, 0xFFFE, 3, 1, 0x0001}, row{0x1234, 0x0001, -2, 1, 0xFFFF},
                row{0x1234, 0xFFFE, 1, 2, 0x0000}, row{0x1234, 0xFFFC, 2, 4, 0x0004},
                row{0xFFFF, 0x0010, 1, 1, 0x0011}, row{0x1234, 0x0010, -1, 48, 0xFFE0},
                row{0x1234, 0x9000, -1, 0x9000, 0x0000}, row{0x1234, 0x9000, 1, 0x9000, 0x2000},
                row{0x1234, 0x0000, -3, 0x9000, 0x5000}}) {
    far_ptr<void> p = stepped(r);
    EXPECT_EQ(p.offset, r.want) << std::hex << r.seg << ":" << r.off << " + " << r.step << " of "
                                << r.element;
    EXPECT_EQ(p.segment, r.seg);
  }
  far_ptr<big> q(0x1234, 0x1000);
  q -= 1;
  EXPECT_EQ(q.offset, 0x8000);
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

TEST(TargetModel, DifferencesAreSignedSixteenBitElementCounts) {
  // The byte distance of the offsets as a signed 16-bit value, divided by the element
  // size and truncated toward zero, as a 16-bit compiler computes it.
  struct row {
    u16 element;  // 1 char, 2 int, 3 char[3], 4 long
    u16 a, b;     // offsets of a - b
    t_ptrdiff want;
  };
  auto difference = [](row r) -> t_ptrdiff {
    switch (r.element) {
      case 1:
        return far_ptr<char>(0x1000, r.a) - far_ptr<char>(0x2000, r.b);
      case 2:
        return far_ptr<t_int>(0x1000, r.a) - far_ptr<t_int>(0x2000, r.b);
      case 3:
        return far_ptr<char[3]>(0x1000, r.a) - far_ptr<char[3]>(0x2000, r.b);
      default:
        return far_ptr<t_long>(0x1000, r.a) - far_ptr<t_long>(0x2000, r.b);
    }
  };
  for (row r : {row{1, 0x0110, 0x0100, 16},     row{1, 0x0100, 0x0110, -16},
                row{1, 0x9000, 0x0000, -28672}, row{1, 0x0000, 0x9000, 0x7000},
                row{2, 0x0102, 0x0100, 1},      row{2, 0x0100, 0x0102, -1},
                row{2, 0x0100, 0x0103, -1},     row{2, 0x9000, 0x0000, -14336},
                row{2, 0x0000, 0x9000, 14336},  row{2, 0x8000, 0x0000, -16384},
                row{3, 0x0106, 0x0100, 2},      row{3, 0x0100, 0x0106, -2},
                row{3, 0x0100, 0x0104, -1},     row{3, 0x9000, 0x0000, -9557},
                row{3, 0x0000, 0x9000, 9557},   row{4, 0x0100, 0x00F0, 4},
                row{4, 0x00F0, 0x0100, -4},     row{4, 0x0100, 0x0104, -1},
                row{4, 0x8000, 0x0000, -8192},  row{4, 0xFFFC, 0x8000, 8191}}) {
    EXPECT_EQ(difference(r), r.want)
        << "size " << r.element << ": " << std::hex << r.a << " - " << r.b;
  }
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

// Words, double words and far pointers are one host access where they do not wrap and
// byte by byte where they do: every offset near the 64 KB end and every linear address
// near the 1 MiB end gives the bytes of the byte loop.
TEST(TargetModel, WordsAndFarPointersWrapAsTheirBytesDo) {
  bare_program program;
  machine &m = program.machine();
  struct place {
    u16 seg, first_off;
  };
  for (place pl : {place{0x4000, 0xFFF8}, place{0xFFFF, 0x0008}, place{0xF000, 0xFFF8}}) {
    for (u16 k = 0; k < 8; ++k) {
      auto off = static_cast<u16>(pl.first_off + k);
      SCOPED_TRACE(format_address(pl.seg, off));
      // The linear address of byte i of an access at off, as the byte loop reaches it.
      auto byte_at = [&](u16 i) { return m.read8(pl.seg, static_cast<u16>(off + i)); };
      m.write32(pl.seg, off, 0x11223344u);
      EXPECT_EQ(byte_at(0), 0x44);
      EXPECT_EQ(byte_at(1), 0x33);
      EXPECT_EQ(byte_at(2), 0x22);
      EXPECT_EQ(byte_at(3), 0x11);
      EXPECT_EQ(m.read32(pl.seg, off), 0x11223344u);
      EXPECT_EQ(m.read16(pl.seg, static_cast<u16>(off + 1)), 0x2233);
      m.write16(pl.seg, off, 0xBEEF);
      EXPECT_EQ(byte_at(0), 0xEF);
      EXPECT_EQ(byte_at(1), 0xBE);
      EXPECT_EQ(byte_at(2), 0x22);
      // A far pointer is offset, then segment, wherever it lies.
      far_ptr<far_ptr<char>> slot(pl.seg, off);
      *slot = far_ptr<char>(0xABCD, 0x1234);
      EXPECT_EQ(byte_at(0), 0x34);
      EXPECT_EQ(byte_at(3), 0xAB);
      EXPECT_EQ(far_ptr<char>(*slot), far_ptr<char>(0xABCD, 0x1234));
    }
  }
}

// A record's direct view reaches its fields at its host bytes when it lies in one run and
// through the machine when it wraps: the same fields either way.
TEST(TargetModel, DirectViewOfARecordMatchesItsFieldsWhereverItLies) {
  bare_program program;
  for (far_ptr<FILE> f :
       {far_ptr<FILE>(0x5000, 0x0100), far_ptr<FILE>(0x5000, 0xFFE0), far_ptr<FILE>(0x5000, 0xFFD0),
        far_ptr<FILE>(0xFFFF, 0x0000), far_ptr<FILE>(0xFFFD, 0x0010)}) {
    SCOPED_TRACE(format_address(f.segment, f.offset));
    bool in_one_run =
        f.offset <= 0x10000 - FILE::record_size && f.linear() <= memory_size - FILE::record_size;
    auto file = view_of(f);
    EXPECT_EQ(file.direct(), in_one_run);
    file.handle = 0x1234;
    file.buf_file_pos = t_long(0x0A0B0C0D);
    file.cursor = far_ptr<char>(0x7000, 0x0042);
    file.pushback = -1;
    file.user_buffer = 7;
    EXPECT_EQ(t_unsigned(f->handle), 0x1234);
    EXPECT_EQ(t_long(f->buf_file_pos), t_long(0x0A0B0C0D));
    EXPECT_EQ(far_ptr<char>(f->cursor), far_ptr<char>(0x7000, 0x0042));
    EXPECT_EQ(t_int(f->pushback), -1);
    EXPECT_EQ(t_unsigned(f->user_buffer), 7);
    f->data_end = far_ptr<char>(0x7000, 0x1000);
    EXPECT_EQ(far_ptr<char>(file.data_end), far_ptr<char>(0x7000, 0x1000));
    // The last field's bytes, byte by byte, where the offset wraps.
    auto at = static_cast<u16>(f.offset + FILE::offset::user_buffer);
    EXPECT_EQ(program.machine().read8(f.segment, at), 7);
    EXPECT_EQ(program.machine().read8(f.segment, static_cast<u16>(at + 1)), 0);
  }
}

TEST(TargetModel, ElementSizes) {
  static_assert(target_size_v<far_ptr<far_ptr<char>>> == 4);
  static_assert(target_size_v<t_long> == 4 && target_size_v<t_int> == 2 &&
                target_size_v<char> == 1);
  static_assert(target_size_v<FILE> == 48);
  static_assert(FILE::offset::buf_file_pos == 10 && FILE::offset::user_buffer == 46);
  EXPECT_EQ((far_ptr<far_ptr<char>>(0, 0) + 3).offset, 12);
  EXPECT_EQ((far_ptr<FILE>(0, 0) + 2).offset, 96);
}

TEST(TargetModel, LongArithmeticWrapsInTwosComplement) {
  struct row {
    char op;
    i32 a, b;
    u32 want;  // the 32 bits of the result
  };
  auto apply = [](char op, auto a, auto b) {
    switch (op) {
      case '+':
        return a + b;
      case '-':
        return a - b;
      case '*':
        return a * b;
      case '/':
        return a / b;
      case '%':
        return a % b;
      case '<':
        return a << static_cast<int>(b);
      default:
        return a >> static_cast<int>(b);
    }
  };
  const i32 min = INT32_MIN, max = INT32_MAX;
  for (row r : {row{'+', max, 1, 0x80000000u}, row{'-', min, 1, 0x7FFFFFFFu},
                row{'*', 0x10000, 0x10000, 0}, row{'*', 0x12345678, 0x9ABC, 0xDA73B020u},
                row{'*', min, -1, 0x80000000u}, row{'/', -7, 2, static_cast<u32>(-3)},
                row{'%', -7, 2, static_cast<u32>(-1)}, row{'/', 7, -2, static_cast<u32>(-3)},
                row{'%', 7, -2, 1}, row{'/', min, -1, 0x80000000u}, row{'%', min, -1, 0},
                row{'/', 100000, 70000, 1}, row{'%', -100000, 7, static_cast<u32>(-5)},
                row{'<', 1, 31, 0x80000000u}, row{'>', min, 31, 0xFFFFFFFFu}}) {
    EXPECT_EQ(apply(r.op, t_long(r.a), t_long(r.b)).bits, r.want)
        << r.a << " " << r.op << " " << r.b;
  }
  // Unsigned long: the same bits, unsigned quotients and logical shifts.
  EXPECT_EQ(apply('/', t_ulong(0xFFFFFFFFu), t_ulong(2)).bits, 0x7FFFFFFFu);
  EXPECT_EQ(apply('%', t_ulong(0xFFFFFFFFu), t_ulong(10)).bits, 5u);
  EXPECT_EQ(apply('>', t_ulong(0x80000000u), t_ulong(31)).bits, 1u);
  EXPECT_LT(t_long(-1), t_long(0));
  EXPECT_GT(t_ulong(0xFFFFFFFFu), t_ulong(0));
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

// The conversions C makes implicitly, and no others: void to any object pointer (const
// void only to a pointer to const), char to const char, also from a pointer that lives
// in target memory (an element of argv, a pointer field).
static_assert(std::is_convertible_v<far_ptr<void>, far_ptr<char>> &&
              std::is_convertible_v<far_ptr<void>, far_ptr<FILE>> &&
              std::is_convertible_v<far_ptr<const void>, far_ptr<const t_int>>);
static_assert(!std::is_convertible_v<far_ptr<const void>, far_ptr<char>> &&
              !std::is_convertible_v<far_ptr<const char>, far_ptr<char>> &&
              !std::is_convertible_v<far_ptr<char>, far_ptr<t_int>> &&
              !std::is_convertible_v<far_ptr<t_int>, far_ptr<char>>);
static_assert(std::is_convertible_v<ref<far_ptr<char>>, far_ptr<const char>> &&
              std::is_convertible_v<ref<far_ptr<char>>, far_ptr<const void>> &&
              std::is_convertible_v<ref<far_ptr<void>>, far_ptr<char>> &&
              std::is_convertible_v<ref<const far_ptr<char>>, far_ptr<const char>>);
static_assert(!std::is_convertible_v<ref<far_ptr<const char>>, far_ptr<char>> &&
              !std::is_convertible_v<ref<far_ptr<char>>, far_ptr<t_int>>);
// A target lvalue passes its value: errno as an int, argv[i] as a far pointer.
static_assert(pushed_size_v<ref<t_int>> == 2 && pushed_size_v<ref<const char>> == 2 &&
              pushed_size_v<ref<t_long>> == 4 && pushed_size_v<ref<far_ptr<char>>> == 4);
static_assert(!variadic_argument<ref<std::string>>);

void does_nothing();

TEST(TargetModel, VariadicArgumentsArePushedInTargetForm) {
  bare_program program;
  machine &m = program.machine();
  u16 sp = m.regs.sp;
  far_fn<void()> fn = far_function<does_nothing>;
  {
    variadic_frame<char, unsigned char, bool, short, int, unsigned, t_unsigned, long, unsigned long,
                   t_long, far_ptr<char>, far_fn<void()>, float, double>
    frame(char(-1), static_cast<unsigned char>(200), true, short(-300), 0x12345, 65535u,
          t_unsigned(40000), -2L, 0x100000005ul, t_long(0x01020304), far_ptr<char>(0xABCD, 0x1234),
          fn, 2.5f, 1.5);
    EXPECT_EQ(m.regs.sp, sp - (7 * 2 + 5 * 4 + 2 * 8));
    va_list ap = frame.list();
    EXPECT_EQ(ap.next.offset, m.regs.sp);  // the first argument at the lowest address
    EXPECT_EQ(va_take<t_int>(ap), -1);     // char promoted with its sign
    EXPECT_EQ(va_take<t_int>(ap), 200);
    EXPECT_EQ(va_take<t_int>(ap), 1);
    EXPECT_EQ(va_take<t_int>(ap), -300);
    EXPECT_EQ(va_take<t_int>(ap), 0x2345);  // a host int taken modulo 2^16
    EXPECT_EQ(va_take<t_unsigned>(ap), 65535);
    EXPECT_EQ(va_take<t_unsigned>(ap), 40000);
    EXPECT_EQ(va_take<t_long>(ap), t_long(-2));
    EXPECT_EQ(va_take<t_ulong>(ap), t_ulong(5));  // a host unsigned long modulo 2^32
    EXPECT_EQ(va_take<t_long>(ap), t_long(0x01020304));
    EXPECT_EQ(va_take<far_ptr<char>>(ap), far_ptr<char>(0xABCD, 0x1234));
    EXPECT_EQ(va_take<far_fn<void()>>(ap), fn);
    EXPECT_EQ(va_take<double>(ap), 2.5);  // float promoted to double
    EXPECT_EQ(va_take<double>(ap), 1.5);
    EXPECT_EQ(ap.next.offset, sp);
  }
  EXPECT_EQ(m.regs.sp, sp);
}

TEST(TargetModel, TargetLvaluesPassTheirValuesAndPointersInMemoryActAsPointers) {
  bare_program program;
  far_ptr<far_ptr<char>> table(0x5000, 0);
  table[0] = far_ptr<char>(0x5000, 0x20);
  table[1] = far_ptr<char>(0x5000, 0x30);
  put_bytes(0x5000, 0x20, std::string_view("ab\0cde\0", 7));
  put_bytes(0x5000, 0x30, std::string_view("xyz\0", 4));
  EXPECT_EQ(table[1][2], 'z');
  EXPECT_EQ(*table[1], 'x');
  EXPECT_EQ(far_ptr<char>(table[0] + 3), far_ptr<char>(0x5000, 0x23));
  EXPECT_EQ(table[1] - table[0], 16);
  EXPECT_TRUE(table[0] && !far_ptr<far_ptr<char>>(0x5000, 8)[0]);
  table[1][0] = 'X';
  ++table[1];
  EXPECT_EQ(*table[1], 'y');
  EXPECT_EQ(table[0][1], 'b');
  EXPECT_EQ(strlen(table[0]), 2);  // char * to const char * through the element
  far_ptr<FILE> files(0x6000, 0);
  files[1].handle = 7;  // a record through p[i] and *p, as through p->
  (*files).slot = 3;
  EXPECT_EQ((files + 1)->handle, 7);
  EXPECT_EQ(files->slot, 3);

  // An element, an int and a long in memory pass to a variadic call as their values.
  far_ptr<t_int> number(0x5000, 0x40);
  *number = -7;
  far_ptr<t_long> wide(0x5000, 0x44);
  *wide = t_long(0x01020304);
  variadic_frame<ref<t_int>, ref<far_ptr<char>>, ref<t_long>> frame(*number, table[0], *wide);
  va_list ap = frame.list();
  EXPECT_EQ(va_take<t_int>(ap), -7);
  EXPECT_EQ(va_take<far_ptr<char>>(ap), far_ptr<char>(0x5000, 0x20));
  EXPECT_EQ(va_take<t_long>(ap), t_long(0x01020304));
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
  // An image appended behind 6 other bytes, as the literal pool follows the statics: its
  // data pointer moves along, its code pointers do not.
  data_image inner;
  inner.resize(16);
  inner.put_far_pointer(0, 8, relocation_target::data);
  inner.put_far_pointer(4, 0x40, relocation_target::code);
  inner.put_function_pointer<does_nothing>(8);
  data_image image;
  image.resize(6);
  u16 base = image.append(inner);
  ASSERT_EQ(base, 6);
  for (u16 data_seg : {u16{0x2000}, u16{0x5123}}) {
    machine m;
    active_scope scope(m);
    load_image(m, image, data_seg, 0x1000);
    EXPECT_EQ((*far_ptr<far_ptr<char>>(data_seg, base)), far_ptr<char>(data_seg, base + 8));
    EXPECT_EQ((*far_ptr<far_ptr<char>>(data_seg, base + 4)), far_ptr<char>(0x1000, 0x40));
    // A function pointer gets the function's code address when the image is loaded.
    m.process.code_segment = 0x1000;
    far_fn<void()> loaded = *far_ptr<far_fn<void()>>(data_seg, base + 8);
    EXPECT_EQ(loaded, far_fn<void()>(far_function<does_nothing>));
    EXPECT_NE(loaded.offset, 0);
  }
}

// The process builder loads the parts of a data segment one by one where the whole
// image would put them: the same bytes, over memory that held other bytes before.
TEST(TargetModel, ProgramDataLoadsAsTheWholeImageWould) {
  data_image library;
  library.resize(7);  // odd: a zero byte lies before the program's own statics
  library.put_far_pointer(0, 3, relocation_target::data);
  data_image own;
  own.resize(12);
  own.put_far_pointer(0, 10, relocation_target::data);
  own.put_far_pointer(4, 0x40, relocation_target::code);
  own.put_function_pointer<does_nothing>(8);
  data_image none;
  for (const data_image *own_statics : {&own, &none}) {
    std::optional<data_layout> layout = lay_out_data(library, *own_statics);
    std::optional<program_data> whole = with_literal_pool(library, *own_statics);
    ASSERT_TRUE(layout && whole);
    EXPECT_EQ(layout->literal_base, whole->literal_base);
    EXPECT_EQ(layout->size, whole->image.bytes.size());
    auto loaded = [&](bool in_parts) {
      machine m;
      active_scope scope(m);
      m.fill(0x2000, 0, 0x10000, 0xAA);
      if (in_parts) {
        load_program_data(m, *layout, library, *own_statics, 0x2000, 0x1000);
      } else {
        load_image(m, whole->image, 0x2000, 0x1000);
      }
      return get_bytes(0x2000, 0, layout->size + 1u);
    };
    EXPECT_EQ(loaded(true), loaded(false));
  }
}

TEST(TargetModel, LiteralsAreOneObjectEach) {
  bare_program program;
  std::set<u32> addresses;
  for (int i = 0; i < 3; ++i) addresses.insert("once"_far.linear());
  EXPECT_EQ(addresses.size(), 1u);
  far_ptr<const char> text = "once"_far;
  EXPECT_EQ(text.segment, program.machine().process.data_segment);
  EXPECT_EQ(from_target(text, 5), std::string("once", 5));
  EXPECT_NE("twice"_far, text);
}

TEST(TargetModel, AccessWithNoActiveMachineIsAFault) {
  ASSERT_FALSE(has_active_machine());
  std::vector<std::function<void()>> accesses = {
      [] { (void)(*far_ptr<char>(0x2000, 0)).get(); },
      [] { *far_ptr<t_int>(0x2000, 0) = 1; },
      [] { (void)"text"_far; },
      [] { stack_frame frame(2); },
  };
  for (std::size_t i = 0; i < accesses.size(); ++i) {
    try {
      accesses[i]();
      ADD_FAILURE() << "access " << i << " went through";
    } catch (const machine_fault &f) {
      EXPECT_EQ(f.kind, fault_kind::no_active_machine) << i;
    }
  }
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
  // Every byte that an ended machine stored is zero in the next ones, also where they
  // take over its host memory.
  for (int run = 0; run < 3; ++run) {
    machine m;
    std::vector<u8> segment_bytes(0x10000);
    for (u32 segment = 0; segment < 0x10000; segment += 0x1000) {
      m.read_block(static_cast<u16>(segment), 0, segment_bytes);
      EXPECT_EQ(std::count(segment_bytes.begin(), segment_bytes.end(), 0), 0x10000)
          << run << " " << segment;
      if (run != 1) m.fill(static_cast<u16>(segment), 0, 0x10000, 0xA5);
    }
  }
  // The library's statics too: each run starts from the program image.
  for (int run = 0; run < 2; ++run) {
    harness h;
    auto result = h.run([](t_int, argv_type) -> t_int {
      t_int seen = errno;
      errno = 33;
      return seen;
    });
    EXPECT_TRUE(result.exited_with(0)) << run << " " << result.message;
  }
}

// Functions reached through far function pointers in the fault table below.
void does_nothing() {}
void recurse() {
  far_fn<void()> self = far_function<recurse>;
  self();
}
t_int takes_int(t_int v) {
  return v;
}

TEST(TargetModel, FaultsStopTheMachineWithAMessage) {
  struct row {
    const char *name;
    std::function<void()> body;
    fault_kind kind;
    std::string message_start;
    u16 stack = 4096;
  };
  std::vector<row> rows = {
      {"stack overflow", [] { recurse(); }, fault_kind::stack_overflow, "stack overflow at "},
      // The largest stack a program block holds: the host stack must outlast it.
      {"deep stack overflow", [] { recurse(); }, fault_kind::stack_overflow, "stack overflow at ",
       40000},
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
      {"past the last function",
       [] {
         far_fn<void()> f = far_function<does_nothing>;
         u16 end = static_cast<u16>(code_entries_offset + code_registry::count() * code_entry_size);
         far_fn<void()>(f.segment, end)();
       },
       fault_kind::bad_call, "call to an address that names no function at "},
      {"another segment",
       [] {
         far_fn<void()> f = far_function<does_nothing>;
         far_fn<void()>(static_cast<u16>(f.segment + 1), f.offset)();
       },
       fault_kind::bad_call, "call to an address that names no function at "},
      {"wrong signature",
       [] {
         far_fn<t_int(t_int)> f = far_function<takes_int>;
         far_fn<void()>(f.segment, f.offset)();
       },
       fault_kind::bad_call, "call with the wrong signature at "},
      {"long division by zero", [] { (void)(t_long(1) / t_long(0)); }, fault_kind::divide_overflow,
       "divide overflow at "},
      {"long remainder by zero", [] { (void)(t_ulong(1) % t_ulong(0)); },
       fault_kind::divide_overflow, "divide overflow at "},
  };
  for (const row &r : rows) {
    harness h;
    run_options options;
    options.stack_size = r.stack;
    auto result = h.run(
        [&](t_int, argv_type) -> t_int {
          r.body();
          return 0;
        },
        options);
    ASSERT_EQ(result.how, run_result::outcome::faulted) << r.name;
    EXPECT_EQ(result.fault, r.kind) << r.name;
    EXPECT_EQ(result.message.substr(0, r.message_start.size()), r.message_start) << r.name;
    EXPECT_EQ(result.diagnostics, result.message + "\n") << r.name;
  }
}

// A frame may take every byte above the stack's bottom; one more is an overflow.
TEST(TargetModel, AFrameMayTakeTheWholeStack) {
  bare_program program(64);
  machine &m = program.machine();
  {
    stack_frame all(64);
    EXPECT_EQ(m.regs.sp, 0);
    EXPECT_THROW(stack_frame one_more(1), machine_fault);
  }
  EXPECT_EQ(m.regs.sp, 64);
  EXPECT_THROW(stack_frame too_big(65), machine_fault);
  EXPECT_EQ(m.regs.sp, 64);
}

// The interrupt vector table, linear 0 to 3FFh, is watched for writes through every write
// path, wherever the segment:offset puts the byte; reads and the bytes above do not count.
TEST(TargetModel, WritesToTheVectorTableAreWatched) {
  const std::string sixteen(16, 'x');
  const auto bytes = std::span(reinterpret_cast<const u8 *>(sixteen.data()), sixteen.size());
  struct row {
    const char *name;
    std::function<void(machine &)> access;
    std::optional<u16> first;  // the table's byte the fault names; none: no write there
  };
  const row rows[] = {
      {"a byte at 0000:0000", [](machine &m) { m.write8(0, 0, 1); }, 0x0000},
      {"a byte at 003F:000F", [](machine &m) { m.write8(0x003F, 0x000F, 1); }, 0x03FF},
      {"a byte wrapping at 1 MiB", [](machine &m) { m.write8(0xFFFF, 0x0010, 1); }, 0x0000},
      {"a byte at 0040:0000", [](machine &m) { m.write8(0x0040, 0, 1); }, std::nullopt},
      {"a word across the table's end", [](machine &m) { m.write16(0, 0x03FF, 1); }, 0x03FF},
      {"a long", [](machine &m) { m.write32(0x0010, 0x0004, 1); }, 0x0104},
      {"a block into the table's end", [&](machine &m) { m.write_block(0x0030, 0x00F8, bytes); },
       0x03F8},
      {"a block wrapping at 1 MiB", [](machine &m) { m.fill(0xFFFF, 0, 0x20, 0); }, 0x0000},
      {"a block just above", [](machine &m) { m.fill(0, 0x0400, 0x100, 0); }, std::nullopt},
      {"a view written upward", [](machine &m) { (void)m.writable(0, 0x03F0, 0x20); }, 0x03F0},
      {"a view written downward", [](machine &m) { (void)m.writable(0, 0x03F0, 0x20, true); },
       0x03FF},
      {"a view of no bytes", [](machine &m) { (void)m.writable(0, 0, 0); }, std::nullopt},
      {"reads", [](machine &m) { (void)(m.read32(0, 0) + m.contiguous(0, 0, 16).size()); },
       std::nullopt},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.name);
    machine unwatched;
    r.access(unwatched);
    EXPECT_FALSE(unwatched.vector_table_written());

    machine recording;
    recording.write8(0, 0, 1);  // before the watch: not counted
    recording.watch_vector_table(false);
    r.access(recording);
    r.access(recording);
    EXPECT_EQ(recording.vector_table_written(), r.first.has_value());
    recording.watch_vector_table(false);
    EXPECT_FALSE(recording.vector_table_written());

    machine faulting;
    faulting.watch_vector_table(true);
    try {
      r.access(faulting);
      EXPECT_FALSE(r.first) << "no fault";
    } catch (const machine_fault &f) {
      ASSERT_TRUE(r.first) << f.message;
      EXPECT_EQ(f.kind, fault_kind::null_pointer_assignment);
      EXPECT_EQ(f.message, "null pointer assignment at " + format_address(0, *r.first));
    }
  }
}

TEST(TargetModel, CodeAddressesAreFixedByName) {
  harness h;
  far_fn<t_int(t_int)> late;
  far_fn<void()> first, again;
  auto result = h.run([&](t_int, argv_type) -> t_int {
    late = far_function<takes_int>;  // taken first, named last
    first = far_function<does_nothing>;
    again = far_function<does_nothing>;
    first();
    return late(7);
  });
  ASSERT_TRUE(result.exited_with(7)) << result.message;
  EXPECT_EQ(first, again);
  EXPECT_EQ((first.offset - code_entries_offset) % code_entry_size, 0);
  EXPECT_LT(first.offset, late.offset);  // does_nothing comes before takes_int by name
  const code_entry *e = code_registry::at(late.offset);
  ASSERT_NE(e, nullptr);
  EXPECT_NE(e->name.find("takes_int"), std::string::npos) << e->name;
}

}  // namespace
}  // namespace morvane::test
