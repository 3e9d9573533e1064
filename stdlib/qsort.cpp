#include <morvane/platform/stack.h>
#include <morvane/stdlib.h>
#include "stdlib/sort.h"

namespace morvane {

namespace {

using platform::u16;
using platform::u32;

// The array in one segment: every position is an offset in it, elements of size bytes.
// The comparison is checked at its first call and called directly after it.
struct sort_view {
  u16 segment;
  size_t size;
  compare_calls &compare;

  t_int order(u16 a, u16 b) const {
    return compare(far_ptr<const void>(segment, a), far_ptr<const void>(segment, b));
  }
  void swap(u16 a, u16 b) const { swap_elements(segment, a, b, size); }
  u16 at(u16 first, u16 index) const {
    return static_cast<u16>(first + static_cast<u32>(index) * size);
  }
};

// Moves each element back past the greater ones before it; n is at most the threshold.
void insertion_sort(const sort_view &v, u16 first, u16 n) {
  for (u16 k = 1; k < n; ++k) {
    for (u16 j = v.at(first, static_cast<u16>(k - 1));; j = static_cast<u16>(j - v.size)) {
      u16 next = static_cast<u16>(j + v.size);
      if (v.order(j, next) <= 0) break;
      v.swap(j, next);
      if (j == first) break;
    }
  }
}

struct parts {
  u16 left_end;     // the left part runs from the partition's first element to here
  u16 right_first;  // the right part from here to the partition's end
};

// Splits n elements around the median of the first, middle and last ones. The median
// step leaves an element no greater than the pivot second and one no smaller last, and no
// swap of the scans moves either: a consistent comparison stops the scans there at the
// latest. The scans also stop at those two places whatever the comparison answers there
// (after asking it, so that a consistent one is asked exactly what it would be asked
// without the bounds): any comparison then keeps i and j inside the partition, and each
// part left is smaller than the partition.
parts split(const sort_view &v, u16 first, u16 end, u16 n) {
  v.swap(v.at(first, static_cast<u16>(n / 2)), first);
  const auto low = static_cast<u16>(first + v.size);
  const auto last = static_cast<u16>(end - v.size);
  u16 i = low;
  u16 j = last;
  if (v.order(i, j) > 0) v.swap(i, j);
  if (v.order(first, j) > 0) v.swap(first, j);
  if (v.order(i, first) > 0) v.swap(i, first);
  for (;;) {
    do i = static_cast<u16>(i + v.size);
    while (v.order(i, first) < 0 && i != last);
    do j = static_cast<u16>(j - v.size);
    while (v.order(j, first) > 0 && j != low);
    if (i > j) break;
    v.swap(i, j);
  }
  v.swap(first, j);  // the pivot in its final place
  return {j, i};
}

}  // namespace

void swap_elements(u16 segment, u16 a, u16 b, size_t size) {
  if (a == b) return;
  platform::machine &m = platform::active_machine();
  std::span<u8> x = m.writable(segment, a, size);
  std::span<u8> y = m.writable(segment, b, size);
  u32 la = platform::linear_address(segment, a), lb = platform::linear_address(segment, b);
  if (!x.empty() && !y.empty() && (la > lb ? la - lb : lb - la) >= size) {
    std::swap_ranges(x.begin(), x.end(), y.begin());
    return;
  }
  // A run that wraps at 64 KB or 1 MiB: the byte loop itself.
  for (size_t k = 0; k < size; ++k) {
    u16 pa = static_cast<u16>(a + k), pb = static_cast<u16>(b + k);
    u8 t = m.read8(segment, pa);
    m.write8(segment, pa, m.read8(segment, pb));
    m.write8(segment, pb, t);
  }
}

// No recursion: the parts still to sort wait on a 20-entry stack among the locals, the
// larger part of each split pushed and the smaller one sorted next.
void quicksort(far_ptr<void> base, size_t count, size_t size, compare_fn compare,
               far_ptr<t_unsigned> greatest_depth) {
  platform::return_address ra;
  t_unsigned depth = 0, greatest = 0;
  if (size != 0) {  // elements of no bytes are in order as they are (and n would be 0 / 0)
    platform::stack_buffer pending_storage(pending_partitions * partition::record_size);
    far_ptr<partition> pending = pending_storage.address<partition>();
    compare_calls calls(compare);
    const sort_view v{base.segment, size, calls};
    u16 first = base.offset;
    u16 end = v.at(first, count);
    for (;;) {
      u16 n = static_cast<u16>(static_cast<u16>(end - first) / size);
      if (n > insertion_threshold) {
        parts p = split(v, first, end, n);
        bool left_larger =
            static_cast<u16>(p.left_end - first) > static_cast<u16>(end - p.right_first);
        far_ptr<partition> top = pending + depth;
        top->first = far_ptr<u8>(v.segment, left_larger ? first : p.right_first);
        top->end = far_ptr<u8>(v.segment, left_larger ? p.left_end : end);
        greatest = std::max(greatest, ++depth);
        if (left_larger) {
          first = p.right_first;
        } else {
          end = p.left_end;
        }
        continue;
      }
      insertion_sort(v, first, n);
      if (depth == 0) break;
      far_ptr<partition> top = pending + --depth;
      first = far_ptr<u8>(top->first).offset;
      end = far_ptr<u8>(top->end).offset;
    }
  }
  if (greatest_depth) *greatest_depth = greatest;
}

void qsort(far_ptr<void> base, size_t count, size_t size, compare_fn compare) {
  platform::return_address ra;
  quicksort(base, count, size, compare, nullptr);
}

}  // namespace morvane
