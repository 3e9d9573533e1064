// Marks in a program's call record: a harmless DOS call (30h) whose BX tells where the
// program was, so that a test can look at the calls made between two marks.
#pragma once

#include "tests/support/harness.h"

namespace morvane::test {

void mark(platform::u16 n);

// The calls the program made between mark(from) and mark(to); a test failure when the
// two marks are not both there.
std::vector<platform::call_entry> calls_between(const run_result &r, platform::u16 from,
                                                platform::u16 to);

// How many of the calls are of one DOS function (AH).
std::size_t count_of(const std::vector<platform::call_entry> &calls, platform::u8 function);

}  // namespace morvane::test
