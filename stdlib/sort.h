// The quicksort behind qsort, with the depth of its pending-partition stack made visible.
#pragma once

#include <morvane/platform/code.h>
#include <morvane/stdlib.h>

namespace morvane {

// The calls of one qsort or bsearch through its comparison function.
using compare_calls = platform::far_calls<t_int(far_ptr<const void>, far_ptr<const void>)>;

// The pending-partition stack: 20 entries. Pushing the larger part of every split keeps
// it at 13 or fewer for any array of 65535 elements or less.
inline constexpr t_unsigned pending_partitions = 20;
// Partitions of this many elements or fewer are finished by insertion sort.
inline constexpr t_unsigned insertion_threshold = 7;

// A partition still to be sorted: its first element and the position after its last.
#define MORVANE_PARTITION_FIELDS(F) \
  F(far_ptr<u8>, first)             \
  F(far_ptr<u8>, end)
MORVANE_RECORD(partition, MORVANE_PARTITION_FIELDS)

// Sorts the count elements of size bytes at base in place, as qsort does (an element size
// of 0 leaves the array as it is). When greatest_depth is not null, stores through it the
// most partitions that the pending stack held at once.
void quicksort(far_ptr<void> base, size_t count, size_t size, compare_fn compare,
               far_ptr<t_unsigned> greatest_depth);

// Exchanges the size bytes at offsets a and b of one segment, byte for byte.
void swap_elements(platform::u16 segment, platform::u16 a, platform::u16 b, size_t size);

}  // namespace morvane
