// qsort and bsearch on the emulated target: sorted results against std::sort, the calls
// of the comparison function (none for arrays of 0 or 1 element, the key first for
// bsearch), the order qsort leaves equal keys in, the depth of its pending-partition
// stack, the stack a comparison function sees, and elements of every size.
#include <gtest/gtest.h>
#include <algorithm>
#include <random>

#include <morvane/stdlib.h>
#include <morvane/string.h>
#include "stdlib/sort.h"
#include "tests/support/bare_program.h"
#include "tests/support/target_bytes.h"

namespace morvane::test {
namespace {

using platform::u16;
using platform::u32;

constexpr u16 array_segment = 0x5000;

// What the comparison functions saw: how many calls, and the arguments of each.
long comparisons = 0;
std::vector<std::pair<far_ptr<const void>, far_ptr<const void>>> arguments;

void count_call(far_ptr<const void> a, far_ptr<const void> b) {
  ++comparisons;
  if (arguments.size() < 100000) arguments.emplace_back(a, b);
}

t_int compare_bytes(far_ptr<const void> a, far_ptr<const void> b) {
  count_call(a, b);
  u8 x = *platform::far_cast<const u8>(a), y = *platform::far_cast<const u8>(b);
  return static_cast<t_int>(x < y ? -1 : x > y ? 1 : 0);
}

// Elements whose key is the int at their start; the bytes after it ride along.
t_int compare_keys(far_ptr<const void> a, far_ptr<const void> b) {
  count_call(a, b);
  t_int x = *platform::far_cast<const t_int>(a), y = *platform::far_cast<const t_int>(b);
  return static_cast<t_int>(x < y ? -1 : x > y ? 1 : 0);
}

void platform_code_probe() {}

// bsearch's key is a long; the elements are 6-byte records with an int value first.
t_int compare_long_key_with_record(far_ptr<const void> key, far_ptr<const void> record) {
  count_call(key, record);
  t_long wanted = *platform::far_cast<const t_long>(key);
  t_long value = t_long(platform::far_cast<const t_int>(record)[0].get());
  return static_cast<t_int>(wanted < value ? -1 : wanted > value ? 1 : 0);
}

class SortSearchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    comparisons = 0;
    arguments.clear();
  }
  bare_program program;
  t_unsigned depth = 0xFFFF;

  // Sorts the elements (each of bytes.size() / count bytes) placed at array_segment:offset,
  // and gives them back; depth holds the stack's greatest depth.
  std::string sort(const std::string &bytes, size_t count, u16 offset = 0,
                   compare_fn compare = far_function<compare_keys>) {
    put_bytes(array_segment, offset, bytes);
    size_t size = count == 0 ? 1 : static_cast<size_t>(bytes.size() / count);
    platform::stack_local<t_unsigned> greatest;
    quicksort(far_ptr<void>(array_segment, offset), count, size, compare, greatest.address());
    depth = greatest.get();
    return get_bytes(array_segment, offset, bytes.size());
  }
};

// The target form of a table of ints.
std::string ints(const std::vector<int> &values) {
  std::string s;
  for (int v : values) {
    auto w = static_cast<u16>(v);
    s += static_cast<char>(w & 0xFF);
    s += static_cast<char>(w >> 8);
  }
  return s;
}
std::vector<int> sorted(std::vector<int> values) {
  std::sort(values.begin(), values.end());
  return values;
}
std::vector<int> range(int n, int step = 1) {
  std::vector<int> v(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) v[static_cast<std::size_t>(i)] = i * step;
  return v;
}

TEST_F(SortSearchTest, QsortOfSmallAndOrderedTables) {
  struct row {
    const char *name;
    std::vector<int> values;
    t_unsigned depth;
    long calls;  // -1: not checked
  };
  std::vector<int> reverse_1000 = range(1000, -1);
  const row rows[] = {
      {"seven reversed: insertion alone", {7, 6, 5, 4, 3, 2, 1}, 0, 21},
      {"seven mixed", {3, -1, 32767, -32768, 0, 3, 2}, 0, -1},
      {"eight reversed: one split", {8, 7, 6, 5, 4, 3, 2, 1}, 1, -1},
      {"sorted", range(1000), 7, -1},
      {"reversed", reverse_1000, 7, -1},
      {"all equal", std::vector<int>(1000, 42), 7, -1},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.name);
    comparisons = 0;
    std::string result = sort(ints(r.values), static_cast<size_t>(r.values.size()));
    EXPECT_EQ(result, ints(sorted(r.values)));
    EXPECT_LE(depth, r.depth);
    if (r.values.size() <= 8) {
      EXPECT_EQ(depth, r.depth);
    }
    if (r.calls >= 0) {
      EXPECT_EQ(comparisons, r.calls);
    }
  }
}

// The algorithm's steps on a host copy of the keys, with no bounds in the scans: the
// (first, second) element indexes of every comparison it makes, in order.
std::vector<std::pair<int, int>> model_comparisons(std::vector<int> keys) {
  std::vector<std::pair<int, int>> calls;
  auto order = [&](int a, int b) {
    calls.emplace_back(a, b);
    return keys[static_cast<std::size_t>(a)] < keys[static_cast<std::size_t>(b)]   ? -1
           : keys[static_cast<std::size_t>(a)] > keys[static_cast<std::size_t>(b)] ? 1
                                                                                   : 0;
  };
  auto swap = [&](int a, int b) {
    std::swap(keys[static_cast<std::size_t>(a)], keys[static_cast<std::size_t>(b)]);
  };
  std::vector<std::pair<int, int>> pending;
  int first = 0, end = static_cast<int>(keys.size());
  for (;;) {
    if (end - first > 7) {
      swap(first + (end - first) / 2, first);
      int i = first + 1, j = end - 1;
      if (order(i, j) > 0) swap(i, j);
      if (order(first, j) > 0) swap(first, j);
      if (order(i, first) > 0) swap(i, first);
      for (;;) {
        do ++i;
        while (order(i, first) < 0);
        do --j;
        while (order(j, first) > 0);
        if (i > j) break;
        swap(i, j);
      }
      swap(first, j);
      if (j - first > end - i) {
        pending.emplace_back(first, j);
        first = i;
      } else {
        pending.emplace_back(i, end);
        end = j;
      }
      continue;
    }
    for (int k = first + 1; k < end; ++k) {
      for (int j = k - 1;; --j) {
        if (order(j, j + 1) <= 0) break;
        swap(j, j + 1);
        if (j == first) break;
      }
    }
    if (pending.empty()) break;
    std::tie(first, end) = pending.back();
    pending.pop_back();
  }
  return calls;
}

// A consistent comparison is asked exactly what the algorithm asks, in its order: the
// bounds of the scans never stop one early.
TEST_F(SortSearchTest, QsortMakesTheAlgorithmsComparisonsInOrder) {
  std::mt19937 random(23);
  std::vector<int> few_keys(3000), many_keys(3000);
  for (int &k : few_keys) k = static_cast<int>(random() % 5);
  for (int &k : many_keys) k = static_cast<int>(random() % 60000) - 30000;
  const std::vector<int> tables[] = {
      few_keys,
      many_keys,
      range(2000),
      range(2000, -1),
      std::vector<int>(500, 9),
      {5, 1, 4, 1, 5, 9, 2, 6, 5, 3, 5, 8, 9, 7, 9, 3, 2, 3, 8, 4},
  };
  for (const std::vector<int> &keys : tables) {
    SCOPED_TRACE(keys.size());
    arguments.clear();
    std::string result = sort(ints(keys), keys.size());
    EXPECT_EQ(result, ints(sorted(keys)));
    std::vector<std::pair<int, int>> seen;
    for (const auto &[a, b] : arguments) seen.emplace_back(a.offset / 2, b.offset / 2);
    EXPECT_TRUE(seen == model_comparisons(keys)) << seen.size() << " comparisons";
  }
}

// A comparison that orders nothing consistently still ends, and the sort writes only
// inside the array, leaving it a permutation of what it held.
t_int always_before(far_ptr<const void> a, far_ptr<const void> b) {
  count_call(a, b);
  return -1;
}
t_int by_chance(far_ptr<const void> a, far_ptr<const void> b) {
  count_call(a, b);
  return static_cast<t_int>(rand() - 16384);
}

TEST_F(SortSearchTest, QsortWithAnInconsistentComparisonStaysInsideTheArray) {
  struct row {
    const char *name;
    size_t count, size;
    compare_fn compare;
  };
  const row rows[] = {
      {"always -1, 8 one-byte elements", 8, 1, far_function<always_before>},
      {"always -1, 1000 two-byte elements", 1000, 2, far_function<always_before>},
      {"rand() - 16384, 5000 elements of 7 bytes", 5000, 7, far_function<by_chance>},
  };
  constexpr u16 offset = 0x1000;
  for (const row &r : rows) {
    SCOPED_TRACE(r.name);
    std::string segment(0x10000, '\0');
    for (u32 k = 0; k < segment.size(); ++k) segment[k] = static_cast<char>(k * 7 + k / 256);
    put_bytes(array_segment, 0, segment);
    comparisons = 0;
    qsort(far_ptr<void>(array_segment, offset), r.count, r.size, r.compare);
    std::string after = get_bytes(array_segment, 0, segment.size());
    u32 array_end = offset + static_cast<u32>(r.count * r.size);
    EXPECT_TRUE(after.substr(0, offset) == segment.substr(0, offset));
    EXPECT_TRUE(after.substr(array_end) == segment.substr(array_end));
    auto elements = [&](const std::string &bytes) {
      std::vector<std::string> e;
      for (size_t k = 0; k < r.count; ++k) e.push_back(bytes.substr(offset + k * r.size, r.size));
      std::sort(e.begin(), e.end());
      return e;
    };
    EXPECT_TRUE(elements(after) == elements(segment));
    EXPECT_GT(comparisons, 0);
    EXPECT_LT(comparisons, static_cast<long>(r.count * r.count));
  }
}

// The comparison is checked at qsort's first comparison, as a far call checks it: after
// the split's first swap (the middle element to the front) for a table of more than seven
// elements, at once for a smaller one. Each comparison holds a return address on the
// stack, as every far call does.
TEST(Qsort, ABadComparisonFaultsAtTheFirstComparison) {
  struct row {
    const char *name;
    size_t count;
    std::string after;  // the table when the fault stops the sort
    std::string message;
  };
  const row rows[] = {
      {"null, two elements", 2, "hgfedcba", "call through a null function pointer at 0000:0000"},
      {"null, eight elements", 8, "dgfehcba", "call through a null function pointer at 0000:0000"},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.name);
    bare_program program;
    put_bytes(array_segment, 0, "hgfedcba");
    try {
      qsort(far_ptr<void>(array_segment, 0), r.count, 1, nullptr);
      ADD_FAILURE() << "no fault";
    } catch (const platform::machine_fault &f) {
      EXPECT_EQ(f.kind, platform::fault_kind::bad_call);
      EXPECT_EQ(f.message, r.message);
    }
    EXPECT_EQ(get_bytes(array_segment, 0, 8), r.after);
  }
  bare_program program;
  put_bytes(array_segment, 0, "ba");
  far_fn<void()> wrong = far_function<platform_code_probe>;
  try {
    qsort(far_ptr<void>(array_segment, 0), 2, 1, compare_fn(wrong.segment, wrong.offset));
    ADD_FAILURE() << "no fault";
  } catch (const platform::machine_fault &f) {
    EXPECT_EQ(f.message, "call with the wrong signature at " +
                             platform::format_address(wrong.segment, wrong.offset));
  }
}

u16 sp_in_comparison = 0;
t_int note_stack(far_ptr<const void> a, far_ptr<const void> b) {
  sp_in_comparison = platform::active_machine().regs.sp;
  return compare_bytes(a, b);
}

TEST_F(SortSearchTest, EachComparisonHoldsAReturnAddress) {
  put_bytes(array_segment, 0, "abcdefgh");
  platform::machine &m = program.machine();
  u16 sp = m.regs.sp;
  for (u8 wanted : {'a', 'd', 'h', 'z'}) {
    *far_ptr<u8>(array_segment, 0x100) = wanted;
    sp_in_comparison = 0;
    bsearch(far_ptr<const void>(array_segment, 0x100), far_ptr<const void>(array_segment, 0), 8, 1,
            far_function<note_stack>);
    // bsearch's own return address, then the comparison's.
    EXPECT_EQ(sp_in_comparison, sp - 8) << wanted;
    EXPECT_EQ(m.regs.sp, sp);
  }
}

// A comparison that leaves SP moved (2 bytes down, at the call given): the stack
// imbalance naming that SP is raised where the next frame is made, at the next
// comparison or, after the last, at the next entry point; SP is back where bsearch found
// it either way. 'h' of "abcdefgh" is found at the third comparison.
long unbalancing_call = 0;
t_int compare_leaving_the_stack_moved(far_ptr<const void> a, far_ptr<const void> b) {
  t_int order = compare_bytes(a, b);
  if (comparisons == unbalancing_call) platform::active_machine().regs.sp -= 2;
  return order;
}

TEST(Bsearch, AComparisonThatMovesTheStackFaultsAtTheNextFrame) {
  for (long call : {1L, 2L, 3L}) {
    SCOPED_TRACE(call);
    bare_program program;
    platform::machine &m = program.machine();
    put_bytes(array_segment, 0, "abcdefgh");
    *far_ptr<u8>(array_segment, 0x100) = 'h';
    const u16 sp = m.regs.sp;
    comparisons = 0;
    unbalancing_call = call;
    std::string fault;
    try {
      far_ptr<void> found =
          bsearch(far_ptr<const void>(array_segment, 0x100), far_ptr<const void>(array_segment, 0),
                  8, 1, far_function<compare_leaving_the_stack_moved>);
      EXPECT_EQ(found, far_ptr<void>(array_segment, 7));
      EXPECT_EQ(m.regs.sp, sp);
      strlen("h"_far);
    } catch (const platform::machine_fault &f) {
      fault = f.message;
    }
    EXPECT_EQ(fault, "stack imbalance at " +
                         platform::format_address(m.regs.ss, static_cast<u16>(sp - 4 - 4 - 2)));
    EXPECT_EQ(comparisons, call);
    EXPECT_EQ(m.regs.sp, sp);
  }
}

// A call through a null function would fault: none is made for no element, one element,
// or elements of no bytes (which are in order as they stand).
TEST_F(SortSearchTest, QsortCallsNoComparisonWhenThereIsNothingToOrder) {
  struct row {
    size_t count, size;
  };
  put_bytes(array_segment, 0, "zyxwvutsrq");
  for (row r : {row{0, 2}, row{1, 2}, row{1, 20000}, row{10, 0}}) {
    qsort(far_ptr<void>(array_segment, 0), r.count, r.size, nullptr);
    EXPECT_EQ(get_bytes(array_segment, 0, 10), "zyxwvutsrq") << r.count << " x " << r.size;
  }
}

TEST_F(SortSearchTest, QsortOfRandomTablesMatchesStdSort) {
  std::mt19937 random(14);
  for (int round = 0; round < 60; ++round) {
    auto count = static_cast<size_t>(random() % 400);
    int spread = round % 3 == 0 ? 4 : 65536;  // many equal keys, or few
    size_t size = static_cast<size_t>(2 + round % 4);
    auto offset = static_cast<u16>(random() % 0x4000);
    SCOPED_TRACE(testing::Message() << count << " elements of " << size << " at " << offset);
    // Each element: its key, then its index, so that every byte must travel with it.
    std::vector<std::string> elements;
    for (size_t i = 0; i < count; ++i) {
      std::string e =
          ints({static_cast<int>(random() % static_cast<unsigned>(spread)) - spread / 2});
      for (size_t k = 2; k < size; ++k) e += static_cast<char>(i >> (8 * (k - 2)));
      elements.push_back(e);
    }
    std::string bytes;
    for (const auto &e : elements) bytes += e;
    std::string result = sort(bytes, count, offset);
    std::vector<std::string> got;
    for (size_t i = 0; i < count; ++i) got.push_back(result.substr(i * size, size));
    auto key = [](const std::string &e) {
      return static_cast<platform::i16>(static_cast<u8>(e[0]) | static_cast<u8>(e[1]) << 8);
    };
    EXPECT_TRUE(std::is_sorted(got.begin(), got.end(),
                               [&](const auto &a, const auto &b) { return key(a) < key(b); }));
    std::sort(got.begin(), got.end());
    std::sort(elements.begin(), elements.end());
    EXPECT_EQ(got, elements);  // the same elements, whole
    EXPECT_LE(depth, 8);
  }
}

// The larger part of every split waits on the stack and the smaller one goes on, so
// 65535 elements never need more than 13 pending partitions; ordered input still takes
// in the order of n log n comparisons.
TEST_F(SortSearchTest, QsortOf65535BytesKeepsThePendingStackWithinThirteen) {
  constexpr u32 n = 65535;
  std::mt19937 random(65535);
  struct row {
    const char *name;
    std::function<char(u32)> byte;
  };
  const row rows[] = {
      {"sorted", [](u32 i) { return static_cast<char>(i * 256 / n); }},
      {"reversed", [](u32 i) { return static_cast<char>(255 - i * 256 / n); }},
      {"all equal", [](u32) { return 'q'; }},
      {"random", [&](u32) { return static_cast<char>(random()); }},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.name);
    std::string bytes(n, '\0');
    for (u32 i = 0; i < n; ++i) bytes[i] = r.byte(i);
    comparisons = 0;
    std::string result = sort(bytes, n, 0, far_function<compare_bytes>);
    std::sort(bytes.begin(), bytes.end(), [](char a, char b) { return u8(a) < u8(b); });
    EXPECT_TRUE(result == bytes);
    EXPECT_LE(depth, 13);
    EXPECT_GE(depth, 10);
    EXPECT_LT(comparisons, 2 * 16 * static_cast<long>(n));
  }
}

TEST_F(SortSearchTest, QsortOfTwoLargeElementsSwapsThemWhole) {
  std::string low(20000, 'a'), high(20000, 'b');
  high[0] = 0;
  high[1] = 1;  // key 256
  low[0] = 1;
  low[1] = 0;  // key 1
  std::string result = sort(high + low, 2);
  EXPECT_TRUE(result == low + high);
  EXPECT_EQ(comparisons, 1);
  EXPECT_EQ(depth, 0);
}

// Records of a key and a payload: with equal keys only the payloads show how the sort
// moved them. Insertion sort alone (7 elements or fewer) keeps equal keys in their order.
// Eight equal keys: the middle element (payload 4) is swapped to the front as pivot, the
// median-of-three moves nothing, the scans stop at once and swap the pairs at 2 and 6,
// then 3 and 5, meet at 4, and the pivot goes to 3: 5 1 6 4 0 3 2 7; the parts of three
// are in order as they stand.
TEST_F(SortSearchTest, QsortOfEqualKeysMovesTheirPayloadsAsItsStepsDo) {
  struct row {
    const char *name;
    std::vector<int> keys;
    std::vector<int> payloads;  // in the order the sort leaves them
  };
  const row rows[] = {
      {"seven equal", std::vector<int>(7, 9), range(7)},
      {"seven of two keys", {2, 1, 2, 1, 2, 1, 2}, {1, 3, 5, 0, 2, 4, 6}},
      {"eight equal", std::vector<int>(8, 9), {5, 1, 6, 4, 0, 3, 2, 7}},
      {"twelve of two keys",
       {2, 1, 2, 1, 2, 1, 2, 1, 2, 1, 2, 1},
       {5, 1, 9, 7, 11, 3, 4, 0, 8, 2, 10, 6}},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.name);
    std::string records, expected;
    for (std::size_t i = 0; i < r.keys.size(); ++i) {
      records += ints({r.keys[i], static_cast<int>(i)});
    }
    for (int p : r.payloads) expected += ints({r.keys[static_cast<std::size_t>(p)], p});
    EXPECT_EQ(sort(records, static_cast<size_t>(r.keys.size())), expected);
  }
}

// The stack pointer a comparison function sees.
u16 comparison_sp = 0;
t_int compare_noting_the_stack(far_ptr<const void> a, far_ptr<const void> b) {
  comparison_sp = platform::active_machine().regs.sp;
  return compare_keys(a, b);
}

// A far call holds its 4-byte return address on the target stack while the function
// runs, as does each library entry point: a comparison called directly, through bsearch,
// and through qsort (whose pending stack lies among its locals) sees SP lowered by them.
TEST_F(SortSearchTest, AComparisonSeesTheReturnAddressesOfItsCallersOnTheStack) {
  compare_fn compare = far_function<compare_noting_the_stack>;
  u16 sp = program.machine().regs.sp;
  put_bytes(array_segment, 0, ints({3, 1, 2}));
  far_ptr<const void> first(array_segment, 0), second(array_segment, 2);
  compare(first, second);
  EXPECT_EQ(comparison_sp, sp - 4);
  bsearch(first, far_ptr<const void>(array_segment, 2), 2, 2, compare);
  EXPECT_EQ(comparison_sp, sp - 4 - 4);
  qsort(far_ptr<void>(array_segment, 0), 3, 2, compare);
  EXPECT_EQ(comparison_sp, sp - 4 - 4 - pending_partitions * partition::record_size - 4);
  EXPECT_EQ(program.machine().regs.sp, sp);
}

// The pending stack is among qsort's locals on the target's stack: too small a stack
// is a stack fault of the machine.
TEST(Qsort, PendingStackLiesOnTheTargetStack) {
  for (u16 stack : {u16{150}, u16{400}}) {
    bare_program program(stack);
    put_bytes(array_segment, 0, ints(range(100, -1)));
    try {
      qsort(far_ptr<void>(array_segment, 0), 100, 2, far_function<compare_keys>);
      EXPECT_EQ(stack, 400);
      EXPECT_EQ(get_bytes(array_segment, 0, 200), ints(sorted(range(100, -1))));
    } catch (const platform::machine_fault &f) {
      EXPECT_EQ(stack, 150);
      EXPECT_EQ(f.kind, platform::fault_kind::stack_overflow);
    }
  }
}

// A key of another type than the elements: the comparison gets the key first every time.
TEST_F(SortSearchTest, BsearchPassesTheKeyFirstAndFindsEachElement) {
  constexpr u16 count = 50, size = 6;
  std::string records;
  for (int v : range(count, 2)) records += ints({v}) + std::string("tag", 4);
  put_bytes(array_segment, 0, records);
  far_ptr<t_long> key(array_segment, 0x8000);
  for (int wanted = -1; wanted <= 2 * count; ++wanted) {
    SCOPED_TRACE(wanted);
    arguments.clear();
    *key = t_long(wanted);
    far_ptr<void> found = bsearch(key, far_ptr<const void>(array_segment, 0), count, size,
                                  far_function<compare_long_key_with_record>);
    if (wanted >= 0 && wanted < 2 * count && wanted % 2 == 0) {
      EXPECT_EQ(found, far_ptr<void>(array_segment, static_cast<u16>(wanted / 2 * size)));
    } else {
      EXPECT_TRUE(found.is_null());
    }
    ASSERT_FALSE(arguments.empty());
    for (const auto &[first, second] : arguments) {
      EXPECT_EQ(first, far_ptr<const void>(key));
      EXPECT_EQ(second.offset % size, 0);
      EXPECT_LT(second.offset, count * size);
    }
  }
}

TEST_F(SortSearchTest, BsearchAboveEveryElementTakesAboutLog2Calls) {
  struct row {
    size_t count;
    long calls;  // floor(log2(count + 1))
  };
  std::string bytes(65535, '\0');
  for (u32 i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 255 / 65535);
  put_bytes(array_segment, 0, bytes);
  far_ptr<u8> key(array_segment, 0xFFFF);  // just after the 65535 elements
  for (row r : {row{0, 0}, row{1, 1}, row{2, 1}, row{3, 2}, row{1000, 9}, row{65535, 16}}) {
    *key = 255;
    comparisons = 0;
    compare_fn compare = r.count == 0 ? compare_fn() : far_function<compare_bytes>;
    EXPECT_TRUE(bsearch(key, far_ptr<const void>(array_segment, 0), r.count, 1, compare).is_null());
    EXPECT_EQ(comparisons, r.calls) << r.count;
  }
}

}  // namespace
}  // namespace morvane::test
