/*
 * Cuts a run's recorded DOS calls down to the stretch between two numbered marks, and counts calls
 * by function number.
 */
#include <gtest/gtest.h>
#include <algorithm>

#include "tests/support/call_marks.h"

namespace morvane::test {

void mark(platform::u16 n) {
  // AX 3000h puts 30h in AH, which calls_between looks for, and n travels in BX.
  int21(0x3000, n);
}

std::vector<platform::call_entry> calls_between(const run_result &r, platform::u16 from,
                                                platform::u16 to) {
  std::vector<platform::call_entry> out;
  bool inside = false;
  for (const auto &c : r.calls) {
    if (c.in.ah() == 0x30 && c.in.bx == from) {
      inside = true;
    } else if (c.in.ah() == 0x30 && c.in.bx == to) {
      return out;
    } else if (inside) {
      // A 30h call whose BX is neither mark is kept like any other.
      out.push_back(c);
    }
  }
  ADD_FAILURE() << "markers " << from << " and " << to << " not both found";
  return out;
}

std::size_t count_of(const std::vector<platform::call_entry> &calls, platform::u8 function) {
  return static_cast<std::size_t>(std::count_if(
      calls.begin(), calls.end(), [&](const auto &c) { return c.in.ah() == function; }));
}

}  // namespace morvane::test
